#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <memory>

// How a WebSocket connection ended. Abnormal endings (no close frame: refused, reset, timed out,
// aborted) are code 1006 with an empty reason.
struct WebSocketClose {
    int code = 1006;
    QString reason;
};

struct WebSocketOptions {
    // Offered in Sec-WebSocket-Protocol; subprotocol() tells which one the server chose.
    QStringList subprotocols;
    // Messages above this size end the connection (errorOccurred(), then closed() with 1009)
    // instead of filling memory.
    qint64 maxMessageSize = 16 * 1024 * 1024;
    // From open() to the server's accepted upgrade; a peer still silent then is dropped (1006).
    std::chrono::milliseconds connectLimit = std::chrono::seconds(10);
    // Trusted for wss:// besides the system's own authorities (tests use a CA made for them).
    QList<QSslCertificate> extraAuthorities;
};

// One WebSocket client connection: the one way the program's peers (OBS, chat) are reached. Each
// platform has its own implementation (QtWebSockets on Unix, WinHTTP on Windows); signals arrive on
// the thread that created the transport.
//
// Life of a connection: open() → opened() → text/binary messages → closed(), exactly once per
// open(). errorOccurred() may come before closed() when the transport failed (refused, TLS,
// oversized message, time limit, the connection cut without a close frame); closed() always
// follows it. No signal comes from inside a call to the transport's own functions: they are
// handed on later, so a caller is never re-entered. A transport is opened at most once.
class WebSocketTransport : public QObject {
    Q_OBJECT
public:
    static std::unique_ptr<WebSocketTransport> create(QObject* parent = nullptr);
    ~WebSocketTransport() override = default;

    virtual void open(const QUrl& url, const WebSocketOptions& options) = 0;
    // Ignored unless open.
    virtual void sendText(const QString& message) = 0;
    virtual void sendBinary(const QByteArray& message) = 0;
    // Starts the closing handshake; closed() follows with this code and reason once the peer
    // answers (or 1006 when it does not). Before the connection is open it aborts.
    virtual void close(int code = 1000, const QString& reason = {}) = 0;
    // Ends the connection at once without a closing handshake; closed() follows with 1006.
    virtual void abort() = 0;

    virtual bool isOpen() const = 0;
    // The subprotocol the server chose; empty when it chose none.
    virtual QString subprotocol() const = 0;

signals:
    void opened();
    void textReceived(const QString& message);
    void binaryReceived(const QByteArray& message);
    void errorOccurred(const QString& message);
    void closed(const WebSocketClose& close);

protected:
    using QObject::QObject;
};
