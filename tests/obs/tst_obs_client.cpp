/*
 * Drives an ObsClient over real loopback sockets, mostly against a FakeObsServer whose switches
 * and reply handlers decide how far each handshake or request gets. A test configures the server,
 * connects, and awaits the returned task. It then compares three views of the outcome: the result,
 * the signals recorded by an EventLog, and the messages the server received. Results and signals
 * can differ for the same failure, so many tests check both. Where a test must act in the middle
 * of an exchange, it keeps the task, polls the server's state with QTRY_COMPARE, and awaits the
 * task only afterwards.
 */
#include "awaited.h"
#include "common/launch.h"
#include "fake_obs_server.h"
#include "net/web_socket_transport.h"
#include "obs/obs_client.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Records the client's own events as "name code message".
struct EventLog {
    QStringList lines;
    // The lambdas capture this, so lines go to this very object; a copy of the log would receive
    // nothing further. Signals appear in the order they were emitted, which several tests compare
    // exactly.
    explicit EventLog(ObsClient& client) {
        QObject::connect(&client, &ObsClient::identified, [this] { lines << u"Identified"_s; });
        QObject::connect(&client, &ObsClient::connectionError,
                         [this](const ObsError& error) { add(u"ConnectionError"_s, error); });
        QObject::connect(&client, &ObsClient::connectionClosed,
                         [this](const ObsError& error) { add(u"ConnectionClosed"_s, error); });
    }
    // An error without a code is written as 0. The message is filled in last, so a percent sign in
    // it cannot be taken for a placeholder. An empty message leaves a trailing space, which
    // expected strings must include: code 1006 with no text gives "ConnectionClosed 1006 ".
    void add(const QString& name, const ObsError& error) {
        lines << u"%1 %2 %3"_s.arg(name).arg(error.code.value_or(0)).arg(error.message);
    }
};

// Waits for the whole attempt, so on success the client is already identified on return. Tests
// that need to act during the handshake call connect themselves and keep the task.
ObsResult<> connectTo(ObsClient& client, const FakeObsServer& server,
                      const QString& password = {}) {
    return awaited(client.connect(server.url(), password));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot it is named after. A test that makes a call must not be placed
// above the first one, or the ids expected there shift.
class TestObsClient : public QObject {
    Q_OBJECT

private slots:
    // Runs first: the request counter is process-wide and starts at 1.
    void idsStartAtOneAndCountAcrossFailuresAndReconnects() {
        ObsClient client;
        // Refused before anything is sent, yet it uses up id 1. That is why the first id the
        // server sees is 2.
        QCOMPARE(awaited(client.call(u"GetStreamStatus"_s)).error(),
                 (ObsError{std::nullopt, u"Not connected"_s}));

        FakeObsServer server;
        server.handle(u"GetStreamStatus"_s,
                      FakeObsReply::ok(QJsonObject{{u"outputActive"_s, false}}));
        QVERIFY(connectTo(client, server));
        QCOMPARE(awaited(client.call(u"GetStreamStatus"_s)).value(),
                 (QJsonObject{{u"outputActive"_s, false}}));
        awaited(client.disconnect());
        QVERIFY(connectTo(client, server));
        QVERIFY(awaited(client.call(u"GetStreamStatus"_s)));

        // The server's request list spans both connections: "2" came over the first and "3" over
        // the second, so reconnecting does not reset the counter.
        QStringList ids;
        for (const QJsonObject& request : server.requests())
            ids << request.value(u"requestId"_s).toString();
        QCOMPARE(ids, (QStringList{u"2"_s, u"3"_s}));
    }

    void handshake_data() {
        QTest::addColumn<QString>("serverPassword");
        QTest::addColumn<QString>("clientPassword");
        QTest::addColumn<bool>("sendsAuthentication");
        QTest::newRow("no password") << QString() << QString() << false;
        // The server has no password here, so the Identify must carry no authentication even
        // though the caller supplied one.
        QTest::newRow("password ignored without authentication") << QString() << u"pw"_s << false;
        QTest::newRow("password") << u"sécret"_s << u"sécret"_s << true;
    }

    void handshake() {
        QFETCH(QString, serverPassword);
        QFETCH(QString, clientPassword);
        QFETCH(bool, sendsAuthentication);

        FakeObsServer server;
        server.password = serverPassword;
        ObsClient client;
        EventLog events(client);
        QVERIFY(connectTo(client, server, clientPassword));
        QVERIFY(client.isIdentified());
        // Exactly one line: a successful handshake raises Identified once and no error or close
        // beside it.
        QCOMPARE(events.lines, QStringList{u"Identified"_s});
        QCOMPARE(server.offeredSubprotocols, u"obswebsocket.json"_s);

        // The first message a client sends is its Identify, op 1.
        const QJsonObject identify = server.received.first();
        QCOMPARE(identify.value(u"op"_s).toInt(), 1);
        QJsonObject expected{{u"rpcVersion"_s, 1}};
        // The whole object is compared, so without authentication the key must be absent, not
        // merely empty. The expected value comes from the client's own function;
        // authenticationString checks that function against a fixed result.
        if (sendsAuthentication)
            expected.insert(
                u"authentication"_s,
                ObsClient::authentication(clientPassword, server.salt, server.challenge));
        QCOMPARE(identify.value(u"d"_s).toObject(), expected);
    }

    // The length follows from the digest: SHA-256 gives 32 bytes, which Base64 pads to 11 groups
    // of 3 bytes, and 11 times 4 characters is 44.
    void authenticationString() {
        // Base64(SHA-256(Base64(SHA-256(password + salt)) + challenge)), 44 characters.
        const QString auth = ObsClient::authentication(
            u"supersecretpassword"_s, u"lM3MkjlwJWiUj5dS0ybMDgWBctciSHY4B5sXIx3uuxQ="_s,
            u"+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY="_s);
        QCOMPARE(auth, u"1Ct943GAT+6YQUUX47Ia/ncufilbe6+oD6lY+5kaCu4="_s);
    }

    // Both rows end in close code 4009, so the reason text is what tells a wrong password from a
    // missing one.
    void refusedPassword_data() {
        QTest::addColumn<QString>("clientPassword");
        QTest::addColumn<QString>("reason");
        QTest::newRow("wrong") << u"nope"_s << u"Authentication failed."_s;
        QTest::newRow("missing") << QString()
                                 << u"Your payload's data is missing an `authentication` string, "
                                    "however authentication is required."_s;
    }

    void refusedPassword() {
        QFETCH(QString, clientPassword);
        QFETCH(QString, reason);

        FakeObsServer server;
        server.password = u"right"_s;
        ObsClient client;
        EventLog events(client);
        const auto result = connectTo(client, server, clientPassword);
        // The server's close code and reason come back unchanged as the result of connect.
        QCOMPARE(result.error(), (ObsError{4009, reason}));
        QVERIFY(!client.isIdentified());
        // A refusal is reported as a close alone, with neither Identified nor ConnectionError.
        QCOMPARE(events.lines, QStringList{u"ConnectionClosed 4009 "_s + reason});
        // The password must not appear in clear in the authentication member. In the "missing" row
        // it is empty, and every string contains the empty string, so a control character that
        // cannot occur there is searched for instead.
        QVERIFY(!QString::fromUtf8(server.received.first()
                                       .value(u"d"_s)
                                       .toObject()
                                       .value(u"authentication"_s)
                                       .toString()
                                       .toUtf8())
                     .contains(clientPassword.isEmpty() ? u"\x01"_s : clientPassword));
    }

    // The WebSocket upgrade itself succeeds here, but the server names no subprotocol. The client
    // rejects that with its own code -1 and closes the connection.
    void serverWithoutSubprotocol() {
        FakeObsServer server;
        server.setChooseSubprotocol(false);
        ObsClient client;
        EventLog events(client);
        QCOMPARE(connectTo(client, server).error(),
                 (ObsError{-1, u"Server sent no subprotocol"_s}));
        QCOMPARE(events.lines.size(), 1);
        // Only the kind of event is fixed here; the code and text of the close are left open.
        QVERIFY(events.lines.first().startsWith(u"ConnectionClosed"_s));
        QVERIFY(!client.isIdentified());
    }

    void serverWithAnotherSubprotocol() {
        // Qt's server only picks offered protocols, so this one answers the upgrade by hand.
        QTcpServer raw;
        QVERIFY(raw.listen(QHostAddress::LocalHost));
        connect(&raw, &QTcpServer::newConnection, &raw, [&raw] {
            QTcpSocket* peer = raw.nextPendingConnection();
            connect(peer, &QTcpSocket::readyRead, peer, [peer] {
                const QByteArray request = peer->readAll();
                // 19 is the length of "Sec-WebSocket-Key: " including the space, so at points to
                // the first character of the key, and the key runs up to the next line break.
                const int at = request.indexOf("Sec-WebSocket-Key: ") + 19;
                const QByteArray key = request.mid(at, request.indexOf("\r\n", at) - at);
                // The WebSocket standard requires this digest of the client's key. Without a
                // matching value the client would refuse the upgrade for that reason, and the
                // subprotocol would never be tested.
                const QByteArray accept =
                    QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                             QCryptographicHash::Sha1)
                        .toBase64();
                // The client offers obswebsocket.json, so this names a protocol it did not ask
                // for.
                peer->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                            "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                            accept + "\r\nSec-WebSocket-Protocol: obswebsocket.msgpack\r\n\r\n");
            });
        });
        ObsClient client;
        const auto result = awaited(client.connect(u"ws://127.0.0.1:%1"_s.arg(raw.serverPort())));
        QVERIFY(!result);
        QVERIFY(!client.isIdentified());
        // Qt itself may refuse the upgrade (a broken connection) before the client sees it.
        QVERIFY2(result.error() == (ObsError{-1, u"Server sent an invalid subprotocol"_s}) ||
                     result.error().code == 1006,
                 qPrintable(result.error().message));
    }

    void nothingListening() {
        quint16 port;
        {
            // The server lives just long enough to be given a free port. Once the block ends
            // nothing listens there, so the connection is refused.
            FakeObsServer gone;
            port = gone.port();
        }
        ObsClient client;
        EventLog events(client);
        const auto result = awaited(client.connect(u"ws://127.0.0.1:%1"_s.arg(port)));
        // The result carries the close, 1006 with no text, and not the -1 of the ConnectionError
        // that is raised before it.
        QCOMPARE(result.error(), (ObsError{1006, QString()}));
        QCOMPARE(events.lines,
                 (QStringList{u"ConnectionError -1 "_s, u"ConnectionClosed 1006 "_s}));
    }

    void requestsAndResponses() {
        FakeObsServer server;
        // Three kinds of prepared answer: success without data, a refusal with only a code, and a
        // refusal with a comment. "Nope" is left without a handler on purpose.
        server.handle(u"SetCurrentProgramScene"_s, FakeObsReply::ok());
        server.handle(u"StartStream"_s, FakeObsReply::refuse(500));
        server.handle(u"GetInputSettings"_s,
                      FakeObsReply::refuse(600, u"No source was found by the name of `x`."_s));
        ObsClient client;
        QVERIFY(connectTo(client, server));

        const QJsonObject data{{u"sceneName"_s, u"Main"_s}};
        // A success that carries no response data yields an empty object, not an error.
        QCOMPARE(awaited(client.call(u"SetCurrentProgramScene"_s, data)).value(), QJsonObject());
        QCOMPARE(awaited(client.call(u"StartStream"_s)).error(), (ObsError{500, QString()}));
        QCOMPARE(awaited(client.call(u"GetInputSettings"_s, QJsonObject())).error(),
                 (ObsError{600, u"No source was found by the name of `x`."_s}));
        // The fake server answers a request type it has no handler for with 204.
        QCOMPARE(awaited(client.call(u"Nope"_s)).error().code, 204);

        // Each call was awaited before the next began, so the indexes follow the order of the
        // calls. Leaving out the data omits requestData, while passing an empty object still sends
        // the member.
        const QList<QJsonObject> requests = server.requests();
        QCOMPARE(requests[0].value(u"requestData"_s).toObject(), data);
        QVERIFY(!requests[1].contains(u"requestData"_s));
        QVERIFY(requests[2].contains(u"requestData"_s));
    }

    void requestsOfALoadingObsAreSentAgain() {
        // OBS 30 takes connections before it has finished loading and refuses requests till then.
        const FakeObsReply notReady =
            FakeObsReply::refuse(207, u"OBS is not ready to perform the request."_s);
        FakeObsServer server;
        // One call leads to three requests: the counter is 2, then 1, for the two refusals, and 0
        // for the request that succeeds. The caller sees only the final success.
        int refusals = 2;
        server.handle(u"GetSceneList"_s, [&](const QJsonObject&) {
            return refusals-- > 0 ? notReady : FakeObsReply::ok(QJsonObject{{u"n"_s, 1}});
        });
        server.handle(u"GetStreamStatus"_s, notReady);
        ObsClient client;
        QVERIFY(connectTo(client, server));

        QCOMPARE(awaited(client.call(u"GetSceneList"_s)).value(), (QJsonObject{{u"n"_s, 1}}));
        QCOMPARE(server.requests().size(), 3);

        // Asking again ends with the connection.
        auto status = client.call(u"GetStreamStatus"_s);
        // Three requests came from GetSceneList, so the fourth shows that GetStreamStatus was sent
        // at least once. Its handler refuses every time, so the call can end only with the
        // connection.
        QTRY_COMPARE(server.requests().size(), 4);
        server.closeClients(1001, u"Server stopping."_s);
        // The error has no code, as for a call made without a connection. A call whose response is
        // still outstanding at the close gets the close code instead, as
        // pendingCallsEndWhenTheConnectionCloses shows.
        QCOMPARE(awaited(std::move(status)).error(), (ObsError{std::nullopt, u"Not connected"_s}));
    }

    // Two calls of the same type differ only in their ids, so each result must be matched by
    // requestId and not by type or order of arrival.
    void responsesInReverseOrder() {
        FakeObsServer server;
        FakeObsReply hold;
        hold.hold = true;
        server.handle(u"GetSceneList"_s, hold);
        ObsClient client;
        QVERIFY(connectTo(client, server));

        auto first = client.call(u"GetSceneList"_s);
        auto second = client.call(u"GetSceneList"_s);
        // A held request is not answered; its id is kept until respond is called. Both must have
        // arrived before the ids are read, and they are listed in the order the calls were made.
        QTRY_COMPARE(server.heldRequestIds.size(), 2);
        const QString firstId = server.heldRequestIds[0];
        const QString secondId = server.heldRequestIds[1];
        server.respond(secondId, FakeObsReply::ok(QJsonObject{{u"n"_s, 2}}));
        server.respond(firstId, FakeObsReply::ok(QJsonObject{{u"n"_s, 1}}));
        QCOMPARE(awaited(std::move(first)).value(), (QJsonObject{{u"n"_s, 1}}));
        QCOMPARE(awaited(std::move(second)).value(), (QJsonObject{{u"n"_s, 2}}));
    }

    void callDuringHandshakeIsNotSent() {
        FakeObsServer server;
        // Leaves the client between sending Identify and being identified, a state in which the
        // socket is open but calls are not yet allowed.
        server.answerIdentify = false;
        ObsClient client;
        auto connecting = client.connect(server.url());
        QTRY_COMPARE(server.received.size(), 1); // the Identify
        // The message differs from "Not connected", so a caller can tell an unfinished handshake
        // from a missing connection.
        QCOMPARE(awaited(client.call(u"GetStreamStatus"_s)).error(),
                 (ObsError{std::nullopt, u"Socket not identified"_s}));
        server.closeClients(4000, u"bye"_s);
        QCOMPARE(awaited(std::move(connecting)).error(), (ObsError{4000, u"bye"_s}));
        // Still just the Identify: the refused call was neither sent nor queued for later.
        QCOMPARE(server.received.size(), 1);
    }

    // A peer that accepts and then stays silent is dropped after the handshake limit, as a
    // connection that could not be made.
    void silentPeers_data() {
        QTest::addColumn<QString>("silence");
        QTest::newRow("no WebSocket answer") << u"tcp"_s;
        QTest::newRow("no Hello") << u"hello"_s;
        QTest::newRow("no Identified") << u"identified"_s;
    }

    void silentPeers() {
        QFETCH(QString, silence);
        QTcpServer tcp;
        QList<QTcpSocket*> accepted;
        // Created for the "tcp" row too, because the last step of every row connects to it.
        FakeObsServer server;
        QString url = server.url();
        if (silence == u"tcp"_s) {
            QVERIFY(tcp.listen(QHostAddress::LocalHost));
            QObject::connect(&tcp, &QTcpServer::newConnection, &tcp,
                             [&] { accepted << tcp.nextPendingConnection(); });
            url = u"ws://127.0.0.1:%1"_s.arg(tcp.serverPort());
        }
        // The switches stop the handshake at different points. In the "tcp" row both stay true,
        // since the first attempt goes to the bare TCP server.
        server.answerHello = silence != u"hello"_s;
        server.answerIdentify = silence != u"identified"_s;

        // The argument is the handshake limit, kept short because each row has to wait it out
        // once.
        ObsClient client(std::chrono::milliseconds(300));
        EventLog events(client);
        const auto connected = awaited(client.connect(url));
        QCOMPARE(connected.error(), (ObsError{1006, QString()}));
        // Only the last line is compared, as a ConnectionError may come before it.
        QCOMPARE(events.lines.last(), u"ConnectionClosed 1006 "_s);
        QVERIFY(!client.isIdentified());
        // Shows that the peer did accept the connection, so the failure came from its silence and
        // not from a refused connection.
        QCOMPARE(silence == u"tcp"_s ? accepted.size() : server.connections, 1);

        // The next attempt starts afresh.
        server.answerHello = server.answerIdentify = true;
        QVERIFY(connectTo(client, server));
    }

    // An OBS that misbehaves once identified: a message beyond the size limit closes the
    // connection (pending calls fail with the close); a binary frame is ignored.
    void oversizedMessageClosesTheConnection() {
        FakeObsServer server;
        FakeObsReply hold;
        hold.hold = true;
        server.handle(u"GetStreamStatus"_s, hold);
        ObsClient client;
        EventLog events(client);
        QVERIFY(connectTo(client, server));
        auto pending = client.call(u"GetStreamStatus"_s);
        QTRY_COMPARE(server.heldRequestIds.size(), 1);
        // Each character takes one byte in UTF-8, so the message is 20,971,520 bytes, beyond what
        // the client accepts.
        server.sendText(QString(20 * 1024 * 1024, u'x'));
        const auto failed = awaited(std::move(pending));
        QVERIFY(!failed);
        QCOMPARE(failed.error().code, std::optional(1009)); // message too big
        QVERIFY(!client.isIdentified());
        QVERIFY(events.lines.last().startsWith(u"ConnectionClosed 1009"_s));
        // The close tells it all: no ConnectionError besides.
        QCOMPARE(events.lines.size(), 2);
    }

    void binaryFramesAreIgnored() {
        FakeObsServer server;
        server.handle(u"GetStreamStatus"_s, FakeObsReply::ok());
        ObsClient client;
        QVERIFY(connectTo(client, server));
        // As a text message this would be a well-formed event. It is sent ahead of the response on
        // the same connection, so the successful call shows that the client got past it.
        server.sendBinary("{\"op\":5,\"d\":{\"eventType\":\"ExitStarted\"}}");
        QVERIFY(awaited(client.call(u"GetStreamStatus"_s)));
        QVERIFY(client.isIdentified());
    }

    // A Hello without its members still gets an Identify with the caller's rpcVersion.
    void helloWithoutItsFields() {
        FakeObsServer server;
        // Holds back the server's own Hello so that the bare one below takes its place. The server
        // must have the connection before sendText can reach the client, hence the wait.
        server.answerHello = false;
        ObsClient client(std::chrono::milliseconds(2000));
        auto connecting = client.connect(server.url());
        QTRY_COMPARE(server.connections, 1);
        server.sendText(u"{\"op\":0,\"d\":{}}"_s);
        QVERIFY(awaited(std::move(connecting)));
        // With no authentication data in the Hello, the Identify carries the version alone.
        QCOMPARE(server.received.first().value(u"d"_s).toObject(),
                 (QJsonObject{{u"rpcVersion"_s, 1}}));
    }

    void garbageIsIgnored() {
        FakeObsServer server;
        server.handle(u"GetStreamStatus"_s, FakeObsReply::ok());
        ObsClient client;
        EventLog events(client);
        QVERIFY(connectTo(client, server));
        // In turn: not JSON, not an object, no d, no op, an unknown op, an op of the wrong type, a
        // response to an id nobody waits for, a second Hello, and an event without a listener.
        for (const QString& text : {u"not json"_s, u"[1,2]"_s, u"{\"op\":5}"_s, u"{\"d\":{}}"_s,
                                    u"{\"op\":42,\"d\":{}}"_s, u"{\"op\":\"5\",\"d\":{}}"_s,
                                    u"{\"op\":7,\"d\":{\"requestId\":\"999999\"}}"_s,
                                    u"{\"op\":0,\"d\":{\"rpcVersion\":1}}"_s,
                                    u"{\"op\":5,\"d\":{\"eventType\":\"NobodyListens\"}}"_s})
            server.sendText(text);
        // Messages keep their order on a connection, so when this response arrives the client has
        // already handled all the texts above.
        QVERIFY(awaited(client.call(u"GetStreamStatus"_s)));
        QVERIFY(client.isIdentified());
        QCOMPARE(events.lines, QStringList{u"Identified"_s});
    }

    void events() {
        FakeObsServer server;
        ObsClient client;
        QVERIFY(connectTo(client, server));
        QList<QJsonObject> seen;
        // The signal fires for events of any type, so each listener filters by name. The
        // connection handle is kept so that this one listener can be removed later.
        const auto first = QObject::connect(&client, &ObsClient::eventReceived,
                                            [&](const QString& type, const QJsonObject& data) {
                                                if (type == u"StreamStateChanged"_s)
                                                    seen << data;
                                            });
        int second = 0;
        // Takes only the first argument; Qt lets a receiver leave out trailing ones.
        QObject::connect(&client, &ObsClient::eventReceived,
                         [&](const QString& type) { second += type == u"StreamStateChanged"_s; });

        server.sendEvent(u"StreamStateChanged"_s, QJsonObject{{u"outputActive"_s, true}});
        server.sendEvent(u"InputCreated"_s);
        QTRY_COMPARE(seen.size(), 1);
        QCOMPARE(seen[0].value(u"outputActive"_s).toBool(), true);

        // The class name is needed because this class has a test slot called disconnect, which
        // hides the inherited functions.
        QObject::disconnect(first);
        server.sendEvent(u"StreamStateChanged"_s);
        // Receivers run in the order they were connected, so once the second has counted two, the
        // first would already have seen the event had it still been connected.
        QTRY_COMPARE(second, 2);
        QCOMPARE(seen.size(), 1);
    }

    void pendingCallsEndWhenTheConnectionCloses_data() {
        QTest::addColumn<bool>("withCloseFrame");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason");
        QTest::newRow("close frame") << true << 4011 << u"OBS is shutting down."_s;
        // 1006 is the code WebSocket sets aside for a connection that ended without a close frame,
        // so there is no reason text either.
        QTest::newRow("connection dropped") << false << 1006 << QString();
    }

    void pendingCallsEndWhenTheConnectionCloses() {
        QFETCH(bool, withCloseFrame);
        QFETCH(int, code);
        QFETCH(QString, reason);

        FakeObsServer server;
        FakeObsReply hold;
        hold.hold = true;
        server.handle(u"StartStream"_s, hold);
        ObsClient client;
        EventLog events(client);
        QVERIFY(connectTo(client, server));
        auto pending = client.call(u"StartStream"_s);
        QTRY_COMPARE(server.heldRequestIds.size(), 1);
        withCloseFrame ? server.closeClients(code, reason) : server.dropClients();

        // A call awaiting its response fails with the code and reason of the close itself. Later
        // calls get the plain "Not connected" checked at the end.
        QCOMPARE(awaited(std::move(pending)).error(), (ObsError{code, reason}));
        QVERIFY(!client.isIdentified());
        QCOMPARE(events.lines.last(), u"ConnectionClosed %1 %2"_s.arg(code).arg(reason));
        QCOMPARE(awaited(client.call(u"StartStream"_s)).error().message, u"Not connected"_s);
    }

    void disconnect() {
        ObsClient client;
        EventLog events(client);
        // Disconnecting with no connection still completes, and raises no event.
        awaited(client.disconnect());
        QVERIFY(events.lines.isEmpty());

        FakeObsServer server;
        QVERIFY(connectTo(client, server));
        awaited(client.disconnect());
        QVERIFY(!client.isIdentified());
        // 1000 is the normal closure code. The event has already been raised when the awaited
        // disconnect returns.
        QCOMPARE(events.lines, (QStringList{u"Identified"_s, u"ConnectionClosed 1000 "_s}));
    }

    void connectReplacesAnEarlierConnection() {
        FakeObsServer server;
        ObsClient client;
        EventLog events(client);
        QVERIFY(connectTo(client, server));
        QVERIFY(connectTo(client, server));
        QVERIFY(client.isIdentified());
        // The old connection is closed, and reported as such, before the new one is identified.
        QCOMPARE(events.lines,
                 (QStringList{u"Identified"_s, u"ConnectionClosed 1000 "_s, u"Identified"_s}));
        QCOMPARE(server.connections, 2);
    }

    // Connects started while earlier ones are still under way: each earlier one fails as
    // replaced, the last one connects, and no socket is left behind.
    void connectsWhileConnecting_data() {
        QTest::addColumn<int>("attempts");
        QTest::newRow("two") << 2;
        QTest::newRow("three") << 3;
    }

    void connectsWhileConnecting() {
        QFETCH(int, attempts);
        FakeObsServer server;
        server.answerHello = false; // the first attempt waits for Hello
        ObsClient client;
        QList<ObsResult<>> results;
        for (int i = 0; i < attempts; ++i) {
            if (i == attempts - 1)
                server.answerHello = true;
            // Results are added as attempts finish, so the checks below also require the replaced
            // attempts to finish before the successful one, in the order they were started.
            launch(&client, client.connect(server.url()),
                   [&](const ObsResult<>& result) { results << result; });
            // Only the first attempt is given time to reach the server. With three, the second is
            // replaced right after it starts, so replacement is tested both in mid-handshake and
            // at the very beginning.
            if (i == 0)
                QTRY_COMPARE(server.connections, 1);
        }
        QTRY_COMPARE(results.size(), attempts);
        for (int i = 0; i < attempts - 1; ++i)
            QCOMPARE(results[i].error().message, u"Replaced by a newer connection attempt"_s);
        QVERIFY(results.last());
        QVERIFY(client.isIdentified());
        // The transports are children of the client. Replaced ones may be removed a little later,
        // so the count is polled until one remains.
        QTRY_COMPARE(client.findChildren<WebSocketTransport*>().size(), 1);
        QCOMPARE(server.identifiedCount, 1);
    }

    void listenerMayReconnectFromConnectionClosed() {
        FakeObsServer server;
        ObsClient client;
        // Keeps the task beyond the slot that starts it, so the test can await it. It also marks
        // that a reconnect was made, so a later close does not start another.
        std::optional<QCoro::Task<ObsResult<>>> again;
        QObject::connect(&client, &ObsClient::connectionClosed, [&] {
            if (!again)
                again.emplace(client.connect(server.url()));
        });
        QVERIFY(connectTo(client, server));
        // Forces the close from the server's side, so the new connect is called while the client
        // is still announcing the end of the old connection.
        server.dropClients();
        QTRY_VERIFY(again.has_value());
        QVERIFY(awaited(std::move(*again)));
        QVERIFY(client.isIdentified());
    }
};

// Runs the tests with an event loop but no GUI, which is all that sockets and signals need. The
// moc output is included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestObsClient)
#include "tst_obs_client.moc"
