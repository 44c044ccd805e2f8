#include "flows/account_linking.h"
#include "dashboard/dashboard_controller.h"
#include "fake_chat_connection.h"
#include "fake_host_services.h"
#include "fake_obs_server.h"
#include "flows/liveness.h"
#include "obs/obs_client.h"
#include "recording_operations.h"
#include "link/zude_client.h"
#include "zude_sandbox.h"

#include <QCoro/QCoroTask>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(SandboxAnswer)

namespace {

const SandboxGrant grant{u"srv-new"_s, u"tok-new"_s, u"NewChannel"_s, QString(), u"twitch"_s};
const QString obsMissing = u"error: Can't finish setup — OBS is not connected."_s;

struct Fixture {
    FakeHostServices host;
    ZudeSandbox sandbox;
    FakeObsServer obsServer;
    ObsClient obs;
    DashboardController controller{host};
    RecordingOperations chat;
    std::unique_ptr<ZudeClient> client;
    std::unique_ptr<Liveness> liveness;
    std::unique_ptr<AccountLinking> linking;
    QStringList userCodes; // every value signInUserCode took

    Fixture() {
        sandbox.listen();
        client = std::make_unique<ZudeClient>(sandbox.url());
        Timings timings;
        timings.userDisconnectHold = 100ms;
        liveness = std::make_unique<Liveness>(controller, *client, timings);
        linking = std::make_unique<AccountLinking>(controller, *client, obs, *liveness, timings);
        controller.setOperations({.heartbeat = liveness.get(), .chat = &chat});
        controller.setStage(u"pairing"_s);
        controller.setObsPassword(u"pw"_s);
        QObject::connect(&controller, &DashboardController::signInUserCodeChanged, &controller,
                         [this] { userCodes << controller.signInUserCode(); });
    }
    void connectObs() { QVERIFY(QCoro::waitFor(obs.connect(obsServer.url()))); }
    QStringList log() const {
        QStringList texts;
        for (const LogEntry& entry : controller.logEntries())
            texts << entry.type + u": "_s + entry.text;
        return texts;
    }
    void signIn() { QCoro::waitFor(linking->startDeviceSignIn()); }
    void expectSignInIdle() const {
        QVERIFY(!controller.signingIn());
        QCOMPARE(controller.signInUserCode(), QString());
        QVERIFY(!controller.signInCancelled());
    }
};

} // namespace

class TestAccountLinking : public QObject {
    Q_OBJECT

private slots:
    void linkingNeedsObs() {
        Fixture f;
        f.signIn();
        QCOMPARE(f.controller.errorText(), u"OBS is not connected. Connect OBS first, then sign in."_s);
        QCOMPARE(f.log(), QStringList{obsMissing});
        QCOMPARE(f.controller.stage(), u"obs"_s);

        f.controller.setStage(u"pairing"_s);
        f.controller.setSetupCode(u"192847"_s);
        QCoro::waitFor(f.linking->submitSetupCode());
        QCOMPARE(f.controller.errorText(),
                 u"OBS is not connected. Connect OBS first, then enter your setup code."_s);
        QCOMPARE(f.controller.stage(), u"obs"_s);
        QVERIFY(f.sandbox.requests.isEmpty());
    }

    void signInPendingThenApproved() {
        Fixture f;
        f.connectObs();
        f.controller.setErrorText(u"old"_s);
        f.sandbox.devicePollAnswers.enqueue({200, "{\"status\":\"pending\"}"});
        QObject::connect(&f.sandbox, &ZudeSandbox::requestReceived, &f.sandbox,
                         [&f](const SandboxRequest& request) {
                             if (request.path() == "/api/link/device/start")
                                 f.sandbox.approveDeviceSignIn(grant);
                         });
        f.signIn();

        QCOMPARE(f.log(), (QStringList{u"info: Starting sign-in..."_s,
                                       u"info: Waiting for you to approve in the browser..."_s,
                                       u"success: Connected to #NewChannel"_s}));
        QCOMPARE(f.controller.errorText(), QString());
        QCOMPARE(f.userCodes.first(), u"WDJB-MJHT"_s);
        QCOMPARE(f.host.openedUrls.size(), 1);
        QVERIFY(f.host.openedUrls.first().startsWith(f.sandbox.url() + u"/device?code="_s));
        QCOMPARE(f.sandbox.requestsTo("/api/link/device/poll").size(), 2);
        QCOMPARE(f.controller.stage(), u"connected"_s);
        QCOMPARE(f.chat.calls, QStringList{u"chat:NewChannel"_s});
        QCOMPARE(f.host.storedSession, std::optional(Session{u"pw"_s, QString(), u"NewChannel"_s,
                                                             u"srv-new"_s, u"tok-new"_s,
                                                             u"twitch"_s}));
        f.expectSignInIdle();
    }

    void signInFailures_data() {
        QTest::addColumn<std::optional<SandboxAnswer>>("start");
        QTest::addColumn<std::optional<SandboxAnswer>>("poll");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("polls");

        using Start = std::optional<SandboxAnswer>;
        QTest::newRow("expired") << Start() << std::optional(SandboxAnswer{200, "{\"status\":\"expired\"}"})
                                 << u"That sign-in expired. Click Sign in to try again."_s << 1;
        QTest::newRow("refused with a text")
            << Start() << std::optional(SandboxAnswer{400, "{\"error\":\"Save your chat settings first\"}"})
            << u"Save your chat settings first"_s << 1;
        QTest::newRow("refused without a text") << Start() << std::optional(SandboxAnswer{500, "{}"})
                                                << u"Sign-in failed."_s << 1;
        QTest::newRow("refused, not JSON") << Start() << std::optional(SandboxAnswer{502, "<html>"})
                                           << u"Sign-in failed."_s << 1;
        QTest::newRow("start refused") << Start(SandboxAnswer{500, ""}) << Start()
                                       << u"Could not start sign-in. Try again."_s << 0;
        QTest::newRow("approval without a link")
            << Start() << std::optional(SandboxAnswer{200, "{\"status\":\"approved\"}"})
            << u"The service sent an incomplete link. Try again."_s << 1;
        QTest::newRow("already past expiresAt")
            << Start(SandboxAnswer{200, "{\"deviceCode\":\"d\",\"userCode\":\"\",\"verificationUrlComplete\":"
                                        "\"https://zude.example/a\",\"expiresAt\":\"2000-01-01T00:00:00Z\"}"})
            << Start() << u"That sign-in expired. Click Sign in to try again."_s << 0;
        QTest::newRow("unreadable expiresAt")
            << Start(SandboxAnswer{200, "{\"deviceCode\":\"d\",\"userCode\":\"U\",\"verificationUrlComplete\":"
                                        "\"https://zude.example/a\",\"expiresAt\":\"whenever\"}"})
            << Start() << u"That sign-in expired. Click Sign in to try again."_s << 0;
    }

    void signInFailures() {
        QFETCH(std::optional<SandboxAnswer>, start);
        QFETCH(std::optional<SandboxAnswer>, poll);
        QFETCH(QString, text);
        QFETCH(int, polls);

        Fixture f;
        f.connectObs();
        f.sandbox.deviceStartAnswer = start;
        if (poll)
            f.sandbox.devicePollAnswers.enqueue(*poll);
        f.signIn();
        QCOMPARE(f.controller.errorText(), text);
        QCOMPARE(f.log().last(), u"error: "_s + text);
        QCOMPARE(f.sandbox.requestsTo("/api/link/device/poll").size(), polls);
        QCOMPARE(f.controller.stage(), u"pairing"_s);
        QCOMPARE(f.host.storedSession, std::nullopt);
        f.expectSignInIdle();
    }

    void browserThatCannotOpenFailsTheSignIn() {
        Fixture f;
        f.connectObs();
        f.sandbox.deviceStartAnswer = SandboxAnswer{
            200, "{\"deviceCode\":\"d\",\"userCode\":\"U\",\"verificationUrlComplete\":\"file:///etc/passwd\"}"};
        f.signIn();
        QCOMPARE(f.controller.errorText(), u"Sign-in failed"_s);
        QVERIFY(f.host.openedUrls.isEmpty());
        f.expectSignInIdle();
    }

    void cancelDuringAPauseSendsOneMorePoll() {
        Fixture f;
        f.connectObs();
        QObject::connect(&f.controller, &DashboardController::logChanged, &f.controller, [&f] {
            // Cancel a moment later, while the loop waits out its first pause.
            if (f.controller.logEntries().last().text.startsWith(u"Waiting for you"_s))
                QTimer::singleShot(200, &f.controller, [&f] { f.controller.cancelSignIn(); });
        });
        f.signIn();
        QCOMPARE(f.sandbox.requestsTo("/api/link/device/poll").size(), 1);
        QCOMPARE(f.log().last(), u"error: Sign-in cancelled."_s);
        QCOMPARE(f.controller.errorText(), QString());
        QCOMPARE(f.controller.stage(), u"pairing"_s);
        f.expectSignInIdle();
    }

    void kickApprovalStartsNoChatListener() {
        Fixture f;
        f.connectObs();
        SandboxGrant kick = grant;
        kick.platform = u"kick"_s;
        f.sandbox.devicePollAnswers.enqueue(
            {200, "{\"serverId\":\"k\",\"linkToken\":\"t\",\"channel\":\"kicker\",\"platform\":\"kick\"}"});
        f.sandbox.addValidLink(u"k"_s, u"t"_s);
        f.signIn();
        QCOMPARE(f.log().last(), u"success: Connected to #kicker"_s);
        QCOMPARE(f.controller.platform(), u"kick"_s);
        QVERIFY(f.chat.calls.isEmpty());
        QCOMPARE(f.host.storedSession->platform, u"kick"_s);
    }

    void setupCode() {
        Fixture f;
        QCoro::waitFor(f.linking->submitSetupCode());
        QCOMPARE(f.controller.errorText(), u"Please enter a pairing code"_s);
        QVERIFY(f.log().isEmpty());

        f.connectObs();
        f.sandbox.addSetupCode(u"192847"_s, grant);
        f.controller.setSetupCode(u"192847"_s);
        QCoro::waitFor(f.linking->submitSetupCode());
        QCOMPARE(f.log(), (QStringList{u"info: Checking setup code 192847..."_s,
                                       u"success: Paired with #NewChannel"_s}));
        QCOMPARE(f.controller.errorText(), QString());
        QCOMPARE(f.controller.stage(), u"connected"_s);
        QCOMPARE(f.host.storedSession->pairing_code, u"192847"_s);
        QCOMPARE(f.controller.setupCode(), u"192847"_s);
    }

    void setupCodeRefused() {
        Fixture f;
        f.connectObs();
        f.sandbox.setupCodeRefusal = {400, "{\"error\":\"Save your chat settings first\"}"};
        f.controller.setSetupCode(u"111111"_s);
        QCoro::waitFor(f.linking->submitSetupCode());
        QCOMPARE(f.controller.errorText(), u"Save your chat settings first"_s);
        QCOMPARE(f.log().last(), u"error: Save your chat settings first"_s);
        QCOMPARE(f.controller.setupCode(), u"111111"_s);
        QCOMPARE(f.controller.stage(), u"pairing"_s);
    }

    void setupCodeAcceptedButHeartbeatRefused() {
        Fixture f;
        f.connectObs();
        f.sandbox.addSetupCode(u"192847"_s, grant);
        f.sandbox.heartbeatStatus = 403;
        f.controller.setSetupCode(u"192847"_s);
        QCoro::waitFor(f.linking->submitSetupCode());
        QCOMPARE(f.log(),
                 (QStringList{u"info: Checking setup code 192847..."_s,
                              u"success: Paired with #NewChannel"_s,
                              u"error: This Zude session is no longer active. Enter a new setup code."_s}));
        QCOMPARE(f.controller.stage(), u"pairing"_s);
        QCOMPARE(f.host.storedSession, std::optional(Session{u"pw"_s, {}, {}, {}, {}, {}}));
        QCOMPARE(f.controller.errorText(), QString());
    }

    void unlinking_data() {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("obsKept");
        QTest::addColumn<bool>("chatRecorded");
        QTest::addColumn<int>("stored"); // 0 untouched, 1 password-only, 2 erased
        QTest::newRow("switchProfile") << u"switchProfile"_s << u"pairing"_s << true << false << 1;
        QTest::newRow("disconnectAll") << u"disconnectAll"_s << u"obs"_s << false << true << 0;
        QTest::newRow("forgetSetup") << u"forgetSetup"_s << u"obs"_s << false << true << 2;
    }

    void unlinking() {
        QFETCH(QString, handler);
        QFETCH(QString, stage);
        QFETCH(bool, obsKept);
        QFETCH(bool, chatRecorded);
        QFETCH(int, stored);

        Fixture f;
        f.connectObs();
        const Session before{u"pw"_s, u"1"_s, u"chan"_s, u"s"_s, u"t"_s, u"twitch"_s};
        f.host.storedSession = before;
        f.controller.setCredentials(LinkCredentials{u"s"_s, u"t"_s});
        f.controller.setChannel(u"chan"_s);
        f.controller.setSetupCode(u"1"_s);
        f.controller.setNoticeText(u"old notice"_s);
        f.controller.addLog(u"earlier"_s);
        auto chat = std::make_shared<FakeChatConnection>();
        f.controller.setChatConnection(chat);
        f.controller.setStage(u"connected"_s);

        QList<bool> disconnecting;
        QObject::connect(&f.controller, &DashboardController::userDisconnectingChanged,
                         &f.controller, [&] { disconnecting << f.controller.userDisconnecting(); });
        QCoro::Task<> task = handler == u"switchProfile"_s ? f.linking->switchProfile()
                             : handler == u"disconnectAll"_s ? f.linking->disconnectAll()
                                                              : f.linking->forgetSetup();
        QCoro::waitFor(std::move(task));

        QCOMPARE(f.sandbox.requestsTo("/api/link/disconnect").size(), 1);
        QCOMPARE(f.controller.stage(), stage);
        QVERIFY(!f.controller.linked());
        QCOMPARE(f.controller.channel(), QString());
        QCOMPARE(f.controller.setupCode(), QString());
        QCOMPARE(chat->closes, 1);
        QCOMPARE(f.controller.chatConnection() != nullptr, chatRecorded);
        QCOMPARE(f.obs.identified(), obsKept);
        if (obsKept) {
            QCOMPARE(f.controller.noticeText(),
                     u"OBS is still connected. Enter the setup code from the dashboard profile you "
                     "want this app to control."_s);
            QCOMPARE(f.log().last(), u"info: Ready to pair with a different chat/profile."_s);
            QCOMPARE(f.controller.obsPassword(), u"pw"_s);
        } else {
            QCOMPARE(f.controller.noticeText(), QString());
            QVERIFY(f.log().isEmpty());
            QCOMPARE(f.controller.obsPassword(), QString());
        }
        const std::optional<Session> expected =
            stored == 0 ? std::optional(before)
                        : stored == 1 ? std::optional(Session{u"pw"_s, {}, {}, {}, {}, {}})
                                      : std::nullopt;
        QCOMPARE(f.host.storedSession, expected);
        QCOMPARE(disconnecting, QList<bool>{true});
        QTRY_COMPARE(disconnecting, (QList<bool>{true, false}));
    }
};

QTEST_GUILESS_MAIN(TestAccountLinking)
#include "tst_account_linking.moc"
