#pragma once

#include <QString>

// One connection of the chat command listener. It remembers the channel it was started for.
class ChatConnection {
public:
    virtual ~ChatConnection() = default;
    virtual QString channel() const = 0;
    // Closes the connection; a connection that is no longer current logs nothing when it closes.
    virtual void close() = 0;
};
