#pragma once

#include <QString>

// The tray's notification messages.
class TrayMessages {
public:
    virtual ~TrayMessages() = default;
    // Shows `text` beside the tray icon, titled with the program's name; clicking it is reported
    // to TrayActions::onMessageClicked.
    virtual void showMessage(const QString& text) = 0;
};
