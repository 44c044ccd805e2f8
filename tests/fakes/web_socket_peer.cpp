// web_socket_peer: the WebSocket server that the transport test talks to. It is a program of its
// own (a Linux one, built on QtWebSockets) so that the same test built for Windows, which has no
// QtWebSockets, can talk to it too; tests/support/with-web-socket-peer runs a test beside it.
//
// It listens on three loopback ports and prints one line, the CA's path last:
//   ws=ws://127.0.0.1:P wss=wss://127.0.0.1:Q silent=127.0.0.1:R ca=/path/to/test-ca.pem
// P and Q are WebSocket servers (Q behind TLS with a certificate from that test CA, for 127.0.0.1
// and localhost); R is a TCP server that accepts and never answers. It serves until its standard
// input ends or it is stopped.
//
// What a WebSocket connection gets depends on its path:
//   /echo                    text and binary messages are sent back as they came
//   /close?code=C&reason=R   a close frame with that code and reason, once open
//   /drop                    the TCP connection ends, without a close frame, at the first message
//   /big?bytes=N             one text message of N bytes ("xxx…"), in frames of 512 KiB;
//                            with &frame=one as a single frame
//   /silent                  nothing at all
// Any other path is closed with 4404. Of the subprotocols a client offers, the first that is one
// of first.test and second.test is chosen; none when none is.

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString certificates = QStringLiteral(WEB_SOCKET_PEER_CERTIFICATES);

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "web_socket_peer: cannot read %s\n", qPrintable(path));
        std::exit(1);
    }
    return file.readAll();
}

void serve(QWebSocket* client) {
    const QUrl url = client->requestUrl();
    const QUrlQuery query(url);
    const QString path = url.path();
    if (path == u"/echo"_s) {
        QObject::connect(client, &QWebSocket::textMessageReceived, client,
                         [client](const QString& text) { client->sendTextMessage(text); });
        QObject::connect(client, &QWebSocket::binaryMessageReceived, client,
                         [client](const QByteArray& data) { client->sendBinaryMessage(data); });
    } else if (path == u"/close"_s) {
        client->close(QWebSocketProtocol::CloseCode(query.queryItemValue(u"code"_s).toInt()),
                      query.queryItemValue(u"reason"_s, QUrl::FullyDecoded));
    } else if (path == u"/drop"_s) {
        QObject::connect(client, &QWebSocket::textMessageReceived, client,
                         [client] { client->abort(); });
        QObject::connect(client, &QWebSocket::binaryMessageReceived, client,
                         [client] { client->abort(); });
    } else if (path == u"/big"_s) {
        const qsizetype bytes = query.queryItemValue(u"bytes"_s).toLongLong();
        if (query.queryItemValue(u"frame"_s) == u"one"_s)
            client->setOutgoingFrameSize(quint64(bytes));
        client->sendTextMessage(QString(bytes, u'x'));
    } else if (path != u"/silent"_s) {
        client->close(QWebSocketProtocol::CloseCode(4404), u"Unknown path"_s);
    }
}

void accept(QWebSocketServer& server) {
    server.setSupportedSubprotocols({u"first.test"_s, u"second.test"_s});
    QObject::connect(&server, &QWebSocketServer::newConnection, &server, [&server] {
        while (QWebSocket* client = server.nextPendingConnection()) {
            client->setParent(&server);
            QObject::connect(client, &QWebSocket::disconnected, client, &QObject::deleteLater);
            serve(client);
        }
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    QWebSocketServer plain(u"web-socket-peer"_s, QWebSocketServer::NonSecureMode);
    QWebSocketServer secure(u"web-socket-peer"_s, QWebSocketServer::SecureMode);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(readFile(certificates + u"/server.pem"_s)));
    tls.setPrivateKey(QSslKey(readFile(certificates + u"/server.key"_s), QSsl::Rsa));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    secure.setSslConfiguration(tls);
    accept(plain);
    accept(secure);

    QTcpServer silent;
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&silent] {
        while (QTcpSocket* socket = silent.nextPendingConnection())
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });

    if (!plain.listen(QHostAddress::LocalHost) || !secure.listen(QHostAddress::LocalHost) ||
        !silent.listen(QHostAddress::LocalHost)) {
        std::fprintf(stderr, "web_socket_peer: cannot listen on loopback\n");
        return 1;
    }

    // Ends with its standard input, so that it does not outlive the runner that started it.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });

    const QString ca = QFileInfo(certificates + u"/test-ca.pem"_s).absoluteFilePath();
    std::printf("ws=ws://127.0.0.1:%u wss=wss://127.0.0.1:%u silent=127.0.0.1:%u ca=%s\n",
                unsigned(plain.serverPort()), unsigned(secure.serverPort()),
                unsigned(silent.serverPort()), qPrintable(ca));
    std::fflush(stdout);
    return app.exec();
}
