#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QTcpServer>

class QTcpSocket;

// A TCP relay on loopback in front of a WebSocket server, for telling what a client had put on the
// wire at a given moment: everything the client sent so far, including what the kernel holds for
// the relay but the event loop has not read yet. (Loopback hands a write to the receiving socket
// at once, so a message the client has written is there even before the relay runs again.)
class WireTap : public QObject {
    Q_OBJECT
public:
    // Relays one client at a time to `host`:`port`.
    WireTap(const QString& host, quint16 port, QObject* parent = nullptr);
    ~WireTap() override;

    QString url() const; // "ws://127.0.0.1:PORT"

    // The bytes the client has sent so far, read or waiting.
    QByteArray fromClient() const;
    // The JSON text messages among them, unmasked, in order; the HTTP upgrade is skipped, and a
    // frame not complete yet is left out.
    QList<QJsonObject> clientMessages() const;

private:
    QTcpServer m_server;
    QString m_host;
    quint16 m_port;
    QTcpSocket* m_client = nullptr;
    QByteArray m_read;
};
