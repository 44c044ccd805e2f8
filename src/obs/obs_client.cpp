#include "obs/obs_client.h"

#include "common/cancellable_sleep.h"
#include "common/completion.h"

#include "net/web_socket_transport.h"
#include "obs/obs_logging.h"
#include "obs/obs_message.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

const QString subprotocol = u"obswebsocket.json"_s;

// One counter for the whole process: ids are never reused, not even across connections.
quint64 nextRequestId = 1;

constexpr int normalClosure = 1000;
constexpr int abnormalClosure = 1006;
constexpr int messageTooBig = 1009;

ObsError closeErrorOf(const WebSocketClose& close, bool closeRequested) {
    // A connection that ended without a close frame is the abnormal closure 1006, unless this side
    // asked for the close: that one is normal even when it could only be cut short.
    if (closeRequested && close.code == abnormalClosure && close.reason.isEmpty())
        return {normalClosure, {}};
    return {close.code, close.reason};
}

} // namespace

ObsClient::ObsClient(std::chrono::milliseconds handshakeLimit, QObject* parent)
    : QObject(parent), m_handshakeLimit(handshakeLimit) {}

ObsClient::~ObsClient() {
    // Nothing is delivered while the client goes away.
    if (m_transport) {
        QObject::disconnect(m_transport, nullptr, this, nullptr);
        m_transport->abort();
    }
}

QString ObsClient::authentication(const QString& password, const QString& salt,
                                  const QString& challenge) {
    const QByteArray secret =
        QCryptographicHash::hash((password + salt).toUtf8(), QCryptographicHash::Sha256).toBase64();
    return QString::fromLatin1(
        QCryptographicHash::hash(secret + challenge.toUtf8(), QCryptographicHash::Sha256)
            .toBase64());
}

QCoro::Task<ObsResult<>> ObsClient::connect(QString url, QString password,
                                            std::optional<QJsonObject> identification) {
    if (!identification)
        identification = QJsonObject{{u"rpcVersion"_s, 1}};
    // A newer connect supersedes this one wherever it waits; the newer one owns the connection
    // then.
    const quint64 attempt = ++m_attempts;
    const auto superseded = [this, attempt] { return attempt != m_attempts; };
    const ObsError supersededError{std::nullopt, u"Replaced by a newer connection attempt"_s};
    while (m_transport) {
        co_await disconnect();
        if (superseded())
            co_return std::unexpected(supersededError);
    }

    WebSocketTransport* transport = WebSocketTransport::create(this).release();
    QObject::connect(transport, &WebSocketTransport::opened, this,
                     [this, transport] { onConnected(transport); });
    QObject::connect(transport, &WebSocketTransport::textReceived, this,
                     [this, transport](const QString& text) { onMessage(transport, text); });
    QObject::connect(transport, &WebSocketTransport::errorOccurred, this,
                     [this, transport](const QString& message) { onError(transport, message); });
    QObject::connect(
        transport, &WebSocketTransport::closed, this,
        [this, transport](const WebSocketClose& close) { onClosed(transport, close); });
    m_transport = transport;
    m_identified = false;
    m_closeRequested = false;
    m_transportError = false;

    WebSocketOptions options;
    options.subprotocols = {subprotocol};
    options.maxMessageSize = maxMessageSize;
    // The handshake limit below covers the upgrade too; the transport's own limit only backs it
    // up.
    options.connectLimit = m_handshakeLimit + std::chrono::seconds(1);
    transport->open(QUrl(url), options);
    QTimer::singleShot(m_handshakeLimit, transport, [this, transport] {
        if (transport == m_transport && !m_identified) {
            qCDebug(lcObs) << "OBS did not complete the handshake in time";
            dropUnidentified(transport);
        }
    });

    const auto fail = [this](ObsError error) -> QCoro::Task<ObsResult<>> {
        co_await disconnect();
        co_return std::unexpected(std::move(error));
    };

    const HandshakeResult hello = co_await awaitHandshake(ObsOp::Hello);
    if (superseded())
        co_return std::unexpected(supersededError);
    if (!hello)
        co_return co_await fail(hello.error());

    QJsonObject identify{{u"rpcVersion"_s, hello->value(u"rpcVersion"_s)}};
    for (auto it = identification->begin(); it != identification->end(); ++it)
        identify.insert(it.key(), it.value());
    const QJsonObject auth = hello->value(u"authentication"_s).toObject();
    if (hello->contains(u"authentication"_s) && !password.isEmpty()) {
        identify.insert(u"authentication"_s,
                        authentication(password, auth.value(u"salt"_s).toString(),
                                       auth.value(u"challenge"_s).toString()));
    }
    send(ObsOp::Identify, identify);

    const HandshakeResult identified = co_await awaitHandshake(ObsOp::Identified);
    if (superseded())
        co_return std::unexpected(supersededError);
    if (!identified)
        co_return co_await fail(identified.error());

    m_identified = true;
    emit this->identified();
    co_return ObsResult<>{};
}

QCoro::Task<ObsClient::HandshakeResult> ObsClient::awaitHandshake(ObsOp op) {
    Completion<HandshakeResult> completion;
    m_handshake = {op, &completion};
    co_return co_await completion.wait();
}

QCoro::Task<ObsResult<QJsonObject>> ObsClient::call(QString requestType,
                                                    std::optional<QJsonObject> requestData) {
    // OBS 30 identifies clients while it is still loading and refuses their requests as "not
    // ready" until it has finished (a few seconds after it starts): such a request is sent again.
    QPointer<ObsClient> self = this;
    const QDeadlineTimer patience(notReadyPatience);
    for (;;) {
        auto answer = co_await request(requestType, requestData);
        if (answer || answer.error().code != notReadyCode || patience.hasExpired())
            co_return answer;
        qCDebug(lcObs) << "OBS is not ready for" << requestType << "yet: asking again";
        co_await sleepUnlessCancelled(notReadyPause, nullptr);
        if (!self)
            co_return answer;
    }
}

QCoro::Task<ObsResult<QJsonObject>>
ObsClient::request(const QString& requestType, const std::optional<QJsonObject>& requestData) {
    const QString requestId = QString::number(nextRequestId++);
    if (!m_transport)
        co_return std::unexpected(ObsError{std::nullopt, u"Not connected"_s});
    if (!m_identified)
        co_return std::unexpected(ObsError{std::nullopt, u"Socket not identified"_s});

    QJsonObject d{{u"requestId"_s, requestId}, {u"requestType"_s, requestType}};
    if (requestData)
        d.insert(u"requestData"_s, *requestData);
    Completion<ObsResult<QJsonObject>> response;
    m_pending.insert(requestId, &response);
    send(ObsOp::Request, d);
    co_return co_await response.wait();
}

QCoro::Task<> ObsClient::disconnect() {
    if (!m_transport)
        co_return;
    Completion<bool> closed;
    m_closeWaiters.push_back(&closed);
    m_closeRequested = true;
    // A connection not open yet is aborted.
    m_transport->close();
    co_await closed.wait();
}

void ObsClient::send(ObsOp op, const QJsonObject& d) {
    // Written by hand so that "op" comes first.
    const QByteArray text = "{\"op\":" + QByteArray::number(int(op)) +
                            ",\"d\":" + QJsonDocument(d).toJson(QJsonDocument::Compact) + '}';
    m_transport->sendText(QString::fromUtf8(text));
}

void ObsClient::completeHandshake(HandshakeResult result) {
    if (auto* completion = std::exchange(m_handshake, {}).completion)
        completion->complete(std::move(result));
}

void ObsClient::onConnected(WebSocketTransport* transport) {
    if (transport != m_transport)
        return;
    const QString chosen = transport->subprotocol();
    if (chosen.isEmpty())
        completeHandshake(std::unexpected(ObsError{-1, u"Server sent no subprotocol"_s}));
    else if (chosen != subprotocol)
        completeHandshake(std::unexpected(ObsError{-1, u"Server sent an invalid subprotocol"_s}));
}

void ObsClient::onMessage(WebSocketTransport* transport, const QString& text) {
    if (transport != m_transport)
        return;
    const ObsMessage message = readObsMessage(text);
    if (const auto* event = std::get_if<ObsEventMessage>(&message)) {
        emit eventReceived(event->eventType, event->eventData);
    } else if (const auto* response = std::get_if<ObsResponseMessage>(&message)) {
        if (auto* pending = m_pending.take(response->requestId))
            pending->complete(response->outcome);
    } else if (const auto* handshake = std::get_if<ObsHandshakeMessage>(&message)) {
        if (m_handshake.op == handshake->op)
            completeHandshake(handshake->d);
    }
}

// The transport closes the connection after an error; the error is told with that close.
void ObsClient::onError(WebSocketTransport* transport, const QString& message) {
    if (transport != m_transport)
        return;
    m_transportError = true;
    qCDebug(lcObs) << "OBS connection error:" << message;
}

// Ends a connection that never became usable as one that could not be made (1006, no reason).
void ObsClient::dropUnidentified(WebSocketTransport* transport) {
    transport->abort();
    onClosed(transport, WebSocketClose{});
}

void ObsClient::onClosed(WebSocketTransport* transport, WebSocketClose close) {
    if (transport != m_transport)
        return;
    const ObsError error = closeErrorOf(close, m_closeRequested);
    qCDebug(lcObs) << "OBS connection closed:" << *error.code << error.message;
    // A message too big is told by its close code alone.
    if (std::exchange(m_transportError, false) && error.code != messageTooBig)
        emit connectionError(ObsError{-1, {}});

    // Forget the connection before telling anyone, so that a listener may connect again at once.
    m_transport = nullptr;
    transport->deleteLater();
    const HandshakeWait handshake = std::exchange(m_handshake, {});
    const auto pending = std::exchange(m_pending, {});
    const auto closeWaiters = std::exchange(m_closeWaiters, {});

    emit connectionClosed(error);
    m_identified = false;

    if (handshake.completion)
        handshake.completion->complete(std::unexpected(error));
    for (auto* call : pending)
        call->complete(std::unexpected(error));
    for (auto* waiter : closeWaiters)
        waiter->complete(true);
}
