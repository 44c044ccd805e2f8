#include "app/dashboard.h"
#include "awaited.h"
#include "fake_chat_server.h"
#include "fake_host_services.h"
#include "log_lines.h"
#include "real_obs.h"
#include "rtmp_receiver.h"
#include "zude_sandbox.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString prefix = u"#OndrakeLink_Cmd: "_s;
const QString crashLine = u"OBS Connection lost unexpectedly! (Was streaming recently)"_s;

} // namespace

// The program's own parts, wired as in the program, restored into "connected" with a real OBS
// Studio whose stream output publishes to a local RTMP receiver. Commands arrive through the
// service sandbox's command poll.
class TestStreamingReal : public QObject {
    Q_OBJECT

    RtmpReceiver m_receiver;
    std::unique_ptr<RealObs> m_obs;
    ZudeSandbox m_service;
    FakeChatServer m_chat;
    FakeHostServices m_host;
    std::unique_ptr<Dashboard> m_dashboard;

    QStringList logTexts() const { return ::logTexts(m_dashboard->log()); }
    // Queues a command on the poll and waits for the interpreter's last line about it.
    void command(const QString& word, const QString& lastLine) {
        m_service.queueCommand(prefix + word);
        QTRY_VERIFY2_WITH_TIMEOUT(logTexts().contains(lastLine),
                                  qPrintable(logTexts().join(u" | "_s)), 10000);
    }
    QJsonObject call(const QString& request) {
        const auto answer = awaited(m_dashboard->obs().call(request));
        return answer.value_or(
            QJsonObject{{u"failed"_s, answer ? QString() : answer.error().text()}});
    }
    bool outputActive() { return call(u"GetStreamStatus"_s).value(u"outputActive"_s).toBool(); }

private slots:
    void initTestCase() {
        QVERIFY2(m_receiver.start(), qPrintable(m_receiver.error()));
        RealObs::Options options;
        options.streamServer = m_receiver.serverUrl();
        m_obs = std::make_unique<RealObs>(options);
        QVERIFY2(m_obs->start(), qPrintable(m_obs->error()));

        QVERIFY(m_service.listen());
        m_service.addValidLink(u"srv-live"_s, u"tok-live"_s);
        m_host.storedSession = Session{options.password, u"192847"_s,   u"MyChannel"_s,
                                       u"srv-live"_s,    u"tok-live"_s, u"twitch"_s};
        Timings timings;
        timings.retryCountdownSeconds = 2; // the 30-second retry, shortened
        timings.countdownTick = 500ms;
        timings.obsRequestLimit = 2s; // a hung OBS, noticed sooner
        m_dashboard = std::make_unique<Dashboard>(
            m_host, Endpoints{m_obs->url(), m_service.url(), m_service.url(), m_chat.url()},
            timings);
        m_dashboard->start();
        QTRY_COMPARE_WITH_TIMEOUT(m_dashboard->session().stage(), LinkSession::Stage::Connected,
                                  10000);
        QVERIFY(m_dashboard->obsStatus().obsConnected());
        QTRY_COMPARE(m_service.pendingCommandPolls(), 1);
    }

    void cleanupTestCase() {
        m_dashboard.reset();
        m_obs.reset();
        m_receiver.stop();
    }

    void startStreamGoesLive() {
        QVERIFY(!m_receiver.isPublishing(m_obs->options().streamKey));
        command(u"StartStream"_s, u"Stream started"_s);
        QTRY_VERIFY_WITH_TIMEOUT(m_dashboard->obsStatus().streamingNow(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_receiver.isPublishing(m_obs->options().streamKey), 10000);
        QVERIFY(outputActive());
    }

    void stopStreamEndsIt() {
        command(u"StopStream"_s, u"Stream stopped"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!m_dashboard->obsStatus().streamingNow(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_receiver.isPublishing(m_obs->options().streamKey), 10000);
        // The output reports inactive only once stopping has finished (after STOPPING's event).
        QTRY_VERIFY_WITH_TIMEOUT(!outputActive(), 10000);
    }

    void sceneSwitchFindsTheSceneAsObsSpellsIt() {
        command(u"SceneSwitch: brb"_s, u"Scene changed to BRB"_s);
        QTRY_COMPARE(call(u"GetCurrentProgramScene"_s).value(u"currentProgramSceneName"_s),
                     QJsonValue(u"BRB"_s));
    }

    void obsKilledWhileLiveAlertsOnceAndIsFoundAgain() {
        command(u"StartStream"_s, u"Stream started"_s);
        QTRY_VERIFY_WITH_TIMEOUT(m_dashboard->obsStatus().streamingNow(), 10000);
        QCOMPARE(m_service.requestsTo("/api/link/crash-alert").size(), 0);

        m_obs->kill();
        QTRY_VERIFY(!m_dashboard->obsStatus().obsConnected());
        QTRY_COMPARE(m_service.requestsTo("/api/link/crash-alert").size(), 1);
        const SandboxRequest alert = m_service.requestsTo("/api/link/crash-alert").first();
        QCOMPARE(alert.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(alert.body).object();
        QCOMPARE(body.keys(), (QStringList{u"eventId"_s, u"linkToken"_s, u"serverId"_s}));
        QCOMPARE(body.value(u"serverId"_s), QJsonValue(u"srv-live"_s));
        QCOMPARE(body.value(u"linkToken"_s), QJsonValue(u"tok-live"_s));
        QCOMPARE(QUuid::fromString(body.value(u"eventId"_s).toString()).version(), QUuid::Random);
        QCOMPARE(logTexts().count(crashLine), 1);

        // The countdown keeps trying while OBS is gone: still one alert.
        QTest::qWait(2500);
        QCOMPARE(m_service.requestsTo("/api/link/crash-alert").size(), 1);

        // A new OBS is found by the retry and identified.
        QVERIFY2(m_obs->start(), qPrintable(m_obs->error()));
        QTRY_VERIFY_WITH_TIMEOUT(m_dashboard->obsStatus().obsConnected(), 20000);
        // Logged once the stream state has been read from the new OBS, a moment after identifying.
        QTRY_COMPARE(logTexts().last(), u"Connected to OBS Studio"_s);
        QVERIFY(m_dashboard->obs().isIdentified());
        QTRY_VERIFY(!m_dashboard->obsStatus().streamingNow()); // seeded from the new OBS
        QCOMPARE(m_service.requestsTo("/api/link/crash-alert").size(), 1);
        QCOMPARE(logTexts().count(crashLine), 1);
    }

    // An OBS that hangs (stopped, its socket open) while live is lost like a crashed one: one
    // alert; once it goes on, the retry finds it and commands work again.
    void obsHungWhileLiveAlertsOnceAndIsFoundAgain() {
        m_dashboard->log().clear();
        command(u"StartStream"_s, u"Stream started"_s);
        QTRY_VERIFY_WITH_TIMEOUT(m_dashboard->obsStatus().streamingNow(), 10000);
        const qsizetype alertsBefore = m_service.requestsTo("/api/link/crash-alert").size();

        m_obs->freeze();
        QTRY_VERIFY_WITH_TIMEOUT(!m_dashboard->obsStatus().obsConnected(), 10000);
        QTRY_COMPARE(m_service.requestsTo("/api/link/crash-alert").size(), alertsBefore + 1);
        QCOMPARE(logTexts().count(crashLine), 1);
        // Attempts meet a frozen OBS (accepted, never answered): still one alert.
        QTest::qWait(4000);
        QCOMPARE(m_service.requestsTo("/api/link/crash-alert").size(), alertsBefore + 1);

        m_obs->thaw();
        QTRY_VERIFY_WITH_TIMEOUT(m_dashboard->obsStatus().obsConnected(), 20000);
        QTRY_COMPARE(logTexts().last(), u"Connected to OBS Studio"_s);
        command(u"SceneSwitch: Main"_s, u"Scene changed to Main"_s);
        command(u"StopStream"_s, u"Stream stopped"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!outputActive(), 10000);
        QCOMPARE(m_service.requestsTo("/api/link/crash-alert").size(), alertsBefore + 1);
    }
};

QTEST_GUILESS_MAIN(TestStreamingReal)
#include "tst_streaming_real.moc"
