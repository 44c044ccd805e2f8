/*
 * Relays bytes between one client and the real server while recording the client's side, and
 * decodes that recording on demand. The connection handler gives each client its own upstream
 * socket and appends what it reads to m_read; fromClient() adds what still waits in the Qt socket
 * and the kernel, and clientMessages() parses the result. Each parse starts at the first byte, so
 * m_read has to hold the connection from its HTTP upgrade on.
 */
#include "wire_tap.h"

#include <QJsonDocument>
#include <QTcpSocket>

#include <sys/socket.h>

WireTap::WireTap(const QString& host, quint16 port, QObject* parent)
    : QObject(parent), m_host(host), m_port(port) {
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        QTcpSocket* client = m_server.nextPendingConnection();
        // A new client replaces the old one. The old upstream socket is a child of its client and
        // goes with it, and m_read starts over so that the next parse begins at the new upgrade.
        delete m_client;
        m_client = client;
        m_read.clear();
        auto* upstream = new QTcpSocket(client);
        connect(client, &QTcpSocket::readyRead, upstream, [this, client, upstream] {
            const QByteArray chunk = client->readAll();
            m_read += chunk;
            upstream->write(chunk);
        });
        connect(upstream, &QTcpSocket::readyRead, client,
                [client, upstream] { client->write(upstream->readAll()); });
        connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
        upstream->connectToHost(m_host, m_port);
    });
}

WireTap::~WireTap() {
    delete m_client;
}

QString WireTap::url() const {
    return QStringLiteral("ws://127.0.0.1:%1").arg(m_server.serverPort());
}

QByteArray WireTap::fromClient() const {
    QByteArray bytes = m_read;
    if (!m_client)
        return bytes;
    if (m_client->bytesAvailable() > 0)
        bytes += m_client->peek(m_client->bytesAvailable());
    // MSG_PEEK leaves the bytes for the relay to read later, and MSG_DONTWAIT returns at once when
    // there are none. These are newer than Qt's buffered bytes, so they go last; one call sees at
    // most 65536 of them.
    QByteArray waiting(1 << 16, Qt::Uninitialized);
    const auto peeked = ::recv(int(m_client->socketDescriptor()), waiting.data(),
                               size_t(waiting.size()), MSG_PEEK | MSG_DONTWAIT);
    if (peeked > 0)
        bytes += waiting.first(peeked);
    return bytes;
}

QList<QJsonObject> WireTap::clientMessages() const {
    const QByteArray bytes = fromClient();
    const qsizetype upgrade = bytes.indexOf("\r\n\r\n");
    QList<QJsonObject> messages;
    if (upgrade < 0)
        return messages;
    qsizetype at = upgrade + 4;
    while (at + 2 <= bytes.size()) {
        const auto opcode = quint8(bytes[at]) & 0x0f;
        const auto second = quint8(bytes[at + 1]);
        quint64 length = second & 0x7f;
        qsizetype header = 2;
        // A length of 126 means the real one is in the next 2 bytes, 127 in the next 8, most
        // significant first: 0x01 0x2C gives 300.
        if (length == 126 || length == 127) {
            const int size = length == 126 ? 2 : 8;
            if (at + 2 + size > bytes.size())
                break;
            length = 0;
            for (int i = 0; i < size; ++i)
                length = (length << 8) | quint8(bytes[at + 2 + i]);
            header += size;
        }
        const bool masked = second & 0x80;
        const qsizetype start = at + header + (masked ? 4 : 0);
        if (start + qsizetype(length) > bytes.size())
            break;
        QByteArray payload = bytes.sliced(start, qsizetype(length));
        if (masked) {
            for (qsizetype i = 0; i < payload.size(); ++i)
                payload[i] = char(payload[i] ^ bytes[at + header + i % 4]);
        }
        if (opcode == 0x1)
            messages << QJsonDocument::fromJson(payload).object();
        at = start + qsizetype(length);
    }
    return messages;
}
