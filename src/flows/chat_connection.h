#pragma once

#include <QString>
#include <memory>

// One connection of the chat command listener. It remembers the channel it was started for.
class ChatConnection {
public:
    virtual ~ChatConnection() = default;
    virtual QString channel() const = 0;
    // Closes the connection; it stays current, so its close is still logged.
    virtual void close() = 0;
    // Closes the connection and makes it stale: it logs nothing more and runs no more commands.
    virtual void retire() = 0;
};

// Opens chat connections; the link session keeps the current one.
class ChatConnector {
public:
    virtual ~ChatConnector() = default;
    virtual std::shared_ptr<ChatConnection> open(const QString& channel) = 0;
};
