/*
 * Sends the login over a WebSocket transport and turns the transport's events into signals of its
 * own. open() stores the nick number before it starts the transport, because the login text is
 * built from it once the socket is open. Frames are passed on unread: the receiver calls
 * nextMessage() with a position it keeps, until the frame is used up.
 */
#include "chat/twitch_chat_connection.h"

#include "common/lower_case.h"
#include "net/web_socket_transport.h"

using namespace Qt::StringLiterals;

namespace {
// Twitch's IRC capabilities for message tags and its own commands, and its server name.
const QString capabilities = u"CAP REQ :twitch.tv/tags twitch.tv/commands"_s;
const QString pong = u"PONG :tmi.twitch.tv"_s;
} // namespace

// m_joined is built from the member m_channel, as the parameter has been moved from by then, so
// m_channel must stay declared before it. The transport is held by a raw pointer that the
// destructor disposes of.
TwitchChatConnection::TwitchChatConnection(QString channel, QObject* parent)
    : QObject(parent), m_channel(std::move(channel)), m_joined(lowerCased(m_channel)),
      m_transport(WebSocketTransport::create().release()) {
    // Each slot emits last: a receiver may destroy this connection from its slot.
    connect(m_transport, &WebSocketTransport::opened, this, [this] {
        m_transport->sendText(capabilities);
        m_transport->sendText(u"NICK justinfan"_s + QString::number(m_nickNumber));
        m_transport->sendText(u"JOIN #"_s + m_joined);
        emit joined();
    });
    connect(m_transport, &WebSocketTransport::textReceived, this,
            &TwitchChatConnection::frameReceived);
    connect(m_transport, &WebSocketTransport::errorOccurred, this,
            &TwitchChatConnection::errorOccurred);
    connect(m_transport, &WebSocketTransport::closed, this,
            [this](const WebSocketClose& close) { emit closed(close.code, close.reason); });
}

TwitchChatConnection::~TwitchChatConnection() {
    // It may go while its transport is telling it something: the transport goes a turn later.
    QObject::disconnect(m_transport, nullptr, nullptr, nullptr);
    // All connections are cut by now, so nothing that abort() emits reaches this object.
    m_transport->abort();
    m_transport->deleteLater();
}

void TwitchChatConnection::open(const QUrl& url, int nickNumber, std::chrono::milliseconds limit) {
    m_nickNumber = nickNumber;
    WebSocketOptions options;
    options.maxMessageSize = maxFrameSize;
    options.connectLimit = limit;
    m_transport->open(url, options);
}

void TwitchChatConnection::close() {
    m_transport->close();
}

std::optional<QStringView> TwitchChatConnection::nextMessage(QStringView frame, qsizetype& position,
                                                             SeenMessageIds& seen) {
    // The position has moved past a line before the line is judged, so the call after a returned
    // message goes on with the next line.
    while (const auto next = nextChatLine(frame, position)) {
        const QStringView line = *next;
        if (line.isEmpty())
            continue;
        if (line.startsWith(u"PING")) {
            m_transport->sendText(pong);
            continue;
        }
        if (const auto text = acceptChatLine(line, m_joined, seen))
            return text;
    }
    return std::nullopt;
}
