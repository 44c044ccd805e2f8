#include "awaited.h"
#include "common/launch.h"
#include "link_fixture.h"
#include "log_lines.h"

#include "flows/error_box.h"
#include "flows/obs_status.h"
#include "flows/obs_supervisor.h"
#include "net/web_socket_transport.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Stage = LinkSession::Stage;
constexpr qint64 minute = 60 * 1000;

// The supervisor with everything it talks to: a fake OBS, the service sandbox and the link
// session; "now" is under the test's control.
struct Fixture : LinkFixture {
    ObsStatus status;
    ErrorBox errors;
    qint64 now = 1'800'000'000'000;
    std::unique_ptr<ObsSupervisor> supervisor;

    explicit Fixture(Timings timings = shortTimings()) : LinkFixture(timings) {
        supervisor = std::make_unique<ObsSupervisor>(status, *session, obs, *zude, errors, log,
                                                     Endpoints{.obsUrl = obsServer.url()}, timings,
                                                     [this] { return now; });
        supervisor->start();
    }
    // A case ends once the alerts it caused have their answers, not while one is on its way.
    ~Fixture() {
        QTest::qWaitFor([this] { return !supervisor->sendingCrashAlert(); }, 5000);
    }

    void link(const QString& platform = u"twitch"_s, const QString& channel = u"MyChannel"_s) {
        sandbox.addValidLink(u"srv"_s, u"tok"_s);
        session->resume(Session{u"pw"_s, u"192847"_s, channel, u"srv"_s, u"tok"_s, platform});
    }
    void bringUp() {
        QCOMPARE(awaited(session->bringUp({}, std::nullopt)).outcome,
                 LinkSession::LinkUp::Outcome::Connected);
    }
    void connectObs() {
        QVERIFY(awaited(obs.connect(obsServer.url())));
        QVERIFY(status.obsConnected());
    }
    QStringList logTexts() const { return ::logTexts(log); }
    qsizetype alerts() const { return sandbox.requestsTo("/api/link/crash-alert").size(); }
};

} // namespace

class TestObsSupervisor : public QObject {
    Q_OBJECT

private slots:
    void formConnectWithoutALink() {
        Fixture f;
        f.obsServer.password = u"pw"_s;
        f.obsServer.handle(u"GetStreamStatus"_s,
                           FakeObsReply::ok(QJsonObject{{u"outputActive"_s, true}}));
        f.session->requireObs();
        f.errors.show(u"old error"_s);
        f.session->setObsPassword(u"pw"_s);
        awaited(f.supervisor->submitObsConnect());

        QCOMPARE(f.logTexts(), (QStringList{u"Connecting to OBS Studio on this computer..."_s,
                                            u"Connected to OBS Studio"_s}));
        QCOMPARE(f.errors.text(), QString());
        QCOMPARE(f.session->stage(), Stage::Pairing);
        QVERIFY(f.status.obsConnected());
        QVERIFY(f.status.streamingNow());
        QCOMPARE(f.status.lastStreamActivityAt(), f.now);
        QCOMPARE(f.host.storedSession, std::optional(Session{u"pw"_s, {}, {}, {}, {}, {}}));
    }

    void formConnectResumesAHeldLink() {
        Fixture f;
        f.link();
        f.session->requireObs();
        awaited(f.supervisor->submitObsConnect());

        QCOMPARE(f.logTexts().last(), u"Resumed link to #MyChannel"_s);
        QCOMPARE(f.session->stage(), Stage::Connected);
        QCOMPARE(f.chat.opened, QStringList{u"MyChannel"_s});
        QCOMPARE(f.sandbox.requestsTo("/api/link/heartbeat").size(), 1);
        QCOMPARE(f.host.storedSession, std::optional(Session{u"pw"_s, u"192847"_s, u"MyChannel"_s,
                                                             u"srv"_s, u"tok"_s, u"twitch"_s}));
    }

    void formConnectFailures_data() {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("nothing on the port")
            << false << QString() << u"OBS Error: Could not connect on port 4455"_s;
        QTest::newRow("refused password")
            << true << u"wrong"_s << u"OBS Error: Authentication failed."_s;
        QTest::newRow("password required, none given")
            << true << QString()
            << u"OBS Error: Your payload's data is missing an `authentication` string, however "
               "authentication is required."_s;
    }

    void formConnectFailures() {
        QFETCH(bool, listening);
        QFETCH(QString, password);
        QFETCH(QString, errorText);

        Fixture f;
        f.obsServer.password = u"right"_s;
        if (!listening)
            f.obsServer.stopListening();
        f.session->requireObs();
        f.session->setObsPassword(password);
        awaited(f.supervisor->submitObsConnect());
        QCOMPARE(f.errors.text(), errorText);
        QCOMPARE(f.logTexts().last(), u"OBS Connection failed"_s);
        QCOMPARE(f.session->stage(), Stage::Obs);
        QCOMPARE(f.host.storedSession, std::nullopt);
    }

    // OBS connected but the session could not be stored: that is what the user is told, not a
    // failed OBS connection.
    void saveFailureAfterASuccessfulConnect_data() {
        QTest::addColumn<bool>("linked");
        QTest::addColumn<Stage>("stage");
        QTest::newRow("no link") << false << Stage::Pairing;
        QTest::newRow("held link") << true << Stage::Connected;
    }

    void saveFailureAfterASuccessfulConnect() {
        QFETCH(bool, linked);
        QFETCH(Stage, stage);
        Fixture f;
        if (linked)
            f.link();
        f.session->requireObs();
        f.host.saveFailure = u"Access is denied."_s;
        awaited(f.supervisor->submitObsConnect());
        QCOMPARE(f.errors.text(),
                 u"OBS is connected, but the session could not be saved: Access is denied."_s);
        QCOMPARE(f.logTexts().last(), u"Could not save the session"_s);
        QVERIFY(!f.logTexts().contains(u"OBS Connection failed"_s));
        QVERIFY(f.status.obsConnected());
        QCOMPARE(f.session->stage(), stage);
    }

    // Submitting the form again while it connects: one connect, no false failure, no socket left.
    void repeatedFormSubmits_data() {
        QTest::addColumn<int>("submits");
        QTest::newRow("two") << 2;
        QTest::newRow("three") << 3;
    }

    void repeatedFormSubmits() {
        QFETCH(int, submits);
        Fixture f;
        f.obsServer.answerHello = false; // the first connect waits for Hello
        f.session->requireObs();
        int done = 0;
        for (int i = 0; i < submits; ++i)
            launch(&f.status, f.supervisor->submitObsConnect(), [&] { ++done; });
        QTRY_COMPARE(f.obsServer.connections, 1);
        QCOMPARE(done, submits - 1); // the later submits were ignored at once
        f.obsServer.answerHello = true;
        f.obsServer.dropClients(); // OBS restarts: the first connect fails
        QTRY_COMPARE(done, submits);
        QCOMPARE(f.logTexts().count(u"OBS Connection failed"_s), 1);
        QCOMPARE(f.obsServer.connections, 1);

        // The form works again afterwards.
        awaited(f.supervisor->submitObsConnect());
        QCOMPARE(f.session->stage(), Stage::Pairing);
        QTRY_COMPARE(f.obs.findChildren<WebSocketTransport*>().size(), 1);
    }

    // A peer on the OBS port that never says Hello: "Retry now" ends, the button comes back, and
    // later attempts are made rather than returning at once.
    void silentObsPeerDoesNotHoldTheRetry() {
        Fixture f;
        f.obsServer.answerHello = false;
        f.link();
        f.bringUp();
        awaited(f.supervisor->reconnectObs());
        QVERIFY(!f.status.lookingForObs());
        QVERIFY(!f.status.obsConnected());
        awaited(f.supervisor->reconnectObs());
        QCOMPARE(f.obsServer.connections, 2);
    }

    void countdownRunsWhileConnectedWithoutObs() {
        Fixture f;
        QCOMPARE(f.status.retryCountdown(), std::nullopt);
        f.obsServer.password = u"not-yet"_s; // every attempt fails until it is cleared
        f.link();
        f.bringUp();
        QCOMPARE(f.status.retryCountdown(), 30);
        QTRY_VERIFY(f.status.retryCountdown() <= 20);

        // "Retry now" does not reset the countdown, and a failed attempt is silent.
        const int before = *f.status.retryCountdown();
        awaited(f.supervisor->reconnectObs());
        QVERIFY(*f.status.retryCountdown() <= before);
        QVERIFY(!f.status.lookingForObs());
        QVERIFY(f.logTexts().isEmpty());
        QCOMPARE(f.obsServer.connections, 1);

        // At 0 an attempt starts and the countdown begins again at 30.
        QTRY_COMPARE_WITH_TIMEOUT(f.obsServer.connections, 2, 5000);
        QVERIFY(*f.status.retryCountdown() >= 20); // begun again near 30

        // The next attempt succeeds: identified, the countdown stops.
        f.obsServer.password.clear();
        QTRY_VERIFY_WITH_TIMEOUT(f.status.obsConnected(), 5000);
        QCOMPARE(f.status.retryCountdown(), std::nullopt);
        QTRY_COMPARE(f.logTexts().value(f.logTexts().size() - 1), u"Connected to OBS Studio"_s);

        // Losing OBS again starts it anew; leaving the stage stops it.
        f.obsServer.dropClients();
        QTRY_COMPARE(f.status.retryCountdown(), 30);
        awaited(f.session->drop(LinkSession::DropReason::SwitchProfile));
        QCOMPARE(f.status.retryCountdown(), std::nullopt);
    }

    // OBS starting while the screen waits for it is found within the port check's interval, not
    // at the end of the countdown; an OBS that refuses is not asked again at every look.
    void obsThatAppearsIsFoundAtOnce() {
        Timings timings = LinkFixture::shortTimings();
        timings.countdownTick = 1000ms;
        timings.obsPortCheck = 100ms;
        Fixture f(timings);
        const quint16 port = f.obsServer.port();
        f.obsServer.stopListening();
        f.link();
        f.bringUp();
        QTest::qWait(300);
        QCOMPARE(f.obsServer.connections, 0);
        QVERIFY(!f.status.obsConnected());

        QVERIFY(f.obsServer.listen(port));
        // The line comes once the stream state is read, after the identification.
        QTRY_VERIFY_WITH_TIMEOUT(f.logTexts().contains(u"Connected to OBS Studio"_s), 3000);
        QVERIFY(f.status.obsConnected());
        QVERIFY(f.status.retryCountdown() == std::nullopt);
        QCOMPARE(f.obsServer.connections, 1);

        // OBS now refuses the password: the look that finds its port open tries once.
        f.obsServer.password = u"changed"_s;
        f.obsServer.dropClients();
        QTRY_COMPARE(f.obsServer.connections, 2);
        QTRY_COMPARE(f.status.attemptError(), u"OBS Error: Authentication failed."_s);
        QTest::qWait(500);
        QCOMPARE(f.obsServer.connections, 2);
        QVERIFY(f.status.retryCountdown().value_or(0) >= 28); // the countdown goes on

        // Leaving the stage ends the looks; one under way finishes.
        awaited(f.session->drop(LinkSession::DropReason::SwitchProfile));
        QTest::qWait(300);
        QCOMPARE(f.obsServer.connections, 2);
    }

    // Each failed attempt says why until OBS is identified.
    void failedAttemptsSayWhy() {
        Fixture f;
        const quint16 port = f.obsServer.port();
        f.obsServer.stopListening();
        f.link();
        f.bringUp();
        QVERIFY(!awaited(f.supervisor->reconnectObs()));
        QCOMPARE(f.status.attemptError(), u"OBS Error: Could not connect on port 4455"_s);
        QVERIFY(f.logTexts().isEmpty()); // the log stays quiet, as before
        QVERIFY(f.obsServer.listen(port));
        QVERIFY(awaited(f.supervisor->reconnectObs()));
        QCOMPARE(f.status.attemptError(), QString());
    }

    void reconnectWhileIdentifiedDoesNothing() {
        Fixture f;
        f.connectObs();
        QVERIFY(awaited(f.supervisor->reconnectObs()));
        QCOMPARE(f.obsServer.connections, 1);
        QVERIFY(f.logTexts().isEmpty());
    }

    void reconnectHeartbeat_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("heartbeats");
        QTest::newRow("kick: no chat listener held") << u"kick"_s << 1;
        QTest::newRow("twitch: listener held") << u"twitch"_s << 0;
    }

    void reconnectHeartbeat() {
        QFETCH(QString, platform);
        QFETCH(int, heartbeats);

        Fixture f;
        f.link(platform);
        f.bringUp();
        const auto before = f.sandbox.requestsTo("/api/link/heartbeat").size();
        const auto opened = f.chat.opened.size();
        QVERIFY(awaited(f.supervisor->reconnectObs()));
        QCOMPARE(f.sandbox.requestsTo("/api/link/heartbeat").size(), before + heartbeats);
        QCOMPARE(f.chat.opened.size(), opened); // kick: gated; twitch: already held
    }

    void crashAlert_data() {
        QTest::addColumn<bool>("streaming");    // a stream is on air when OBS vanishes
        QTest::addColumn<qint64>("stoppedAgo"); // else: the stream stopped this long ago
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("alert");

        const QString c = u"connected"_s;
        QTest::newRow("streaming") << true << 0LL << c << true;
        QTest::newRow("stopped 4 minutes ago") << false << 4 * minute << c << true;
        QTest::newRow("stopped 6 minutes ago") << false << 6 * minute << c << false;
        QTest::newRow("pairing stage") << true << 0LL << u"pairing"_s << false;
        QTest::newRow("obs stage") << true << 0LL << u"obs"_s << false;
        QTest::newRow("no credentials") << true << 0LL << u"unlinked"_s << false;
        QTest::newRow("empty channel") << true << 0LL << u"empty channel"_s << false;
        QTest::newRow("user disconnecting") << true << 0LL << u"user disconnect"_s << false;
    }

    void crashAlert() {
        QFETCH(bool, streaming);
        QFETCH(qint64, stoppedAgo);
        QFETCH(QString, setting);
        QFETCH(bool, alert);

        Fixture f;
        f.connectObs();
        f.link(u"twitch"_s, setting == u"empty channel"_s ? QString() : u"MyChannel"_s);
        if (setting == u"pairing"_s)
            awaited(f.session->awaitLink());
        else if (setting == u"obs"_s)
            f.session->requireObs();
        else
            f.bringUp();
        if (setting == u"unlinked"_s)
            awaited(f.session->drop(LinkSession::DropReason::SwitchProfile));
        f.obsServer.sendEvent(u"StreamStateChanged"_s, QJsonObject{{u"outputActive"_s, streaming}});
        QTRY_COMPARE(f.status.lastStreamActivityAt(), f.now);
        QCOMPARE(f.status.streamingNow(), streaming);
        f.now += stoppedAgo;

        QSignalSpy notices(f.supervisor.get(), &ObsSupervisor::obsLostWhileLive);
        if (setting == u"user disconnect"_s)
            awaited(f.session->drop(LinkSession::DropReason::Disconnect));
        else
            f.obsServer.dropClients(); // ConnectionError, then ConnectionClosed
        QTRY_VERIFY(!f.status.obsConnected());
        const QString line = u"OBS Connection lost unexpectedly! (Was streaming recently)"_s;
        QCOMPARE(f.status.lostWhileLive(), alert);
        if (!alert) {
            QTest::qWait(100);
            QCOMPARE(f.alerts(), 0);
            QVERIFY(!f.logTexts().contains(line));
            QCOMPARE(notices.count(), 0);
            return;
        }
        QTRY_COMPARE(f.alerts(), 1);
        QCOMPARE(f.logTexts().count(line), 1);
        QCOMPARE(notices.count(), 1);
        const SandboxRequest request = f.sandbox.requestsTo("/api/link/crash-alert").first();
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QByteArray start = "{\"serverId\":\"srv\",\"linkToken\":\"tok\",\"eventId\":\"";
        QVERIFY(request.body.startsWith(start));
        QVERIFY(QUuid::fromString(body.value(u"eventId"_s).toString()).version() == QUuid::Random);
        QCOMPARE(body.value(u"eventId"_s).toString().size(), 36);

        // The screen's alert stays until OBS is back (or the user dismisses it).
        f.connectObs();
        QVERIFY(!f.status.lostWhileLive());
        f.obsServer.dropClients();
        QTRY_VERIFY(f.status.lostWhileLive());
        QTRY_COMPARE(f.alerts(), 2); // its alert sent before the case ends
        f.supervisor->dismissLostWhileLive();
        QVERIFY(!f.status.lostWhileLive());
    }

    // An OBS that hangs with its socket open while the stream is on is lost like one that
    // crashed: one alert, then the reconnect countdown.
    void aHangingObsWhileLiveIsALoss() {
        Timings timings = LinkFixture::shortTimings();
        timings.obsRequestLimit = 300ms;
        Fixture f(timings);
        f.link();
        f.connectObs();
        f.bringUp();
        f.status.setStreamingNow(true);
        FakeObsReply hold;
        hold.hold = true;
        f.obsServer.handle(u"GetVersion"_s, hold); // the quiet connection's probe
        QTRY_VERIFY(!f.status.obsConnected());
        QTRY_COMPARE(f.alerts(), 1);
        QTRY_VERIFY(f.status.retryCountdown().has_value());
        QTest::qWait(300);
        QCOMPARE(f.alerts(), 1);
    }

    void oneAlertPerLoss() {
        Fixture f;
        f.link();
        f.connectObs();
        f.bringUp();
        f.status.setStreamingNow(true);
        // The tray message goes with the alert: once per loss.
        QSignalSpy notices(f.supervisor.get(), &ObsSupervisor::obsLostWhileLive);

        f.obsServer.dropClients();
        QTRY_COMPARE(f.alerts(), 1);
        // Failed attempts produce more losses: silent until OBS is identified again.
        f.obsServer.password = u"now-required"_s;
        QVERIFY(!awaited(f.obs.connect(f.obsServer.url())));
        QTest::qWait(100);
        QCOMPARE(f.alerts(), 1);
        QCOMPARE(notices.count(), 1);

        f.obsServer.password.clear();
        f.connectObs();
        QVERIFY(!f.status.crashAlertSent());
        f.obsServer.dropClients();
        QTRY_COMPARE(f.alerts(), 2);
        QCOMPARE(notices.count(), 2);
        const auto alerts = f.sandbox.requestsTo("/api/link/crash-alert");
        QVERIFY(QJsonDocument::fromJson(alerts[0].body)["eventId"] !=
                QJsonDocument::fromJson(alerts[1].body)["eventId"]);
    }
};

QTEST_GUILESS_MAIN(TestObsSupervisor)
#include "tst_obs_supervisor.moc"
