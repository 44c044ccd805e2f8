#include "flows/chat_listener.h"

#include "common/lower_case.h"
#include "flows/activity_log.h"
#include "flows/command_handler.h"
#include "flows/launch.h"
#include "net/web_socket_transport.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcChat, "ondrake.chat")

namespace {
// Twitch's IRC capabilities for message tags and its own commands, and its server name.
const QString capabilities = u"CAP REQ :twitch.tv/tags twitch.tv/commands"_s;
const QString pong = u"PONG :tmi.twitch.tv"_s;
// The close code of a message beyond the size limit.
constexpr int messageTooBig = 1009;
} // namespace

// One connection to the chat endpoint, for one channel.
class TwitchChatConnection final : public ChatConnection,
                                   public std::enable_shared_from_this<TwitchChatConnection> {
public:
    TwitchChatConnection(ChatListener& listener, QString channel)
        : m_listener(listener), m_listenerAlive(listener.m_alive), m_channel(std::move(channel)),
          m_lowered(lowerCased(m_channel)), m_transport(WebSocketTransport::create().release()) {}
    ~TwitchChatConnection() override {
        // It may go while its transport is telling it something: the transport goes a turn later.
        QObject::disconnect(m_transport, nullptr, nullptr, nullptr);
        m_transport->abort();
        m_transport->deleteLater();
    }

    QString channel() const override { return m_channel; }
    // A connection not open yet is aborted.
    void close() override { m_transport->close(); }
    void retire() override {
        m_current = false;
        close();
    }

    void open(const QString& url) {
        const std::weak_ptr<TwitchChatConnection> weak = weak_from_this();
        QObject::connect(m_transport, &WebSocketTransport::opened, m_transport, [weak] {
            if (const auto self = weak.lock())
                self->onOpen();
        });
        QObject::connect(m_transport, &WebSocketTransport::textReceived, m_transport,
                         [weak](const QString& frame) {
                             if (const auto self = weak.lock())
                                 launch(self->m_transport, self->onFrame(frame));
                         });
        QObject::connect(m_transport, &WebSocketTransport::errorOccurred, m_transport,
                         [weak](const QString& message) {
                             if (const auto self = weak.lock())
                                 self->onError(message);
                         });
        QObject::connect(m_transport, &WebSocketTransport::closed, m_transport,
                         [weak](const WebSocketClose& close) {
                             if (const auto self = weak.lock())
                                 self->onClosed(close);
                         });
        WebSocketOptions options;
        options.maxMessageSize = ChatListener::maxFrameSize;
        m_transport->open(QUrl(url), options);
    }

private:
    // The listener, while it exists.
    ChatListener* listener() const { return m_listenerAlive.expired() ? nullptr : &m_listener; }
    // Only a current connection of a listener that still exists logs.
    ActivityLog* log() const {
        ChatListener* owner = listener();
        return owner && m_current ? &owner->m_log : nullptr;
    }

    void onOpen() {
        ChatListener* owner = listener();
        if (!owner)
            return;
        const int number = owner->m_randomNumber ? owner->m_randomNumber()
                                                 : int(QRandomGenerator::global()->bounded(100000));
        m_transport->sendText(capabilities);
        m_transport->sendText(u"NICK justinfan"_s + QString::number(number));
        m_transport->sendText(u"JOIN #"_s + m_lowered);
        setOpen(true);
        if (ActivityLog* activity = log())
            activity->add(u"Listening to #"_s + m_lowered + u" commands"_s, u"success"_s);
    }

    // The transport closes the connection after an error; the error is logged with that close.
    void onError(const QString& message) {
        qCDebug(lcChat) << "Chat connection error:" << message;
        m_failed = true;
    }

    void onClosed(const WebSocketClose& close) {
        // A frame too big is told by the close alone.
        if (m_failed && close.code != messageTooBig) {
            if (ActivityLog* activity = log())
                activity->add(u"Command channel connection error"_s, u"error"_s);
        }
        setOpen(false);
        if (ActivityLog* activity = log())
            activity->add(u"Command channel disconnected"_s, u"error"_s);
    }

    QCoro::Task<> onFrame(QString frame) {
        if (!m_current || !listener())
            co_return;
        // Keeps this connection (and its transport, for PONGs) alive while the frame is handled,
        // even if it is replaced meanwhile. The frame ends where the listener has gone.
        const auto self = shared_from_this();
        const bool runCommands = listener()->m_framesInProgress < ChatListener::maxFramesInProgress;
        ++listener()->m_framesInProgress;

        qsizetype position = 0;
        while (const auto next = nextChatLine(frame, position)) {
            const QStringView line = *next;
            if (line.isEmpty())
                continue;
            if (line.startsWith(u"PING")) {
                m_transport->sendText(pong);
                continue;
            }
            const auto text = acceptChatLine(line, m_lowered, listener()->m_seen);
            if (!text)
                continue;
            if (!runCommands) {
                qCWarning(lcChat) << "Too many chat frames in progress; skipped" << *text;
                listener()->m_log.add(
                    u"Chat command skipped: too many commands are still running"_s, u"error"_s);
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
    QString m_channel;
    QString m_lowered;
    WebSocketTransport* m_transport;
    bool m_current = true;
    bool m_failed = false;
};

ChatListener::ChatListener(CommandHandler& commands, ActivityLog& log, QString chatUrl,
                           std::function<int()> randomNumber)
    : m_commands(commands), m_log(log), m_chatUrl(std::move(chatUrl)),
      m_randomNumber(std::move(randomNumber)) {}

std::shared_ptr<ChatConnection> ChatListener::open(const QString& channel) {
    m_log.add(u"Connecting to your command channel..."_s);
    auto connection = std::make_shared<TwitchChatConnection>(*this, channel);
    connection->open(m_chatUrl);
    return connection;
}
