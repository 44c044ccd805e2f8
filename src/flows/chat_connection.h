#pragma once

#include <QObject>
#include <QString>
#include <memory>

// One connection of the chat command listener. It remembers the channel it was started for.
class ChatConnection : public QObject {
    Q_OBJECT
public:
    virtual QString channel() const = 0;
    // Closes the connection; it stays current, so its close is still logged.
    virtual void close() = 0;
    // Closes the connection and makes it stale: it logs nothing more and runs no more commands.
    virtual void retire() = 0;

    // Joined the chat and not closed since; connecting and closed connections are not open.
    bool isOpen() const { return m_open; }

signals:
    // Whenever the connection opens or closes.
    void openChanged();

protected:
    void setOpen(bool open) {
        if (m_open == open)
            return;
        m_open = open;
        emit openChanged();
    }

private:
    bool m_open = false;
};

// Opens chat connections; the link session keeps the current one.
class ChatConnector {
public:
    virtual ~ChatConnector() = default;
    virtual std::shared_ptr<ChatConnection> open(const QString& channel) = 0;
};
