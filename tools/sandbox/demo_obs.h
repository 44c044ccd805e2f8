#pragma once

#include "fake_obs_inputs.h"
#include "fake_obs_server.h"

#include <QStringList>

// A stand-in OBS Studio for the demo: the obs-websocket server on 127.0.0.1:4455 without a
// password, with three scenes, inputs that can be listed, created and changed as OBS 30's (so
// the relay's media source can be added and kept current), and a stream output that goes live
// and stops as OBS's does.
class DemoObs {
public:
    DemoObs();

    bool isListening() const { return m_server.isListening(); }
    QString url() const { return m_server.url(); }
    QStringList scenes() const { return m_inputs.scenes; }
    FakeObsServer& server() { return m_server; }

private:
    void setStreaming(bool active);

    FakeObsServer m_server{4455};
    FakeObsInputs m_inputs{m_server}; // also the scene list and the program scene
    bool m_streaming = false;
};
