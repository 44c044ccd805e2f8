#pragma once

#include <QString>

// The tray message when OBS goes away while the streamer is live; the connected screen shows the
// same words.
inline const QString obsLostWhileLiveMessage =
    QStringLiteral("OBS closed while you were live. Ondrake Zude reconnects when OBS is back.");

// The tray's notification messages.
class TrayMessages {
public:
    virtual ~TrayMessages() = default;
    // Shows `text` beside the tray icon, titled with the program's name; clicking it is reported
    // to TrayActions::onMessageClicked.
    virtual void showMessage(const QString& text) = 0;
};
