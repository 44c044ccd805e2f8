#pragma once

#include "fake_obs_server.h"

#include <QStringList>

// A stand-in OBS Studio for the demo: the obs-websocket server on 127.0.0.1:4455 without a
// password, with three scenes and a stream output that goes live and stops as OBS's does.
class DemoObs {
public:
    DemoObs();

    bool isListening() const { return m_server.isListening(); }
    QString url() const { return m_server.url(); }
    QStringList scenes() const { return m_scenes; }

private:
    void setStreaming(bool active);

    FakeObsServer m_server{4455};
    QStringList m_scenes{QStringLiteral("Main"), QStringLiteral("Starting Soon"),
                         QStringLiteral("BRB")};
    QString m_current = m_scenes.first();
    bool m_streaming = false;
};
