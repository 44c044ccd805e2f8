#include "flows/chat_listener.h"

#include "chat/twitch_chat_connection.h"
#include "common/launch.h"
#include "flows/activity_log.h"
#include "flows/command_handler.h"
#include "flows/flows_logging.h"

#include <QCoro/QCoroTask>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

// What the listener makes of one chat connection: the log lines, the commands, and whether it is
// still current.
class ChatListener::Connection final : public ChatConnection,
                                       public std::enable_shared_from_this<Connection> {
public:
    Connection(ChatListener& listener, const QString& channel)
        : m_listener(listener), m_listenerAlive(listener.m_alive), m_chat(channel) {}

    QString channel() const override { return m_chat.channel(); }
    // A connection not open yet is aborted.
    void close() override { m_chat.close(); }
    void retire() override {
        m_current = false;
        close();
    }

    void open(const QString& url, int nickNumber, std::chrono::milliseconds limit) {
        // Each handler keeps this connection alive while it runs, even if it is dropped meanwhile.
        const std::weak_ptr<Connection> weak = weak_from_this();
        QObject::connect(&m_chat, &TwitchChatConnection::joined, &m_chat, [weak] {
            if (const auto self = weak.lock())
                self->onJoined();
        });
        QObject::connect(&m_chat, &TwitchChatConnection::frameReceived, &m_chat,
                         [weak](const QString& frame) {
                             if (const auto self = weak.lock())
                                 launch(&self->m_chat, self->onFrame(frame));
                         });
        QObject::connect(&m_chat, &TwitchChatConnection::errorOccurred, &m_chat,
                         [weak](const QString& message) {
                             if (const auto self = weak.lock())
                                 self->onError(message);
                         });
        QObject::connect(&m_chat, &TwitchChatConnection::closed, &m_chat, [weak](int code) {
            if (const auto self = weak.lock())
                self->onClosed(code);
        });
        m_chat.open(QUrl(url), nickNumber, limit);
    }

private:
    // The listener, while it exists.
    ChatListener* listener() const { return m_listenerAlive.expired() ? nullptr : &m_listener; }
    // Only a current connection of a listener that still exists logs.
    ActivityLog* log() const {
        ChatListener* owner = listener();
        return owner && m_current ? &owner->m_log : nullptr;
    }

    void onJoined() {
        if (!listener())
            return;
        setOpen(true);
        if (ActivityLog* activity = log())
            activity->add(u"Listening to #"_s + m_chat.joinedChannel() + u" commands"_s,
                          ActivityLog::Kind::Success);
    }

    // The transport closes the connection after an error; the error is logged with that close.
    void onError(const QString& message) {
        qCDebug(lcChat) << "Chat connection error:" << message;
        m_failed = true;
    }

    void onClosed(int code) {
        // A frame too big is told by the close alone.
        if (m_failed && code != TwitchChatConnection::messageTooBig) {
            if (ActivityLog* activity = log())
                activity->add(u"Command channel connection error"_s, ActivityLog::Kind::Error);
        }
        setOpen(false);
        if (ActivityLog* activity = log())
            activity->add(u"Command channel disconnected"_s, ActivityLog::Kind::Error);
    }

    QCoro::Task<> onFrame(QString frame) {
        if (!m_current || !listener())
            co_return;
        // Keeps this connection (and its transport, for PONGs) alive while the frame is handled,
        // even if it is replaced meanwhile. The frame ends where the listener has gone.
        const auto self = shared_from_this();
        const bool runCommands = listener()->m_framesInProgress < maxFramesInProgress;
        ++listener()->m_framesInProgress;

        qsizetype position = 0;
        while (const auto text = m_chat.nextMessage(frame, position, listener()->m_seen)) {
            if (!runCommands) {
                qCWarning(lcChat) << "Too many chat frames in progress; skipped" << *text;
                listener()->m_log.add(
                    u"Chat command skipped: too many commands are still running"_s,
                    ActivityLog::Kind::Error);
                continue;
            }
            co_await listener()->m_commands.handleCommand(text->toString());
            if (!listener())
                co_return;
        }
        --listener()->m_framesInProgress;
    }

    ChatListener& m_listener;
    std::weak_ptr<const bool> m_listenerAlive;
    TwitchChatConnection m_chat;
    bool m_current = true;
    bool m_failed = false;
};

ChatListener::ChatListener(CommandHandler& commands, ActivityLog& log, QString chatUrl,
                           std::function<int()> randomNumber, std::chrono::milliseconds openLimit)
    : m_commands(commands), m_log(log), m_chatUrl(std::move(chatUrl)),
      m_randomNumber(std::move(randomNumber)), m_openLimit(openLimit) {}

std::shared_ptr<ChatConnection> ChatListener::open(const QString& channel) {
    m_log.add(u"Connecting to your command channel..."_s);
    const int number =
        m_randomNumber ? m_randomNumber() : int(QRandomGenerator::global()->bounded(100000));
    auto connection = std::make_shared<Connection>(*this, channel);
    connection->open(m_chatUrl, number, m_openLimit);
    return connection;
}
