/*
 * Checks the client's requests byte by byte and how it turns the service's answers into values or
 * typed failures. Before each test a new sandbox server and a client pointed at it are made; a
 * test prepares the sandbox's answer, awaits one call and then looks at the result and at the
 * requests the sandbox recorded. Three kinds of failure are told apart: Refused for an answer with
 * an unwanted status, Failed for a call that got no usable answer, and Cancelled for one the
 * caller ended. Table tests feed many answers through the same few checks.
 */
#include "awaited.h"
#include "common/cancel_token.h"
#include "link/zude_client.h"
#include "zude_sandbox.h"

// Lets whole answers serve as test table columns; QtTest stores column values by their meta type.
Q_DECLARE_METATYPE(SandboxAnswer)

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// The é and the quotation mark are there on purpose: they show that values are sent as UTF-8 and
// escaped for JSON.
const LinkCredentials testLink{u"srv-é"_s, u"tok\"1"_s};
// Compared byte for byte, so the order of members counts as well: serverId comes first, whereas a
// QJsonObject would sort linkToken before it.
const QByteArray testLinkBody = "{\"serverId\":\"srv-\xc3\xa9\",\"linkToken\":\"tok\\\"1\"}";
} // namespace

class TestZudeClient : public QObject {
    Q_OBJECT

    std::unique_ptr<ZudeSandbox> m_sandbox;
    // Declared after the sandbox and therefore destroyed before it, so the server outlives its
    // client when the test object goes.
    std::unique_ptr<ZudeClient> m_client;

private slots:
    // QtTest calls this before each test function and each table row, so prepared answers and
    // recorded requests don't leak from one row into the next. The sandbox has to listen first, as
    // the client is built from its address.
    void init() {
        m_sandbox = std::make_unique<ZudeSandbox>();
        QVERIFY(m_sandbox->listen());
        m_sandbox->addValidLink(testLink.serverId, testLink.linkToken);
        m_client = std::make_unique<ZudeClient>(m_sandbox->url());
    }

    // The calls are awaited one by one, so the index into the recorded list matches the order of
    // the calls.
    void bodiesAndHeaders() {
        QVERIFY(awaited(m_client->heartbeat(testLink)));
        QVERIFY(awaited(m_client->disconnect(testLink)));
        QVERIFY(awaited(m_client->crashAlert(testLink, u"0b3e9a0c-1f43-4c1e-9f0e-3d5d2a8c7b61"_s)));
        QVERIFY(awaited(m_client->relaySource(testLink, std::chrono::seconds(30))));
        QVERIFY(awaited(m_client->startDeviceSignIn()));

        const QList<SandboxRequest>& sent = m_sandbox->requests;
        // Exactly one request per call: a repeated or additional request would show here.
        QCOMPARE(sent.size(), 5);
        QCOMPARE(sent[0].method + ' ' + sent[0].target, QByteArray("POST /api/link/heartbeat"));
        QCOMPARE(sent[0].body, testLinkBody);
        QCOMPARE(sent[0].header("Content-Type"), QByteArray("application/json"));
        // The credentials travel in the body and nowhere else.
        QVERIFY(!sent[0].hasHeader("Authorization") && !sent[0].hasHeader("Cookie"));
        QCOMPARE(sent[1].target, QByteArray("/api/link/disconnect"));
        QCOMPARE(sent[1].body, testLinkBody);
        QCOMPARE(sent[2].target, QByteArray("/api/link/crash-alert"));
        // Drops the closing brace of the plain link body and appends the extra member, which must
        // therefore come last.
        QCOMPARE(sent[2].body, testLinkBody.chopped(1) +
                                   ",\"eventId\":\"0b3e9a0c-1f43-4c1e-9f0e-3d5d2a8c7b61\"}");
        QCOMPARE(sent[3].target, QByteArray("/api/link/relay-source"));
        QCOMPARE(sent[4].method + ' ' + sent[4].target, QByteArray("POST /api/link/device/start"));
        // A POST without a body names no content type but still states its length as 0.
        QVERIFY(sent[4].body.isEmpty());
        QVERIFY(!sent[4].hasHeader("Content-Type"));
        QCOMPARE(sent[4].header("Content-Length"), QByteArray("0"));
    }

    // Every call ends: a service that stays silent, drips or answers without end fails the call
    // as a request that could not be made.
    void misbehavingService_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<SandboxAnswer>("answer");
        QTest::addColumn<QString>("failure");
        // Reported when not even the headers arrive in time; once something has been received, the
        // limit on the whole answer applies and the text differs.
        const QString silent = u"The server sent nothing for 0.4 seconds"_s;
        const int hour = 3600 * 1000;
        QTest::newRow("heartbeat, silent after accepting")
            << u"heartbeat"_s << SandboxAnswer{200, {}, hour} << silent;
        // The headers arrive at once and the body is held back for an hour, so it is the limit on
        // the whole answer that ends the call.
        QTest::newRow("heartbeat, headers and then nothing")
            << u"heartbeat"_s << SandboxAnswer{200, {}, 0, {}, hour}
            << u"The server took longer than 0.4 seconds to answer"_s;
        // A piece every 50 ms means there are never 400 ms of silence, so without a limit on the
        // whole answer this call would go on indefinitely.
        QTest::newRow("heartbeat, a body that drips")
            << u"heartbeat"_s << SandboxAnswer{200, "{", 0, {}, 50}
            << u"The server took longer than 0.4 seconds to answer"_s;
        // The 404 is held back for an hour too, so the client fails on silence and doesn't report
        // a refused code.
        QTest::newRow("setup code, silent")
            << u"setup code"_s << SandboxAnswer{404, {}, hour} << silent;
        QTest::newRow("device poll, silent")
            << u"device poll"_s << SandboxAnswer{200, {}, hour} << silent;
        // The command poll has its own, longer limit for the whole answer: 0.8 seconds here
        // against 0.4 for the other calls.
        QTest::newRow("command batch, a body that drips")
            << u"commands"_s << SandboxAnswer{200, "{\"commands\":[", 0, {}, 50}
            << u"The server took longer than 0.8 seconds to answer"_s;
        // 10 << 20 is 10485760 bytes of text, well over the limit of 4194304. This body comes
        // without delay, so size is what ends the call.
        QTest::newRow("command batch of 10 MB")
            << u"commands"_s
            << SandboxAnswer{200, "{\"commands\":[\"" + QByteArray(10 << 20, 'x') + "\"]}"}
            << u"The answer is larger than 4194304 bytes"_s;
    }

    void misbehavingService() {
        QFETCH(QString, call);
        QFETCH(SandboxAnswer, answer);
        QFETCH(QString, failure);
        // Uses its own client with short limits, 400 ms for ordinary calls and for silence, 800 ms
        // for a whole command poll, so that rows with an hour's delay finish quickly.
        ZudeClient client(m_sandbox->url(), std::chrono::milliseconds(400),
                          std::chrono::milliseconds(800));
        // The calls return different value types; each outcome is reduced to success or its error
        // so that one set of checks serves them all.
        ZudeResult<> result;
        // Never cancelled here, so a command poll can't end as Cancelled and has to run into a
        // limit.
        CancelToken cancel;
        if (call == u"heartbeat"_s) {
            m_sandbox->heartbeatAnswers.enqueue(answer);
            result = awaited(client.heartbeat(testLink));
        } else if (call == u"setup code"_s) {
            m_sandbox->setupCodeRefusal = answer;
            const auto grant = awaited(client.checkSetupCode(u"000000"_s));
            result = grant ? ZudeResult<>{} : std::unexpected(grant.error());
        } else if (call == u"device poll"_s) {
            m_sandbox->devicePollAnswers.enqueue(answer);
            const auto poll = awaited(client.pollDeviceSignIn(u"d"_s));
            result = poll ? ZudeResult<>{} : std::unexpected(poll.error());
        } else {
            m_sandbox->commandAnswers.enqueue(answer);
            const auto batch = awaited(client.commands(testLink, &cancel));
            result = batch ? ZudeResult<>{} : std::unexpected(batch.error());
        }
        QVERIFY(!result);
        // Failed and not Refused, even in the rows where a status of 200 had already arrived.
        QCOMPARE(result.error().kind, ZudeFailure::Kind::Failed);
        QCOMPARE(result.error().text, failure);
    }

    // A redirect is refused like any other status: the credentials never reach the other address.
    void redirectsAreRefusals_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("307") << 307;
        QTest::newRow("302") << 302;
        QTest::newRow("308") << 308;
    }

    void redirectsAreRefusals() {
        QFETCH(int, status);
        ZudeSandbox elsewhere;
        QVERIFY(elsewhere.listen());
        // The second server would accept both the link and the code, so a followed redirect would
        // succeed and be noticed rather than fail for another reason.
        elsewhere.addValidLink(testLink.serverId, testLink.linkToken);
        elsewhere.addSetupCode(u"192847"_s, {u"s"_s, u"t"_s, u"c"_s, {}, {}});
        const QByteArray location = "Location: " + elsewhere.url().toUtf8();
        // The extra header is passed as raw text, so it has to bring its own line ending.
        m_sandbox->heartbeatAnswers.enqueue({status, {}, 0, location + "/api/link/heartbeat\r\n"});
        m_sandbox->setupCodeRefusal = {status, {}, 0, location + "/api/link/init?code=192847\r\n"};

        const auto heartbeat = awaited(m_client->heartbeat(testLink));
        QVERIFY(!heartbeat);
        QVERIFY(heartbeat.error().isRefusal(status));
        const auto grant = awaited(m_client->checkSetupCode(u"192847"_s));
        QVERIFY(!grant);
        QVERIFY(grant.error().isRefusal(status));
        // The decisive check: no request of either kind arrived at the other address.
        QVERIFY(elsewhere.requests.isEmpty());
    }

    void noCookiesAreKept() {
        m_sandbox->setCookie = "sid=abc123; Path=/";
        QVERIFY(awaited(m_client->heartbeat(testLink)));
        // The first answer has already set the cookie, so this request and the next are the ones
        // that could carry it.
        QVERIFY(awaited(m_client->heartbeat(testLink)));
        QVERIFY(awaited(m_client->startDeviceSignIn()));
        for (const SandboxRequest& request : std::as_const(m_sandbox->requests))
            QVERIFY(!request.hasHeader("Cookie"));
    }

    // Some front ends refuse a POST without a length; a body-less POST says it has none.
    void frontEndsThatDemandALength() {
        m_sandbox->demandLength = true;
        const auto signIn = awaited(m_client->startDeviceSignIn());
        QVERIFY(signIn);
        // This call and the heartbeat do have a body, so together with the sign-in start both
        // kinds of POST meet the demand for a length.
        QVERIFY(awaited(m_client->pollDeviceSignIn(signIn->deviceCode)));
        QVERIFY(awaited(m_client->heartbeat(testLink)));
    }

    void setupCode_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("six digits") << u"192847"_s << QByteArray("/api/link/init?code=192847");
        // Unescaped, the # would cut the query short and the & would begin another parameter, so
        // the service would see a different code.
        QTest::newRow("characters with a meaning in URLs")
            << u"1 #&?/"_s << QByteArray("/api/link/init?code=1%20%23%26%3F%2F");
    }

    // The code goes out in the query of a GET without a body. The grant's channel is taken from
    // the fourth value given to the sandbox, as none is set in the third, and the platform comes
    // out as Twitch without being named.
    void setupCode() {
        QFETCH(QString, code);
        QFETCH(QByteArray, target);
        m_sandbox->addSetupCode(code,
                                {u"s"_s, u"t"_s, QString(), u"fromTwitchChannel"_s, QString()});
        const auto grant = awaited(m_client->checkSetupCode(code));
        QVERIFY(grant);
        QCOMPARE(m_sandbox->requests.last().method, QByteArray("GET"));
        QCOMPARE(m_sandbox->requests.last().target, target);
        QVERIFY(m_sandbox->requests.last().body.isEmpty());
        QCOMPARE(grant->serverId, u"s"_s);
        QCOMPARE(grant->channel, u"fromTwitchChannel"_s);
        QCOMPARE(grant->platform, Chat::Platform::Twitch);
    }

    // The service's own words are used when the body is JSON with a non-empty error; otherwise a
    // fixed text takes their place. All rows count as refusals and keep the status.
    void setupCodeRefusals_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        const int refused = int(ZudeFailure::Kind::Refused);
        QTest::newRow("service text")
            << 400 << QByteArray("{\"error\":\"Save your chat settings first\"}") << refused
            << u"Save your chat settings first"_s;
        QTest::newRow("not JSON") << 404 << QByteArray("<html>nope</html>") << refused
                                  << u"Invalid or expired pairing code"_s;
        // Valid JSON, but an empty text would leave the user without a message, so it is treated
        // like a missing one.
        QTest::newRow("empty error") << 404 << QByteArray("{\"error\":\"\"}") << refused
                                     << u"Invalid or expired pairing code"_s;
    }

    void setupCodeRefusals() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, text);
        m_sandbox->setupCodeRefusal = {status, body};
        const auto grant = awaited(m_client->checkSetupCode(u"000000"_s));
        QCOMPARE(int(grant.error().kind), kind);
        QCOMPARE(grant.error().status, status);
        QCOMPARE(grant.error().text, text);
    }

    // A 200 with an unreadable body is a failure, not a refusal, and still has to carry a text.
    // With 503 and no error member, the fixed text for starting the sign-in is used.
    void successBodyThatIsNotJsonFails() {
        m_sandbox->deviceStartAnswer = SandboxAnswer{200, "not json"};
        const auto started = awaited(m_client->startDeviceSignIn());
        QCOMPARE(started.error().kind, ZudeFailure::Kind::Failed);
        QVERIFY(!started.error().text.isEmpty());

        m_sandbox->deviceStartAnswer = SandboxAnswer{503, "{}"};
        QCOMPARE(awaited(m_client->startDeviceSignIn()).error().text,
                 u"Could not start sign-in. Try again."_s);
    }

    // The interval has a floor of 1000 ms, so 500 is raised, while 1500 and 5000 pass unchanged.
    // Absent, zero or unreadable values give 2000 instead; zero is thus not raised to the floor.
    // The expiry may be a number of milliseconds since 1970 or an ISO date text, and anything else
    // leaves it unset without failing the call.
    void deviceStartReading_data() {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<qint64>("expiresAt"); // -1: unreadable
        QTest::newRow("500 becomes 1000")
            << QByteArray("\"intervalMs\":500,\"expiresAt\":1800000000000") << 1000
            << 1800000000000LL;
        // The date text is read as UTC and keeps its fraction: 1798859045 seconds and 678 ms.
        QTest::newRow("absent") << QByteArray("\"expiresAt\":\"2027-01-02T03:04:05.678Z\"") << 2000
                                << 1798859045678LL;
        QTest::newRow("zero") << QByteArray(
                                     "\"intervalMs\":0,\"expiresAt\":\"2027-01-02T03:04:05Z\"")
                              << 2000 << 1798859045000LL;
        // A number written as text is accepted for the interval, whereas "soon" is no date and
        // leaves the expiry unset.
        QTest::newRow("numeric text")
            << QByteArray("\"intervalMs\":\"1500\",\"expiresAt\":\"soon\"") << 1500 << -1LL;
        QTest::newRow("not a number")
            << QByteArray("\"intervalMs\":\"fast\",\"expiresAt\":null") << 2000 << -1LL;
        QTest::newRow("large") << QByteArray("\"intervalMs\":5000") << 5000 << -1LL;
    }

    void deviceStartReading() {
        QFETCH(QByteArray, members);
        QFETCH(int, intervalMs);
        QFETCH(qint64, expiresAt);
        // The row's members are spliced in as raw JSON, which allows wrong types and missing
        // members.
        m_sandbox->deviceStartAnswer =
            SandboxAnswer{200, "{\"deviceCode\":\"dc\",\"userCode\":\"UC\","
                               "\"verificationUrlComplete\":\"https://x/a?b=c\"," +
                                   members + '}'};
        const auto started = awaited(m_client->startDeviceSignIn());
        QVERIFY(started);
        QCOMPARE(started->deviceCode, u"dc"_s);
        QCOMPARE(started->userCode, u"UC"_s);
        QCOMPARE(started->verificationUrlComplete, u"https://x/a?b=c"_s);
        QCOMPARE(started->intervalMs, intervalMs);
        // -1 stands for an expiry that wasn't set.
        QCOMPARE(started->expiresAt.value_or(-1), expiresAt);
    }

    void devicePoll_data() {
        QTest::addColumn<SandboxAnswer>("answer");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("failure");
        QTest::newRow("pending") << SandboxAnswer{200, "{\"status\":\"pending\"}"} << true
                                 << QString();
        // The status is 200, yet the caller gets an error: an expired sign-in can't be continued
        // by polling again.
        QTest::newRow("expired") << SandboxAnswer{200, "{\"status\":\"expired\"}"} << false
                                 << u"That sign-in expired. Click Sign in to try again."_s;
        // An approved answer has no status member; it carries the grant itself.
        QTest::newRow("approved") << SandboxAnswer{200, "{\"serverId\":\"s\",\"linkToken\":\"t\","
                                                        "\"channel\":\"c\",\"platform\":\"kick\"}"}
                                  << false << QString();
        QTest::newRow("refused with text")
            << SandboxAnswer{403, "{\"error\":\"Save your chat settings first\"}"} << false
            << u"Save your chat settings first"_s;
        QTest::newRow("refused, not JSON")
            << SandboxAnswer{500, "oops"} << false << u"Sign-in failed."_s;
    }

    void devicePoll() {
        QFETCH(SandboxAnswer, answer);
        QFETCH(bool, pending);
        QFETCH(QString, failure);
        m_sandbox->devicePollAnswers.enqueue(answer);
        // The quotation mark in the device code shows that it is escaped in the body.
        const auto poll = awaited(m_client->pollDeviceSignIn(u"d\"c"_s));
        const QByteArray sent = "{\"deviceCode\":\"d\\\"c\"}";
        QCOMPARE(m_sandbox->requests.last().body, sent);
        // Rows that expect a failure stop here, because the result then holds an error and reading
        // poll->pending would be invalid.
        if (!failure.isEmpty()) {
            QCOMPARE(poll.error().text, failure);
            return;
        }
        QCOMPARE(poll->pending, pending);
        if (!pending) {
            QCOMPARE(poll->grant.channel, u"c"_s);
            QCOMPARE(poll->grant.platform, Chat::Platform::Kick);
        }
    }

    // A missing or null list is an ordinary empty batch, so a quiet poll isn't a failure; a body
    // that isn't JSON or an error status is.
    void commandBatches_data() {
        QTest::addColumn<SandboxAnswer>("answer");
        QTest::addColumn<int>("count"); // -1: failure
        QTest::newRow("two") << SandboxAnswer{200, "{\"commands\":[\"a\",\"b\"]}"} << 2;
        QTest::newRow("absent") << SandboxAnswer{200, "{}"} << 0;
        QTest::newRow("null") << SandboxAnswer{200, "{\"commands\":null}"} << 0;
        QTest::newRow("not JSON") << SandboxAnswer{200, "<"} << -1;
        QTest::newRow("refused") << SandboxAnswer{500, "{}"} << -1;
    }

    void commandBatches() {
        QFETCH(SandboxAnswer, answer);
        QFETCH(int, count);
        m_sandbox->commandAnswers.enqueue(answer);
        CancelToken cancel;
        const auto batch = awaited(m_client->commands(testLink, &cancel));
        QCOMPARE(m_sandbox->requests.last().body, testLinkBody);
        // Failure is mapped to -1 so that it can't be mistaken for an empty batch, which gives 0.
        QCOMPARE(batch ? int(batch->size()) : -1, count);
    }

    // The call is already under way before it is awaited, which lets the test wait until the
    // sandbox holds the poll and cancel it in mid-flight. The result must say Cancelled, and the
    // sandbox must see the poll go away as well.
    void commandPollIsCancelled() {
        CancelToken cancel;
        auto poll = m_client->commands(testLink, &cancel);
        QTRY_COMPARE(m_sandbox->pendingCommandPolls(), 1);
        cancel.cancel();
        QCOMPARE(awaited(std::move(poll)).error().kind, ZudeFailure::Kind::Cancelled);
        QTRY_COMPARE(m_sandbox->pendingCommandPolls(), 0);
    }

    // An address means there is a source and no need to ask again. Without one, retry tells "not
    // ready yet" from "none at all", and a relay of false is read like null.
    void relayAnswers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("readUrl"); // empty: none
        QTest::addColumn<bool>("retry");
        // The address has to come through unaltered, with its query part.
        QTest::newRow("relay")
            << QByteArray("{\"relay\":{\"readUrl\":\"srt://r:9000?streamid=x\",\"id\":1}}")
            << u"srt://r:9000?streamid=x"_s << false;
        QTest::newRow("not ready")
            << QByteArray("{\"relay\":null,\"retry\":true}") << QString() << true;
        QTest::newRow("none") << QByteArray("{\"relay\":null}") << QString() << false;
        QTest::newRow("false") << QByteArray("{\"relay\":false,\"retry\":false}") << QString()
                               << false;
    }

    void relayAnswers() {
        QFETCH(QByteArray, body);
        QFETCH(QString, readUrl);
        QFETCH(bool, retry);
        m_sandbox->relayOverride = SandboxAnswer{200, body};
        const auto source = awaited(m_client->relaySource(testLink, std::chrono::seconds(30)));
        QVERIFY(source);
        // A missing address is compared as an empty string, matching the table's way of writing
        // none.
        QCOMPARE(source->readUrl.value_or(QString()), readUrl);
        QCOMPARE(source->retry, retry);
    }

    // The limit is an argument of this call: 200 ms run out long before the answer, which is held
    // back for 5000 ms.
    void aRelayRequestThatHangsFailsAtItsLimit() {
        m_sandbox->relayOverride = SandboxAnswer{200, "{\"relay\":null}", 5000};
        const auto source =
            awaited(m_client->relaySource(testLink, std::chrono::milliseconds(200)));
        QVERIFY(!source);
        QCOMPARE(source.error().kind, ZudeFailure::Kind::Failed);
    }

    // The order matters: the shutdown comes last, since no call can reach the sandbox afterwards.
    // A revoked link gives a refusal with 403, a failed crash alert names its status in the text,
    // and an unreachable server is Failed with some text to show.
    void statuses() {
        m_sandbox->revokeLinks();
        QVERIFY(awaited(m_client->heartbeat(testLink)).error().isRefusal(403));
        m_sandbox->crashAlertStatus = 500;
        QCOMPARE(awaited(m_client->crashAlert(testLink, u"e"_s)).error().text,
                 u"Crash alert failed: 500"_s);
        m_sandbox->shutdown();
        const auto unreachable = awaited(m_client->heartbeat(testLink));
        QCOMPARE(unreachable.error().kind, ZudeFailure::Kind::Failed);
        QVERIFY(!unreachable.error().text.isEmpty());
    }
};

// Needs an event loop for the network calls but no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestZudeClient)
#include "tst_zude_client.moc"
