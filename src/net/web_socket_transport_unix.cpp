#include "net/web_socket_transport.h"

#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>
#include <algorithm>
#include <deque>

using namespace Qt::StringLiterals;

namespace {

constexpr int normalClosure = QWebSocketProtocol::CloseCodeNormal;
constexpr int tooMuchData = QWebSocketProtocol::CloseCodeTooMuchData;

// The transport over QtWebSockets.
//
// QWebSocket emits some of its signals from inside its own calls (abort() reports the disconnect
// at once) and reports a refused connection as disconnected before the error. So nothing is
// emitted where Qt reports it: what Qt reports is queued and handed on a turn later, in order, and
// the close is handed on last, once every error Qt had to report about it is in.
class QtWebSocketTransport final : public WebSocketTransport {
public:
    explicit QtWebSocketTransport(QObject* parent) : WebSocketTransport(parent) {}

    ~QtWebSocketTransport() override {
        // Nothing is reported while the transport goes away.
        if (m_socket) {
            QObject::disconnect(m_socket, nullptr, this, nullptr);
            m_socket->abort();
        }
    }

    void open(const QUrl& url, const WebSocketOptions& options) override {
        if (m_socket)
            return;
        m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        const auto limit = quint64(std::max<qint64>(options.maxMessageSize, 0));
        m_socket->setMaxAllowedIncomingMessageSize(limit);
        m_socket->setMaxAllowedIncomingFrameSize(limit);
        if (!options.extraAuthorities.isEmpty()) {
            // Adding authorities turns off the system's on-demand roots: list them too.
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setCaCertificates(QSslConfiguration::systemCaCertificates() +
                                  options.extraAuthorities);
            m_socket->setSslConfiguration(tls);
        }

        QObject::connect(m_socket, &QWebSocket::connected, this, [this] {
            m_upgraded = true;
            m_limit.stop();
            queue(Item::Opened);
        });
        QObject::connect(m_socket, &QWebSocket::textMessageReceived, this,
                         [this](const QString& text) { queue(Item::Text, text); });
        QObject::connect(m_socket, &QWebSocket::binaryMessageReceived, this,
                         [this](const QByteArray& data) { queue(Item::Binary, {}, data); });
        QObject::connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                         this, [this] { fail(m_socket->errorString()); });
        QObject::connect(m_socket, &QWebSocket::disconnected, this, [this] { end(); });

        m_limit.setSingleShot(true);
        QObject::connect(&m_limit, &QTimer::timeout, this, [this] {
            if (!m_upgraded && !m_ended)
                fail(u"The server did not accept the WebSocket connection in time"_s);
        });
        m_limit.start(options.connectLimit);

        QWebSocketHandshakeOptions handshake;
        handshake.setSubprotocols(options.subprotocols);
        m_socket->open(QNetworkRequest(url), handshake);
    }

    void sendText(const QString& message) override {
        if (!isOpen())
            return;
        m_socket->sendTextMessage(message);
        // Written now rather than when the event loop next polls the socket: whatever else this
        // turn does (the screens among it) comes after the message is on its way.
        m_socket->flush();
    }

    void sendBinary(const QByteArray& message) override {
        if (isOpen())
            m_socket->sendBinaryMessage(message);
    }

    void close(int code, const QString& reason) override {
        if (!m_socket || m_ended)
            return;
        if (!m_upgraded) {
            abort();
            return;
        }
        // A close before opened() was handed on takes the opening back with it.
        if (!m_openSent)
            dropQueuedExceptErrors();
        m_open = false;
        m_closeRequested = true;
        m_socket->close(QWebSocketProtocol::CloseCode(code), reason);
    }

    void abort() override {
        if (!m_socket || m_ended)
            return;
        dropQueuedExceptErrors();
        m_open = false;
        endAbnormally();
    }

    bool isOpen() const override {
        return m_open && m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
    }

    QString subprotocol() const override { return m_socket ? m_socket->subprotocol() : QString(); }

private:
    struct Item {
        enum Kind { Opened, Text, Binary, Error } kind;
        QString text;
        QByteArray data;
    };

    void queue(Item::Kind kind, const QString& text = {}, const QByteArray& data = {}) {
        if (m_ended && kind != Item::Error)
            return;
        m_queue.push_back({kind, text, data});
        schedule();
    }

    void schedule() {
        if (std::exchange(m_scheduled, true))
            return;
        QMetaObject::invokeMethod(
            this, [this] { handOn(); }, Qt::QueuedConnection);
    }

    void dropQueuedExceptErrors() {
        std::erase_if(m_queue, [](const Item& item) { return item.kind != Item::Error; });
    }

    // A failed connection is over: the error is reported, then the close (1006 unless Qt has the
    // close frame's code) a turn later, which also ends a refused upgrade that Qt leaves half-open.
    void fail(const QString& message) {
        if (m_ended && m_closedSent)
            return;
        m_failed = true;
        queue(Item::Error, message);
        if (!m_upgraded)
            endAbnormally();
        else
            QMetaObject::invokeMethod(
                this, [this] { endAbnormally(); }, Qt::QueuedConnection);
    }

    void endAbnormally() {
        if (m_ended)
            return;
        m_aborted = true;
        QObject::disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
        end();
    }

    void end() {
        m_ended = true;
        m_limit.stop();
        schedule();
    }

    WebSocketClose closeOf() const {
        // Before the upgrade there is no close frame to have; after it, Qt reports a connection
        // that ended without one as 1000 with no reason, after an error.
        if (!m_upgraded || (m_aborted && !m_closeRequested))
            return {};
        const int code = m_socket->closeCode();
        const QString reason = m_socket->closeReason();
        if (!m_closeRequested && m_failed && code == normalClosure && reason.isEmpty())
            return {};
        return {code, reason};
    }

    void handOn() {
        m_scheduled = false;
        const QPointer<QtWebSocketTransport> alive(this);
        while (!m_queue.empty() && !m_closedSent) {
            Item item = std::move(m_queue.front());
            m_queue.pop_front();
            switch (item.kind) {
            case Item::Opened:
                m_open = m_openSent = true;
                emit opened();
                break;
            case Item::Text:
                emit textReceived(item.text);
                break;
            case Item::Binary:
                emit binaryReceived(item.data);
                break;
            case Item::Error:
                emit errorOccurred(item.text);
                break;
            }
            if (!alive)
                return;
        }
        if (!m_ended || m_closedSent)
            return;
        const WebSocketClose close = closeOf();
        // Qt closes a connection whose message is beyond the limit with 1009 and reports no
        // error: that is a failure of the transport all the same.
        if (close.code == tooMuchData && !m_closeRequested && !m_failed) {
            m_failed = true;
            emit errorOccurred(u"The server sent a message larger than the limit"_s);
            if (!alive)
                return;
        }
        m_closedSent = true;
        m_open = false;
        emit closed(close);
    }

    QWebSocket* m_socket = nullptr;
    QTimer m_limit;
    std::deque<Item> m_queue;
    bool m_scheduled = false;
    bool m_upgraded = false;       // Qt accepted the server's upgrade
    bool m_open = false;           // opened() was handed on and no close began since
    bool m_openSent = false;       // opened() was handed on
    bool m_closeRequested = false; // close() after the upgrade
    bool m_failed = false;         // an error was reported
    bool m_aborted = false;        // ended without a closing handshake
    bool m_ended = false;          // the connection is over; closed() follows
    bool m_closedSent = false;
};

} // namespace

std::unique_ptr<WebSocketTransport> WebSocketTransport::create(QObject* parent) {
    return std::make_unique<QtWebSocketTransport>(parent);
}
