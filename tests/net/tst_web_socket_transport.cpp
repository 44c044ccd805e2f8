// The WebSocket transport of the platform it is built for, against the fake peer that
// tests/support/with-web-socket-peer starts beside it (tests/fakes/web_socket_peer.cpp). It uses
// no QtWebSockets itself, so that the Windows build runs it too (under Wine, against the same
// Linux peer).

#include "net/web_socket_transport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// ms: Wine and a loaded machine are slow; nothing here is timed but the connect limit's rows.
constexpr int generous = 60000;

// Everything a transport tells, in order: "opened", "text <message>", "binary <size> bytes",
// "error", "closed <code> <reason>". A signal that comes from inside one of the transport's own
// calls is recorded with "re-entered: " before it; calls go through call() for that.
class Recorder {
public:
    // These connections have no receiver object, so they end with the transport and not with the
    // recorder. Qt runs slots in the order they were connected.
    explicit Recorder(WebSocketTransport& transport) : m_transport(transport) {
        QObject::connect(&transport, &WebSocketTransport::opened, [this] { add(u"opened"_s); });
        QObject::connect(&transport, &WebSocketTransport::textReceived,
                         [this](const QString& text) {
                             // The full text goes into texts, while the event line holds it up to
                             // 64 characters. The 16 MB row thus shows as "text of 16777216
                             // characters", which keeps describe() readable.
                             texts << text;
                             add(text.size() <= 64 ? u"text "_s + text
                                                   : u"text of %1 characters"_s.arg(text.size()));
                         });
        QObject::connect(&transport, &WebSocketTransport::binaryReceived,
                         [this](const QByteArray& data) {
                             binaries << data;
                             add(u"binary %1 bytes"_s.arg(data.size()));
                         });
        QObject::connect(&transport, &WebSocketTransport::errorOccurred,
                         [this](const QString& message) {
                             errors << message;
                             add(u"error"_s);
                         });
        QObject::connect(&transport, &WebSocketTransport::closed,
                         [this](const WebSocketClose& close) {
                             ++closes;
                             // An empty reason leaves the space after the code: a plain close is
                             // "closed 1000 ", and expected lines have to carry that trailing
                             // space.
                             add(u"closed %1 %2"_s.arg(close.code).arg(close.reason));
                         });
    }

    // Runs one step on the transport with m_depth raised, so a signal emitted before the step
    // returns gets its prefix from add(). Such a line equals no expected one, so a transport that
    // answers synchronously fails the comparison. Signals delivered later by the event loop find
    // the depth back at 0.
    template <typename Call> void call(Call&& call) {
        ++m_depth;
        call(m_transport);
        --m_depth;
    }

    bool has(const QString& event) const { return events.contains(event); }
    QString describe() const {
        return events.join(u" | "_s) + u"; errors: "_s + errors.join(u" | "_s);
    }

    QStringList events;
    QStringList texts;
    QList<QByteArray> binaries;
    QStringList errors;
    int closes = 0;

private:
    void add(const QString& event) { events << (m_depth > 0 ? u"re-entered: "_s + event : event); }

    WebSocketTransport& m_transport;
    int m_depth = 0;
};

// Whatever is still queued is handed on, so that a signal too many would be seen.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// "closed 1009 *" stands for a close with code 1009 and any reason.
bool matches(const QStringList& events, const QStringList& expected) {
    // The lengths have to agree first: this catches missing and surplus events, and it keeps
    // expected[i] within range below.
    if (events.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const QString& wanted = expected[i];
        // chopped(1) takes off just the star, so "closed 1009 *" asks for the prefix "closed 1009
        // " with its space. An empty reason matches too, a code such as 10090 does not.
        if (wanted.endsWith(u" *"_s) ? !events[i].startsWith(wanted.chopped(1))
                                     : events[i] != wanted)
            return false;
    }
    return true;
}

} // namespace

// Each test makes a transport of its own and records it. In the data rows, target chooses the
// address through url() and the trust settings through optionsFor(); in endings(), path also
// chooses how the peer behaves.
class TestWebSocketTransport : public QObject {
    Q_OBJECT

    QString m_ws;
    QString m_wss;
    QString m_silent;
    QList<QSslCertificate> m_testCa;

    // Turns a row's target into an address. A target that none of the branches knows, such as
    // "refused", falls through to a port that has just been given up, so a misspelt target shows
    // up as a refused connection.
    QUrl url(const QString& target, const QString& path) const {
        if (target == u"ws"_s)
            return QUrl(m_ws + path);
        if (target.startsWith(u"wss"_s))
            return QUrl(m_wss + path);
        if (target == u"silent"_s)
            return QUrl(u"ws://"_s + m_silent + path);
        if (target == u"http"_s)
            return QUrl(u"http://"_s + QUrl(m_ws).authority() + path);
        // A port nothing listens on any more.
        QTcpServer gone;
        // With no port given, the system picks a free one. It has to be read before close(),
        // because a closed server reports port 0.
        [[maybe_unused]] const bool listening = gone.listen(QHostAddress::LocalHost);
        const quint16 port = gone.serverPort();
        gone.close();
        return QUrl(u"ws://127.0.0.1:%1%2"_s.arg(port).arg(path));
    }

    WebSocketOptions optionsFor(const QString& target) const {
        WebSocketOptions options;
        // Only the rows about the connect limit wait for it.
        options.connectLimit = std::chrono::milliseconds(generous);
        // An exact comparison, unlike the prefix test in url(): "wss untrusted" reaches the same
        // server but gets no extra authority, so its TLS handshake has to fail.
        if (target == u"wss"_s)
            options.extraAuthorities = m_testCa;
        return options;
    }

private slots:
    // When a check fails in here, Qt Test runs none of the test functions, so they may rely on the
    // addresses and the certificate being there.
    void initTestCase() {
        m_ws = qEnvironmentVariable("ONDRAKE_TEST_WS_URL");
        m_wss = qEnvironmentVariable("ONDRAKE_TEST_WSS_URL");
        m_silent = qEnvironmentVariable("ONDRAKE_TEST_SILENT");
        const QString ca = qEnvironmentVariable("ONDRAKE_TEST_CA");
        QVERIFY2(!m_ws.isEmpty() && !m_wss.isEmpty() && !m_silent.isEmpty() && !ca.isEmpty(),
                 "run through tests/support/with-web-socket-peer, which starts the fake peer");
        // Under Wine a Unix path opens as it is when the current drive is Z:, and through Z:
        // otherwise.
        for (const QString& path : {ca, u"Z:"_s + ca}) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                m_testCa = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
                break;
            }
        }
        // Exactly one certificate: the list is empty when neither path opened or when the file
        // holds no PEM certificate.
        QVERIFY2(m_testCa.size() == 1, qPrintable(u"cannot read the test CA at "_s + ca));
    }

    // The server chooses the first offered subprotocol it knows (first.test, second.test).
    void handshake_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("chosen");
        // An empty chosen means that the connection opens without an agreed subprotocol; it does
        // not stand for a failed handshake.
        QTest::newRow("none offered") << u"ws"_s << QStringList() << QString();
        QTest::newRow("the first offered")
            << u"ws"_s << QStringList{u"second.test"_s, u"first.test"_s} << u"second.test"_s;
        QTest::newRow("an unknown one passed over")
            << u"ws"_s << QStringList{u"unknown.test"_s, u"first.test"_s} << u"first.test"_s;
        QTest::newRow("none known") << u"ws"_s << QStringList{u"unknown.test"_s} << QString();
        QTest::newRow("wss trusting the test CA")
            << u"wss"_s << QStringList{u"first.test"_s} << u"first.test"_s;
    }

    void handshake() {
        QFETCH(QString, target);
        QFETCH(QStringList, offered);
        QFETCH(QString, chosen);

        const auto transport = WebSocketTransport::create();
        Recorder recorder(*transport);
        WebSocketOptions options = optionsFor(target);
        options.subprotocols = offered;
        recorder.call([&](auto& t) { t.open(url(target, u"/echo"_s), options); });
        QVERIFY(!transport->isOpen());
        // A close ends the wait as well, so a failed handshake is reported by the next comparison
        // instead of using up the whole timeout.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.has(u"opened"_s) || recorder.closes > 0, generous);
        QCOMPARE(recorder.events, QStringList{u"opened"_s});
        QVERIFY(transport->isOpen());
        QCOMPARE(transport->subprotocol(), chosen);

        recorder.call([](auto& t) { t.close(1000, {}); });
        QVERIFY(!transport->isOpen());
        QTRY_COMPARE_WITH_TIMEOUT(recorder.closes, 1, generous);
        settle();
        QCOMPARE(recorder.events, (QStringList{u"opened"_s, u"closed 1000 "_s}));
    }

    // The peer sends back what it gets, of the same kind; messages keep their order.
    void messagesBothWays_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("binary");
        QTest::addColumn<QByteArray>("payload");
        // All 256 values, among them 0 and bytes that are not valid UTF-8, so a payload cut at a
        // zero or passed through text would come back different.
        QByteArray everyByte;
        for (int i = 0; i < 256; ++i)
            everyByte.append(char(i));
        QTest::newRow("text") << u"ws"_s << false << "hello"_ba;
        QTest::newRow("text beyond ASCII") << u"ws"_s << false << u"grüße ✓ 🎥"_s.toUtf8();
        QTest::newRow("empty text") << u"ws"_s << false << QByteArray();
        QTest::newRow("binary, every byte") << u"ws"_s << true << everyByte;
        QTest::newRow("empty binary") << u"ws"_s << true << QByteArray();
        // 16 * 1024 * 1024 is 16777216 characters, and 'y' takes one byte in UTF-8, so the message
        // meets the limit exactly. The row depends on optionsFor() leaving the default limit as it
        // is.
        QTest::newRow("16 MB of text, the whole default limit")
            << u"ws"_s << false << QByteArray(16 * 1024 * 1024, 'y');
        QTest::newRow("text over wss") << u"wss"_s << false << "hello"_ba;
        QTest::newRow("binary over wss") << u"wss"_s << true << everyByte;
    }

    void messagesBothWays() {
        QFETCH(QString, target);
        QFETCH(bool, binary);
        QFETCH(QByteArray, payload);

        const auto transport = WebSocketTransport::create();
        Recorder recorder(*transport);
        recorder.call([&](auto& t) { t.open(url(target, u"/echo"_s), optionsFor(target)); });
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.events.isEmpty(), generous);
        QCOMPARE(recorder.events, QStringList{u"opened"_s});

        // "after" is a marker: as order is kept, its echo means that the payload's echo must
        // already be there. A lost payload is thus noticed without a timeout of its own.
        recorder.call([&](auto& t) {
            if (binary)
                t.sendBinary(payload);
            else
                t.sendText(QString::fromUtf8(payload));
            t.sendText(u"after"_s);
        });
        QTRY_VERIFY_WITH_TIMEOUT(recorder.texts.contains(u"after"_s), generous);
        if (binary) {
            QCOMPARE(recorder.binaries, QList<QByteArray>{payload});
            QCOMPARE(recorder.texts, QStringList{u"after"_s});
        } else {
            QCOMPARE(recorder.texts, (QStringList{QString::fromUtf8(payload), u"after"_s}));
            QVERIFY(recorder.binaries.isEmpty());
        }
        QCOMPARE(recorder.events.size(), 3); // opened, the message, "after"
        QVERIFY(recorder.errors.isEmpty());
        QVERIFY(transport->isOpen());
    }

    // Messages offered while the connection is not open go nowhere.
    void sendingBeforeOpenIsIgnored() {
        const auto transport = WebSocketTransport::create();
        Recorder recorder(*transport);
        recorder.call([&](auto& t) {
            t.sendText(u"before open()"_s);
            t.open(url(u"ws"_s, u"/echo"_s), optionsFor(u"ws"_s));
            t.sendText(u"before opened()"_s);
            t.sendBinary("before opened()"_ba);
        });
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.events.isEmpty(), generous);
        // If one of the three early messages had been queued, its echo would arrive before this
        // one and show up in the lists below.
        recorder.call([](auto& t) { t.sendText(u"open"_s); });
        QTRY_COMPARE_WITH_TIMEOUT(recorder.texts, QStringList{u"open"_s}, generous);
        QCOMPARE(recorder.events, (QStringList{u"opened"_s, u"text open"_s}));
    }

    // Every way a connection ends: what is told, in order, and the close's code and reason.
    // Abnormal endings are 1006 with no reason. A message above the limit ends with 1009, as Qt
    // closes it (its reason is the implementation's own).
    void endings_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("connectLimitMs");
        QTest::addColumn<QString>("action"); // what the client does once open
        QTest::addColumn<QStringList>("expected");

        const QString opened = u"opened"_s;
        const QString error = u"error"_s;
        const QString abnormal = u"closed 1006 "_s;
        const int usual = generous;
        QTest::newRow("peer closes with 1000")
            << u"ws"_s << u"/close?code=1000"_s << usual << QString()
            << QStringList{opened, u"closed 1000 "_s};
        QTest::newRow("peer closes with 4009 and a reason")
            << u"ws"_s << u"/close?code=4009&reason=Authentication%20failed."_s << usual
            << QString() << QStringList{opened, u"closed 4009 Authentication failed."_s};
        QTest::newRow("peer closes over wss")
            << u"wss"_s << u"/close?code=4011&reason=Bye"_s << usual << QString()
            << QStringList{opened, u"closed 4011 Bye"_s};
        // The client has to speak first here: the "send" action sends "hang up", and the
        // connection ends without a close frame, hence the error and 1006.
        QTest::newRow("peer drops the connection")
            << u"ws"_s << u"/drop"_s << usual << u"send"_s << QStringList{opened, error, abnormal};
        QTest::newRow("client closes with 1000")
            << u"ws"_s << u"/echo"_s << usual << u"close 1000"_s
            << QStringList{opened, u"closed 1000 "_s};
        QTest::newRow("client closes with a code and reason")
            << u"ws"_s << u"/echo"_s << usual << u"close 4001 Going away."_s
            << QStringList{opened, u"closed 4001 Going away."_s};
        QTest::newRow("client aborts")
            << u"ws"_s << u"/echo"_s << usual << u"abort"_s << QStringList{opened, abnormal};
        // The code 1000 given to close() is not reported back: without an upgrade there is no
        // closing handshake, so the end is 1006. It is the client's own wish, so no error goes
        // before it.
        QTest::newRow("client closes before the upgrade")
            << u"ws"_s << u"/echo"_s << usual << u"close at once"_s << QStringList{abnormal};
        QTest::newRow("client aborts before the upgrade")
            << u"ws"_s << u"/echo"_s << usual << u"abort at once"_s << QStringList{abnormal};
        // 20971520 is 20 * 1024 * 1024, above the limit of 16777216. The connection opens first,
        // and the error comes before the close.
        QTest::newRow("20 MB message over the 16 MB limit")
            << u"ws"_s << u"/big?bytes=20971520"_s << usual << QString()
            << QStringList{opened, error, u"closed 1009 *"_s};
        QTest::newRow("20 MB frame over the 16 MB limit")
            << u"ws"_s << u"/big?bytes=20971520&frame=one"_s << usual << QString()
            << QStringList{opened, error, u"closed 1009 *"_s};
        QTest::newRow("silent peer, no upgrade within the connect limit")
            << u"silent"_s << u"/echo"_s << 500 << QString() << QStringList{error, abnormal};
        QTest::newRow("not a WebSocket address")
            << u"http"_s << u"/echo"_s << usual << QString() << QStringList{error, abnormal};
        QTest::newRow("refused port")
            << u"refused"_s << u"/echo"_s << usual << QString() << QStringList{error, abnormal};
        QTest::newRow("wss without the test CA") << u"wss untrusted"_s << u"/echo"_s << usual
                                                 << QString() << QStringList{error, abnormal};
    }

    void endings() {
        QFETCH(QString, target);
        QFETCH(QString, path);
        QFETCH(int, connectLimitMs);
        QFETCH(QString, action);
        QFETCH(QStringList, expected);

        const auto transport = WebSocketTransport::create();
        Recorder recorder(*transport);
        WebSocketOptions options = optionsFor(target);
        options.connectLimit = std::chrono::milliseconds(connectLimitMs);
        recorder.call([&](auto& t) {
            // open() and the early close() or abort() share one call(), so the event loop cannot
            // run between them, and a closed signal sent straight from either would be marked as
            // re-entered.
            t.open(url(target, path), options);
            if (action == u"close at once"_s)
                t.close(1000, {});
            else if (action == u"abort at once"_s)
                t.abort();
        });

        if (expected.first() == u"opened"_s) {
            QTRY_VERIFY_WITH_TIMEOUT(!recorder.events.isEmpty(), generous);
            // Only the first event is checked, because a peer that closes by itself may have got
            // further by now.
            QVERIFY2(recorder.events.first() == u"opened"_s, qPrintable(recorder.describe()));
            recorder.call([&](auto& t) {
                if (action == u"send"_s) {
                    t.sendText(u"hang up"_s);
                } else if (action == u"abort"_s) {
                    t.abort();
                } else if (action.startsWith(u"close"_s)) {
                    // "close 4001 Going away." becomes the code 4001 and the reason "Going away.",
                    // joined again from the words after the code; "close 1000" gives an empty
                    // reason. "close at once" would match this branch too, but its row does not
                    // expect "opened" and so never gets here.
                    const QStringList words = action.split(u' ');
                    t.close(words[1].toInt(), words.mid(2).join(u' '));
                }
            });
        }
        // Surplus events end the wait too, so a transport that keeps talking without closing fails
        // at once.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.closes > 0 || recorder.events.size() > expected.size(),
                                 generous);
        settle();
        QVERIFY2(matches(recorder.events, expected), qPrintable(recorder.describe()));
        QVERIFY(!transport->isOpen());
        QCOMPARE(recorder.errors.size(), expected.count(u"error"_s));
        for (const QString& message : std::as_const(recorder.errors))
            QVERIFY(!message.isEmpty());
    }

    // The connect limit ends with the upgrade: an open connection may stay quiet for longer.
    void connectLimitEndsWithTheUpgrade() {
        const auto transport = WebSocketTransport::create();
        Recorder recorder(*transport);
        WebSocketOptions options;
        options.connectLimit = 3000ms;
        QElapsedTimer since;
        since.start();
        recorder.call([&](auto& t) { t.open(url(u"ws"_s, u"/silent"_s), options); });
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.events.isEmpty(), generous);
        QCOMPARE(recorder.events, QStringList{u"opened"_s});
        // Waits for what is left of 3500 ms, which is 500 ms past the limit: after an upgrade that
        // took 200 ms, another 3300 ms. When more time has gone by, the difference is negative and
        // max() makes it 0.
        QTest::qWait(int(std::max<qint64>(0, 3500 - since.elapsed())));
        QCOMPARE(recorder.events, QStringList{u"opened"_s});
        QVERIFY(transport->isOpen());
    }

    // The owner may call the transport, and let it go, from inside its signals.
    void callsFromInsideItsSignals() {
        auto transport = WebSocketTransport::create();
        Recorder recorder(*transport);
        connect(transport.get(), &WebSocketTransport::opened, transport.get(),
                [t = transport.get()] { t->sendText(u"one"_s); });
        connect(transport.get(), &WebSocketTransport::textReceived, transport.get(),
                [t = transport.get()] { t->close(4000, u"done"_s); });
        bool gone = false;
        // Connected after the recorder, so "closed" is recorded before the transport is destroyed.
        // The transport is deleted while it is still emitting, so it may not touch its own members
        // after this signal.
        connect(transport.get(), &WebSocketTransport::closed, this, [&] {
            transport.reset();
            gone = true;
        });
        recorder.call([&](auto& t) { t.open(url(u"ws"_s, u"/echo"_s), optionsFor(u"ws"_s)); });
        // The wait looks at gone, because the transport no longer exists by then, and the
        // recorder's reference to it must not be used again.
        QTRY_VERIFY_WITH_TIMEOUT(gone, generous);
        settle();
        // The slots call the transport directly and not through call(), so this list shows the
        // order and number of the events, not whether one came from inside those calls.
        QCOMPARE(recorder.events, (QStringList{u"opened"_s, u"text one"_s, u"closed 4000 done"_s}));
    }
};

QTEST_GUILESS_MAIN(TestWebSocketTransport)
#include "tst_web_socket_transport.moc"
