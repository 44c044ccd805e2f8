#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWebSocketServer>
#include <functional>
#include <optional>

class QWebSocket;

// What the fake answers to one request.
struct FakeObsReply {
    bool result = true;
    int code = 100;
    std::optional<QString> comment;
    std::optional<QJsonObject> responseData;
    int delayMs = 0;   // answer after this long
    bool hold = false; // do not answer until respond() is called

    static FakeObsReply ok(std::optional<QJsonObject> data = {}) { return {true, 100, {}, data}; }
    static FakeObsReply refuse(int code, std::optional<QString> comment = {}) {
        return {false, code, std::move(comment), {}};
    }
};

// A scripted obs-websocket 5 server on a loopback port, speaking to real QWebSockets.
// It sends Hello (with authentication when a password is set), checks Identify and closes with
// obs-websocket's codes and reasons, answers requests through handlers (unknown types: 204), and
// sends events, raw texts, closes and connection drops on demand.
class FakeObsServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<FakeObsReply(const QJsonObject& requestData)>;

    // Listens on the given loopback port, or on a free one.
    explicit FakeObsServer(quint16 port = 0, QObject* parent = nullptr);
    bool isListening() const { return m_server.isListening(); }
    ~FakeObsServer() override;

    quint16 port() const;
    QString url() const;

    // Configuration, read when a client connects or identifies.
    QString password; // empty: no authentication
    QString salt = QStringLiteral("lM1GncleQOaCu9lT1yeUZhFYnqhsLLP1G5lAGo3ixaI=");
    QString challenge = QStringLiteral("+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY=");
    bool answerHello = true;    // false: open the socket and stay silent
    bool answerIdentify = true; // false: never send Identified

    // false: accept the connection without choosing a subprotocol.
    void setChooseSubprotocol(bool choose);
    void handle(const QString& requestType, Handler handler);
    void handle(const QString& requestType, FakeObsReply reply);

    // Answers a held request.
    void respond(const QString& requestId, const FakeObsReply& reply);
    void sendEvent(const QString& eventType, const std::optional<QJsonObject>& eventData = {});
    void sendText(const QString& text);
    void sendBinary(const QByteArray& data);
    // Closes every client with a close frame.
    void closeClients(int code, const QString& reason);
    // Ends every client's TCP connection without a close frame.
    void dropClients();
    // Stops listening; later connection attempts are refused.
    void stopListening();
    // Listens again, on `port` (the one it had, say): OBS started again.
    bool listen(quint16 port);

    // Everything received, in order: parsed messages of identified or identifying clients.
    QList<QJsonObject> received;
    QList<QJsonObject> requests() const; // the op 6 messages' "d"
    QStringList heldRequestIds;
    int connections = 0;
    int identifiedCount = 0;
    QString offeredSubprotocols; // of the last client, as sent

signals:
    void requestReceived(const QString& requestType, const QJsonObject& d);
    void clientIdentified();
    void clientClosed();

private:
    void onNewConnection();
    void onMessage(QWebSocket* client, const QString& text);
    void reply(QWebSocket* client, const QJsonObject& request, const FakeObsReply& reply);
    void sendOp(QWebSocket* client, int op, const QJsonObject& d);

    QWebSocketServer m_server;
    QList<QPointer<QWebSocket>> m_clients;
    QHash<QWebSocket*, bool> m_identified;
    QHash<QString, Handler> m_handlers;
    QHash<QString, std::pair<QPointer<QWebSocket>, QJsonObject>> m_held;
};
