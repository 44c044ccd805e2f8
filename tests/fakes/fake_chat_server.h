#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWebSocket>
#include <QWebSocketServer>

// A stand-in for Twitch's chat endpoint on a loopback port (a free one unless given): records what
// clients send and sends frames to them on demand.
class FakeChatServer : public QObject {
    Q_OBJECT
public:
    explicit FakeChatServer(quint16 port = 0, QObject* parent = nullptr)
        : QObject(parent), m_server(QStringLiteral("fake-chat"), QWebSocketServer::NonSecureMode) {
        m_server.listen(QHostAddress::LocalHost, port);
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* client = m_server.nextPendingConnection()) {
                ++connections;
                m_clients << client;
                connect(client, &QWebSocket::textMessageReceived, this,
                        [this](const QString& text) { received << text; });
                connect(client, &QWebSocket::disconnected, this, [this, client] {
                    ++closed;
                    m_clients.removeAll(client);
                    client->deleteLater();
                });
            }
        });
    }

    // The server's sockets are not its children: they go with it here.
    ~FakeChatServer() override {
        for (const auto& client : std::as_const(m_clients)) {
            if (client) {
                client->disconnect(this);
                client->abort();
                delete client;
            }
        }
    }

    bool isListening() const { return m_server.isListening(); }
    QString url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(m_server.serverPort()); }

    // To the newest client.
    void sendFrame(const QString& frame) {
        if (!m_clients.isEmpty() && m_clients.last())
            m_clients.last()->sendTextMessage(frame);
    }
    void closeClients() {
        for (const auto& client : std::as_const(m_clients)) {
            if (client)
                client->close();
        }
    }
    void stopListening() { m_server.close(); }

    QStringList received;
    int connections = 0;
    int closed = 0;

private:
    QWebSocketServer m_server;
    QList<QPointer<QWebSocket>> m_clients;
};
