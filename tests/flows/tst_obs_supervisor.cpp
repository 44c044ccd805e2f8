#include "flows/chat_connection.h"
#include "dashboard/dashboard_controller.h"
#include "fake_host_services.h"
#include "fake_obs_server.h"
#include "flows/liveness.h"
#include "obs/obs_client.h"
#include "flows/obs_supervisor.h"
#include "recording_operations.h"
#include "link/zude_client.h"
#include "zude_sandbox.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr qint64 minute = 60 * 1000;

struct HeldChat final : ChatConnection {
    QString channel() const override { return u"MyChannel"_s; }
    void close() override {}
};

Timings fastTimings() {
    Timings t;
    t.countdownTick = 40ms;
    return t;
}

// The supervisor with everything it talks to: a fake OBS, the service sandbox and a real
// liveness for heartbeats; "now" is under the test's control.
struct Fixture {
    FakeHostServices host;
    FakeObsServer obsServer;
    ZudeSandbox sandbox;
    DashboardController controller{host};
    ObsClient obs;
    std::unique_ptr<ZudeClient> zude;
    std::unique_ptr<Liveness> liveness;
    std::unique_ptr<ObsSupervisor> supervisor;
    RecordingOperations chat;
    qint64 now = 1'800'000'000'000;

    Fixture() {
        sandbox.listen();
        zude = std::make_unique<ZudeClient>(sandbox.url());
        liveness = std::make_unique<Liveness>(controller, *zude, fastTimings());
        supervisor = std::make_unique<ObsSupervisor>(
            controller, obs, *zude, *liveness, Endpoints{.obsUrl = obsServer.url()},
            fastTimings(), [this] { return now; });
        controller.setOperations({.obs = supervisor.get(), .chat = &chat});
        supervisor->subscribe();
    }

    void link(const QString& platform = u"twitch"_s) {
        sandbox.addValidLink(u"srv"_s, u"tok"_s);
        controller.setCredentials(LinkCredentials{u"srv"_s, u"tok"_s});
        controller.setChannel(u"MyChannel"_s);
        controller.setPlatform(platform);
    }
    void connectObs() {
        QVERIFY(QCoro::waitFor(obs.connect(obsServer.url())));
        QVERIFY(controller.obsConnected());
    }
    QStringList logTexts() const {
        QStringList texts;
        for (const LogEntry& entry : controller.logEntries())
            texts << entry.text;
        return texts;
    }
    qsizetype alerts() const { return sandbox.requestsTo("/api/link/crash-alert").size(); }
};

} // namespace

class TestObsSupervisor : public QObject {
    Q_OBJECT

private slots:
    void formConnectWithoutALink() {
        Fixture f;
        f.obsServer.password = u"pw"_s;
        f.obsServer.handle(u"GetStreamStatus"_s, FakeObsReply::ok(QJsonObject{{u"outputActive"_s, true}}));
        f.controller.setStage(u"obs"_s);
        f.controller.setErrorText(u"old error"_s);
        f.controller.setObsPassword(u"pw"_s);
        QCoro::waitFor(f.supervisor->submitObsConnect());

        QCOMPARE(f.logTexts(), (QStringList{u"Connecting to OBS Studio on this computer..."_s,
                                            u"Connected to OBS Studio"_s}));
        QCOMPARE(f.controller.errorText(), QString());
        QCOMPARE(f.controller.stage(), u"pairing"_s);
        QVERIFY(f.controller.obsConnected());
        QVERIFY(f.controller.streamingNow());
        QCOMPARE(f.controller.lastStreamActivityAt(), f.now);
        QCOMPARE(f.host.storedSession, std::optional(Session{u"pw"_s, {}, {}, {}, {}, {}}));
    }

    void formConnectResumesAHeldLink() {
        Fixture f;
        f.link();
        f.controller.setSetupCode(u"192847"_s);
        f.controller.setNoticeText(u"notice"_s);
        f.controller.setStage(u"obs"_s);
        QCoro::waitFor(f.supervisor->submitObsConnect());

        QCOMPARE(f.logTexts().last(), u"Resumed link to #MyChannel"_s);
        QCOMPARE(f.controller.stage(), u"connected"_s);
        QCOMPARE(f.controller.noticeText(), QString());
        QCOMPARE(f.chat.calls, QStringList{u"chat:MyChannel"_s});
        QCOMPARE(f.sandbox.requestsTo("/api/link/heartbeat").size(), 1);
        QCOMPARE(f.host.storedSession,
                 std::optional(Session{QString(), u"192847"_s, u"MyChannel"_s, u"srv"_s,
                                       u"tok"_s, u"twitch"_s}));
    }

    void formConnectFailures_data() {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("nothing on the port") << false << QString()
                                             << u"OBS Error: Could not connect on port 4455"_s;
        QTest::newRow("refused password") << true << u"wrong"_s
                                          << u"OBS Error: Authentication failed."_s;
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
        f.controller.setStage(u"obs"_s);
        f.controller.setObsPassword(password);
        QCoro::waitFor(f.supervisor->submitObsConnect());
        QCOMPARE(f.controller.errorText(), errorText);
        QCOMPARE(f.logTexts().last(), u"OBS Connection failed"_s);
        QCOMPARE(f.controller.stage(), u"obs"_s);
        QCOMPARE(f.host.storedSession, std::nullopt);
    }

    void countdownRunsWhileConnectedWithoutObs() {
        Fixture f;
        QCOMPARE(f.controller.retryCountdown(), std::nullopt);
        f.obsServer.password = u"not-yet"_s; // every attempt fails until it is cleared
        f.controller.setStage(u"connected"_s);
        QCOMPARE(f.controller.retryCountdown(), 30);
        QTRY_VERIFY(f.controller.retryCountdown() <= 20);

        // "Retry now" does not reset the countdown, and a failed attempt is silent.
        const int before = *f.controller.retryCountdown();
        QCoro::waitFor(f.supervisor->reconnectObs());
        QVERIFY(*f.controller.retryCountdown() <= before);
        QVERIFY(!f.controller.lookingForObs());
        QVERIFY(f.logTexts().isEmpty());
        QCOMPARE(f.obsServer.connections, 1);

        // At 0 an attempt starts and the countdown begins again at 30.
        QTRY_COMPARE_WITH_TIMEOUT(f.obsServer.connections, 2, 5000);
        QVERIFY(*f.controller.retryCountdown() >= 20); // begun again near 30

        // The next attempt succeeds: identified, the countdown stops.
        f.obsServer.password.clear();
        QTRY_VERIFY_WITH_TIMEOUT(f.controller.obsConnected(), 5000);
        QCOMPARE(f.controller.retryCountdown(), std::nullopt);
        QCOMPARE(f.logTexts().last(), u"Connected to OBS Studio"_s);

        // Losing OBS again starts it anew; leaving the stage stops it.
        f.obsServer.dropClients();
        QTRY_COMPARE(f.controller.retryCountdown(), 30);
        f.controller.setStage(u"pairing"_s);
        QCOMPARE(f.controller.retryCountdown(), std::nullopt);
    }

    void reconnectWhileIdentifiedDoesNothing() {
        Fixture f;
        f.connectObs();
        QVERIFY(QCoro::waitFor(f.supervisor->reconnect()));
        QCOMPARE(f.obsServer.connections, 1);
        QVERIFY(f.logTexts().isEmpty());
    }

    void reconnectHeartbeat_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("chatHeld");
        QTest::addColumn<int>("heartbeats");
        QTest::newRow("kick: no chat listener held") << u"kick"_s << false << 1;
        QTest::newRow("twitch: listener held") << u"twitch"_s << true << 0;
    }

    void reconnectHeartbeat() {
        QFETCH(QString, platform);
        QFETCH(bool, chatHeld);
        QFETCH(int, heartbeats);

        Fixture f;
        f.link(platform);
        if (chatHeld)
            f.controller.setChatConnection(std::make_shared<HeldChat>());
        f.controller.setStage(u"connected"_s);
        QVERIFY(QCoro::waitFor(f.supervisor->reconnect()));
        QCOMPARE(f.sandbox.requestsTo("/api/link/heartbeat").size(), heartbeats);
        QCOMPARE(f.chat.calls.isEmpty(), true); // kick: gated; twitch: already held
    }

    void crashAlert_data() {
        QTest::addColumn<bool>("streaming");      // a stream is on air when OBS vanishes
        QTest::addColumn<qint64>("stoppedAgo");   // else: the stream stopped this long ago
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("linked");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("userDisconnecting");
        QTest::addColumn<bool>("alert");

        const QString c = u"connected"_s;
        QTest::newRow("streaming") << true << 0LL << c << true << u"chan"_s << false << true;
        QTest::newRow("stopped 4 minutes ago") << false << 4 * minute << c << true << u"chan"_s << false << true;
        QTest::newRow("stopped 6 minutes ago") << false << 6 * minute << c << true << u"chan"_s << false << false;
        QTest::newRow("pairing stage") << true << 0LL << u"pairing"_s << true << u"chan"_s << false << false;
        QTest::newRow("obs stage") << true << 0LL << u"obs"_s << true << u"chan"_s << false << false;
        QTest::newRow("no credentials") << true << 0LL << c << false << u"chan"_s << false << false;
        QTest::newRow("empty channel") << true << 0LL << c << true << QString() << false << false;
        QTest::newRow("user disconnecting") << true << 0LL << c << true << u"chan"_s << true << false;
    }

    void crashAlert() {
        QFETCH(bool, streaming);
        QFETCH(qint64, stoppedAgo);
        QFETCH(QString, stage);
        QFETCH(bool, linked);
        QFETCH(QString, channel);
        QFETCH(bool, userDisconnecting);
        QFETCH(bool, alert);

        Fixture f;
        f.connectObs();
        if (linked)
            f.controller.setCredentials(LinkCredentials{u"srv"_s, u"tok"_s});
        f.controller.setChannel(channel);
        f.controller.setStage(stage);
        f.obsServer.sendEvent(u"StreamStateChanged"_s, QJsonObject{{u"outputActive"_s, streaming}});
        QTRY_COMPARE(f.controller.lastStreamActivityAt(), f.now);
        QCOMPARE(f.controller.streamingNow(), streaming);
        f.now += stoppedAgo;
        f.controller.setUserDisconnecting(userDisconnecting);

        f.obsServer.dropClients(); // ConnectionError, then ConnectionClosed
        QTRY_VERIFY(!f.controller.obsConnected());
        const QString line = u"OBS Connection lost unexpectedly! (Was streaming recently)"_s;
        if (!alert) {
            QTest::qWait(100);
            QCOMPARE(f.alerts(), 0);
            QVERIFY(!f.logTexts().contains(line));
            return;
        }
        QTRY_COMPARE(f.alerts(), 1);
        QCOMPARE(f.logTexts().count(line), 1);
        const SandboxRequest request = f.sandbox.requestsTo("/api/link/crash-alert").first();
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QByteArray start = "{\"serverId\":\"srv\",\"linkToken\":\"tok\",\"eventId\":\"";
        QVERIFY(request.body.startsWith(start));
        QVERIFY(QUuid::fromString(body.value(u"eventId"_s).toString()).version() == QUuid::Random);
        QCOMPARE(body.value(u"eventId"_s).toString().size(), 36);
    }

    void oneAlertPerLoss() {
        Fixture f;
        f.link();
        f.connectObs();
        f.controller.setStage(u"connected"_s);
        f.controller.setStreamingNow(true);

        f.obsServer.dropClients();
        QTRY_COMPARE(f.alerts(), 1);
        // Failed attempts produce more losses: silent until OBS is identified again.
        f.obsServer.password = u"now-required"_s;
        QVERIFY(!QCoro::waitFor(f.obs.connect(f.obsServer.url())));
        QTest::qWait(100);
        QCOMPARE(f.alerts(), 1);

        f.obsServer.password.clear();
        f.connectObs();
        QVERIFY(!f.controller.crashAlertSent());
        f.obsServer.dropClients();
        QTRY_COMPARE(f.alerts(), 2);
        const auto alerts = f.sandbox.requestsTo("/api/link/crash-alert");
        QVERIFY(QJsonDocument::fromJson(alerts[0].body)["eventId"] !=
                QJsonDocument::fromJson(alerts[1].body)["eventId"]);
    }
};

QTEST_GUILESS_MAIN(TestObsSupervisor)
#include "tst_obs_supervisor.moc"
