#pragma once

#include "chat/chat_line_filter.h"

#include <QObject>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <chrono>
#include <optional>

class WebSocketTransport;

// One anonymous connection to Twitch chat (IRC over a WebSocket) for one channel. Once the socket
// is open it requests the capabilities, logs in as justinfan<number> and joins the channel. It
// is opened once and never reconnects.
//
// Frames arrive whole; their messages are read one at a time with nextMessage(), so that a reader
// that stops between messages answers a later PING only when it reaches it, in line order.
//
// It may be destroyed from a slot connected to any of its signals.
class TwitchChatConnection final : public QObject {
    Q_OBJECT
public:
    // A frame above this ends the connection: errorOccurred(), then closed() with messageTooBig.
    static constexpr qint64 maxFrameSize = 1024 * 1024;
    static constexpr int messageTooBig = 1009;

    explicit TwitchChatConnection(QString channel, QObject* parent = nullptr);
    ~TwitchChatConnection() override;

    // The channel as it was given.
    QString channel() const { return m_channel; }
    // The channel as joined: lower case, without "#".
    QString joinedChannel() const { return m_joined; }

    // `nickNumber` (0 to 99999) makes the anonymous login's name. An endpoint that has not
    // opened the WebSocket within `limit` fails: errorOccurred(), then closed().
    void open(const QUrl& url, int nickNumber, std::chrono::milliseconds limit);
    // Starts the closing handshake; a connection not open yet is aborted.
    void close();

    // The next message of `frame` from `position` on that is the bot's command to this channel
    // (see acceptChatLine); moves `position` past it. Answers each PING it passes. Nothing when
    // the frame is used up.
    std::optional<QStringView> nextMessage(QStringView frame, qsizetype& position,
                                           SeenMessageIds& seen);

signals:
    // The socket opened and the login and the JOIN went out.
    void joined();
    void frameReceived(const QString& frame);
    // The transport failed; closed() follows.
    void errorOccurred(const QString& message);
    // Exactly once per open(), whoever closed it.
    void closed(int code, const QString& reason);

private:
    QString m_channel;
    QString m_joined;
    int m_nickNumber = 0;
    WebSocketTransport* m_transport;
};
