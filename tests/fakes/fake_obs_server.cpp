/*
 * Plays the server side of the obs-websocket handshake and request exchange. A new socket gets
 * Hello, and onMessage() passes requests to the handlers only once a valid Identify has entered
 * the client in m_identified. reply() then sends the answer, delays it, or parks it in m_held
 * until respond() is called. Events go to identified clients only, while raw messages and closes
 * go to every connected one. The work is driven by socket signals and timers, so the event loop
 * must run for messages to be handled.
 */
#include "fake_obs_server.h"

#include "obs/obs_client.h"

#include <QJsonDocument>
#include <QTimer>
#include <QWebSocket>

using namespace Qt::StringLiterals;

FakeObsServer::FakeObsServer(quint16 port, QObject* parent)
    : QObject(parent), m_server(u"fake-obs"_s, QWebSocketServer::NonSecureMode) {
    m_server.setSupportedSubprotocols({u"obswebsocket.json"_s});
    m_server.listen(QHostAddress::LocalHost, port);
    connect(&m_server, &QWebSocketServer::newConnection, this, &FakeObsServer::onNewConnection);
}

// The server's sockets are not its children: they go with it here.
FakeObsServer::~FakeObsServer() {
    for (const auto& client : std::as_const(m_clients)) {
        if (client) {
            // Cut before abort(), which would otherwise run the disconnected handler: that one
            // edits m_clients during this loop and emits clientClosed from a destructor.
            client->disconnect(this);
            client->abort();
            delete client;
        }
    }
}

quint16 FakeObsServer::port() const {
    return m_server.serverPort();
}

QString FakeObsServer::url() const {
    return u"ws://127.0.0.1:%1"_s.arg(port());
}

void FakeObsServer::handle(const QString& requestType, Handler handler) {
    m_handlers.insert(requestType, std::move(handler));
}

void FakeObsServer::handle(const QString& requestType, FakeObsReply reply) {
    // The same reply is given to each request of this type.
    handle(requestType, [reply](const QJsonObject&) { return reply; });
}

QList<QJsonObject> FakeObsServer::requests() const {
    QList<QJsonObject> result;
    for (const QJsonObject& message : received) {
        if (message.value(u"op"_s).toInt() == 6)
            result << message.value(u"d"_s).toObject();
    }
    return result;
}

void FakeObsServer::onNewConnection() {
    // Takes all waiting sockets, since several may have queued up by the time the signal is
    // handled.
    while (QWebSocket* client = m_server.nextPendingConnection()) {
        ++connections;
        m_clients << client;
        offeredSubprotocols = client->request().rawHeader("Sec-WebSocket-Protocol");
        connect(client, &QWebSocket::textMessageReceived, this,
                [this, client](const QString& text) { onMessage(client, text); });
        connect(client, &QWebSocket::disconnected, this, [this, client] {
            m_clients.removeAll(client);
            // The map is keyed by address. A stale entry could make a later socket at the same
            // address look identified.
            m_identified.remove(client);
            // The socket is still emitting its signal here, so it must not be deleted directly.
            client->deleteLater();
            emit clientClosed();
        });
        if (answerHello) {
            QJsonObject hello{{u"obsWebSocketVersion"_s, u"5.1.0"_s}, {u"rpcVersion"_s, 1}};
            if (!password.isEmpty())
                hello.insert(u"authentication"_s,
                             QJsonObject{{u"challenge"_s, challenge}, {u"salt"_s, salt}});
            sendOp(client, 0, hello);
        }
    }
}

void FakeObsServer::onMessage(QWebSocket* client, const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        client->close(QWebSocketProtocol::CloseCode(4002),
                      u"Unable to decode Json: "_s + error.errorString());
        return;
    }
    // JSON that is valid but not an object, such as an array, becomes an empty object here and is
    // closed below for its missing `d`.
    const QJsonObject message = document.object();
    // Stored before the checks that follow, so messages that lead to a close are kept too; text
    // that is not JSON is not.
    received << message;
    if (!message.contains(u"d"_s)) {
        client->close(QWebSocketProtocol::CloseCode(4003),
                      u"Your payload is missing data (`d`)."_s);
        return;
    }
    // A missing op becomes -1, which matches no branch and ends in the unknown opcode close once
    // the client is identified.
    const int op = message.value(u"op"_s).toInt(-1);
    const QJsonObject d = message.value(u"d"_s).toObject();
    const bool identified = m_identified.value(client);

    if (op == 1) {
        if (identified) {
            client->close(QWebSocketProtocol::CloseCode(4008),
                          u"You are already Identified with the obs-websocket server."_s);
            return;
        }
        if (d.value(u"rpcVersion"_s).toInt() != 1) {
            client->close(QWebSocketProtocol::CloseCode(4010),
                          u"Your requested RPC version is not supported by this server."_s);
            return;
        }
        if (!password.isEmpty()) {
            if (!d.contains(u"authentication"_s)) {
                client->close(QWebSocketProtocol::CloseCode(4009),
                              u"Your payload's data is missing an `authentication` string, however "
                              "authentication is required."_s);
                return;
            }
            // Computed from the current password, salt and challenge, so these must not change
            // between a client's Hello and its Identify.
            if (d.value(u"authentication"_s).toString() !=
                ObsClient::authentication(password, salt, challenge)) {
                client->close(QWebSocketProtocol::CloseCode(4009), u"Authentication failed."_s);
                return;
            }
        }
        // The client stays unidentified: it gets no events, and a request from it closes the
        // connection.
        if (!answerIdentify)
            return;
        m_identified.insert(client, true);
        ++identifiedCount;
        sendOp(client, 2, {{u"negotiatedRpcVersion"_s, 1}});
        // Emitted after the client is marked and answered, so a slot may call sendEvent() straight
        // away and the event follows Identified.
        emit clientIdentified();
        return;
    }
    if (!identified) {
        client->close(QWebSocketProtocol::CloseCode(4007),
                      u"You attempted to send a non-Identify message while not identified."_s);
        return;
    }
    if (op == 6) {
        const QString type = d.value(u"requestType"_s).toString();
        // Emitted before the handler is looked up, so a directly connected slot can still install
        // or replace the handler for this very request.
        emit requestReceived(type, d);
        const auto handler = m_handlers.constFind(type);
        const FakeObsReply answer =
            handler != m_handlers.constEnd()
                ? (*handler)(d.value(u"requestData"_s).toObject())
                : FakeObsReply::refuse(204, u"Your request type is not valid."_s);
        reply(client, d, answer);
        return;
    }
    client->close(QWebSocketProtocol::CloseCode(4006), u"Unknown OpCode: %1"_s.arg(op));
}

void FakeObsServer::reply(QWebSocket* client, const QJsonObject& request,
                          const FakeObsReply& answer) {
    const QString id = request.value(u"requestId"_s).toString();
    // Only the client and its request are kept. The other fields of a held reply are dropped, as
    // respond() brings the real answer.
    if (answer.hold) {
        m_held.insert(id, {client, request});
        heldRequestIds << id;
        return;
    }
    QJsonObject status{{u"result"_s, answer.result}, {u"code"_s, answer.code}};
    if (answer.comment)
        status.insert(u"comment"_s, *answer.comment);
    QJsonObject d{{u"requestType"_s, request.value(u"requestType"_s)},
                  {u"requestId"_s, id},
                  {u"requestStatus"_s, status}};
    if (answer.responseData)
        d.insert(u"responseData"_s, *answer.responseData);
    // The client may disconnect and be deleted before the timer fires; the QPointer then turns
    // null and the answer is dropped.
    QPointer<QWebSocket> target = client;
    // A delayed answer does not block others: if one request waits 200 ms and the next has no
    // delay, the second is answered first.
    if (answer.delayMs > 0) {
        QTimer::singleShot(answer.delayMs, this, [this, target, d] {
            if (target)
                sendOp(target, 7, d);
        });
    } else {
        sendOp(client, 7, d);
    }
}

void FakeObsServer::respond(const QString& requestId, const FakeObsReply& answer) {
    const auto held = m_held.take(requestId);
    heldRequestIds.removeAll(requestId);
    // Null when the id is not held or the client has gone; either way nothing is sent.
    if (held.first) {
        FakeObsReply now = answer;
        // With hold still set, reply() would park the request again. A delay in the answer still
        // applies.
        now.hold = false;
        reply(held.first, held.second, now);
    }
}

void FakeObsServer::sendEvent(const QString& eventType,
                              const std::optional<QJsonObject>& eventData) {
    // The intent is the same for every event, and the subscriptions a client asked for are not
    // consulted.
    QJsonObject d{{u"eventType"_s, eventType}, {u"eventIntent"_s, 1}};
    if (eventData)
        d.insert(u"eventData"_s, *eventData);
    for (const auto& client : std::as_const(m_clients)) {
        if (client && m_identified.value(client))
            sendOp(client, 5, d);
    }
}

// Sends the text as it is, without the op and d envelope and without waiting for Identify, so a
// test can send malformed messages.
void FakeObsServer::sendText(const QString& text) {
    for (const auto& client : std::as_const(m_clients)) {
        if (client)
            client->sendTextMessage(text);
    }
}

void FakeObsServer::sendBinary(const QByteArray& data) {
    for (const auto& client : std::as_const(m_clients)) {
        if (client)
            client->sendBinaryMessage(data);
    }
}

void FakeObsServer::closeClients(int code, const QString& reason) {
    for (const auto& client : std::as_const(m_clients)) {
        if (client)
            client->close(QWebSocketProtocol::CloseCode(code), reason);
    }
}

void FakeObsServer::dropClients() {
    for (const auto& client : std::as_const(m_clients)) {
        if (client)
            client->abort();
    }
}

// Takes effect at the next handshake; connected clients keep what was negotiated.
void FakeObsServer::setChooseSubprotocol(bool choose) {
    m_server.setSupportedSubprotocols(choose ? QStringList{u"obswebsocket.json"_s} : QStringList{});
}

void FakeObsServer::stopListening() {
    m_server.close();
}

// Call stopListening() first: a server that is already listening cannot listen again. Returns
// false when the port cannot be taken.
bool FakeObsServer::listen(quint16 port) {
    return m_server.listen(QHostAddress::LocalHost, port);
}

void FakeObsServer::sendOp(QWebSocket* client, int op, const QJsonObject& d) {
    client->sendTextMessage(QString::fromUtf8(
        QJsonDocument(QJsonObject{{u"op"_s, op}, {u"d"_s, d}}).toJson(QJsonDocument::Compact)));
}
