/*
 * Runs the heartbeat and the command poll against a local sandbox server and checks what they do
 * to the controller, the log and the command handler. A fixture wires the parts together with
 * short timings. Tests then either call the heartbeat or disconnect directly, or set the stage:
 * "connected" starts the background work and "pairing" ends it. The sandbox's request list shows
 * what was sent, and prepared answers decide how each round goes. Many checks rest on waits that
 * are longer or shorter than the fixture's intervals, so the two must be changed together.
 */
#include "dashboard/dashboard_controller.h"
#include "fake_chat_connection.h"
#include "fake_host_services.h"
#include "flows/liveness.h"
#include "link/zude_client.h"
#include "zude_sandbox.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Records the commands it gets; each takes a little while, like a real OBS request.
struct SlowCommands final : CommandHandler {
    QStringList started;
    QStringList finished;
    // The text is taken by value because the coroutine still needs it after the pause, when the
    // caller's string may be gone. A command goes into started before the pause and into finished
    // after it, so one that was cut short would appear in started alone.
    QCoro::Task<> handleCommand(QString text) override {
        started << text;
        co_await QCoro::sleepFor(30ms);
        finished << text;
    }
};

// The waits in the tests are chosen around these two values: 150 ms lies inside the 300 ms poll
// pause, 400 ms lies beyond it, and 500 ms also covers two heartbeat intervals.
Timings fastTimings() {
    Timings t;
    t.heartbeatInterval = 200ms;
    t.commandPollPause = 300ms;
    return t;
}

// Member order matters: controller takes host when it is built, and members are destroyed in
// reverse, so liveness goes before the client and the controller it was given.
struct Fixture {
    FakeHostServices host;
    ZudeSandbox sandbox;
    DashboardController controller{host};
    std::unique_ptr<ZudeClient> client;
    std::unique_ptr<Liveness> liveness;
    SlowCommands commands;

    Fixture() {
        sandbox.listen();
        // A poll that finds no prepared answer is held open this long, which lets tests see it
        // pending.
        sandbox.commandHoldMs = 2000;
        // The sandbox must be listening before its address is asked for here.
        client = std::make_unique<ZudeClient>(sandbox.url());
        liveness = std::make_unique<Liveness>(controller, *client, fastTimings());
        liveness->setCommandHandler(&commands);
        // From here on a stage change reaches liveness through the controller, which is why most
        // tests only call setStage.
        controller.addStageActivity(liveness.get());
        // The sandbox gets the same pair as the controller, so requests are accepted unless a test
        // sets another status.
        sandbox.addValidLink(u"srv"_s, u"tok"_s);
        controller.setCredentials(LinkCredentials{u"srv"_s, u"tok"_s});
        controller.setChannel(u"MyChannel"_s);
        controller.setSetupCode(u"192847"_s);
        controller.setObsPassword(u"pw"_s);
    }
    QStringList logTexts() const {
        QStringList texts;
        for (const LogEntry& entry : controller.logEntries())
            texts << entry.type + u": "_s + entry.text;
        return texts;
    }
    // Counts polls that have arrived, whether they were answered or are still held open.
    qsizetype polls() const { return sandbox.requestsTo("/api/link/commands").size(); }
};

const QString retryLine =
    u"info: Could not verify the chat/profile link yet. Retrying in the background."_s;

} // namespace

class TestLiveness : public QObject {
    Q_OBJECT

private slots:
    // A 403 means the link itself is gone, so everything tied to it is cleared: credentials,
    // channel, setup code and chat connection. The OBS password is the one value left in the
    // stored session, and the stage goes back to pairing.
    void expiredLinkIsReset() {
        Fixture f;
        auto chat = std::make_shared<FakeChatConnection>();
        f.controller.setChatConnection(chat);
        f.controller.setStage(u"connected"_s);
        f.sandbox.heartbeatStatus = 403;
        QVERIFY(!QCoro::waitFor(f.liveness->sendHeartbeat()));

        QVERIFY(f.logTexts().contains(
            u"error: This Zude session is no longer active. Enter a new setup code."_s));
        QCOMPARE(f.controller.noticeText(),
                 u"This app is connected to OBS, but the chat/profile link has expired or was "
                 "replaced. Enter a new setup code to choose the right stream profile."_s);
        QCOMPARE(chat->closes, 1);
        QCOMPARE(f.controller.chatConnection(), nullptr);
        QVERIFY(!f.controller.linked());
        QCOMPARE(f.controller.channel(), QString());
        QCOMPARE(f.controller.setupCode(), QString());
        QCOMPARE(f.controller.stage(), u"pairing"_s);
        QCOMPARE(f.host.storedSession, std::optional(Session{u"pw"_s, {}, {}, {}, {}, {}}));
        QCOMPARE(f.controller.platform(), u"twitch"_s);
    }

    void softFailuresKeepTheLink_data() {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("500") << true;
        QTest::newRow("unreachable") << false;
    }

    // A server error or no server at all says nothing about the link, so sendHeartbeat still
    // returns true; false is what the tests for a 403 and for missing credentials expect. One log
    // line tells the user, and the stage stays where the fixture left it.
    void softFailuresKeepTheLink() {
        QFETCH(bool, reachable);
        Fixture f;
        f.sandbox.heartbeatStatus = 500;
        if (!reachable)
            f.sandbox.shutdown();
        QVERIFY(QCoro::waitFor(f.liveness->sendHeartbeat()));
        QCOMPARE(f.logTexts(), QStringList{retryLine});
        QVERIFY(f.controller.linked());
        QCOMPARE(f.controller.stage(), u"loading"_s);
    }

    void withoutCredentialsNothingIsSent() {
        Fixture f;
        f.controller.setCredentials(std::nullopt);
        QVERIFY(!QCoro::waitFor(f.liveness->sendHeartbeat()));
        // Also has to finish without credentials, rather than wait for a request that isn't made.
        QCoro::waitFor(f.liveness->sendDisconnect());
        QVERIFY(f.sandbox.requests.isEmpty());
    }

    void disconnectIsSentAndItsOutcomeIgnored() {
        Fixture f;
        f.sandbox.disconnectStatus = 500;
        QCoro::waitFor(f.liveness->sendDisconnect());
        QCOMPARE(f.sandbox.requestsTo("/api/link/disconnect").size(), 1);
        QVERIFY(f.logTexts().isEmpty());
    }

    void heartbeatsFollowTheStage() {
        Fixture f;
        f.controller.setStage(u"connected"_s);
        QCOMPARE(f.sandbox.requestsTo("/api/link/heartbeat").size(), 0); // not answered yet
        QTRY_VERIFY(f.sandbox.requestsTo("/api/link/heartbeat").size() >= 3);
        f.controller.setStage(u"pairing"_s);
        const auto sent = f.sandbox.requestsTo("/api/link/heartbeat").size();
        // 500 ms would hold two more heartbeats at 200 ms each, so a timer that kept running would
        // exceed the one extra request allowed below.
        QTest::qWait(500);
        QVERIFY(f.sandbox.requestsTo("/api/link/heartbeat").size() <= sent + 1); // one in flight
    }

    void commandsRunOneAfterAnother() {
        Fixture f;
        // One prepared answer serves the first poll; the next poll finds the queue empty and is
        // held.
        f.sandbox.commandAnswers.enqueue({200, "{\"commands\":[\"first\",\"second\"]}"});
        f.controller.setStage(u"connected"_s);
        QTRY_COMPARE(f.commands.finished, (QStringList{u"first"_s, u"second"_s}));
        QCOMPARE(f.commands.started, f.commands.finished);
        // The next poll follows at once and is held open.
        QTRY_COMPARE(f.sandbox.pendingCommandPolls(), 1);
        // Answers the poll that is being held, so the command arrives without waiting for the hold
        // of 2000 ms to end.
        f.sandbox.queueCommand(u"third"_s);
        QTRY_COMPARE(f.commands.finished.size(), 3);
        f.controller.setStage(u"pairing"_s);
    }

    // Elements are handled in order until one isn't text: "first" runs, 7 fails the round, and
    // "third" isn't even started. The failed round is then followed by the usual pause before the
    // second poll.
    void aNonTextElementFailsTheRound() {
        Fixture f;
        f.sandbox.commandAnswers.enqueue({200, "{\"commands\":[\"first\",7,\"third\"]}"});
        f.controller.setStage(u"connected"_s);
        QTRY_COMPARE(f.commands.finished, QStringList{u"first"_s});
        QCOMPARE(f.polls(), 1);
        QTest::qWait(150); // inside the pause: no request yet
        QCOMPARE(f.polls(), 1);
        QTRY_COMPARE(f.polls(), 2);
        QCOMPARE(f.commands.started, QStringList{u"first"_s});
        f.controller.setStage(u"pairing"_s);
    }

    void forbiddenEndsThePollSilently() {
        Fixture f;
        // The heartbeat is kept successful so that the refusal comes from the poll alone.
        f.sandbox.heartbeatStatus = 200;
        f.sandbox.commandAnswers.enqueue({403, ""});
        f.controller.setStage(u"connected"_s);
        QTRY_COMPARE(f.polls(), 1);
        // Longer than the 300 ms pause, so a poll that treated 403 as an ordinary failed round
        // would have been sent again by now.
        QTest::qWait(500);
        QCOMPARE(f.polls(), 1);
        QVERIFY(f.logTexts().isEmpty());
        f.controller.setStage(u"pairing"_s);
    }

    void leavingTheStageCancelsThePoll() {
        Fixture f;
        f.controller.setStage(u"connected"_s);
        QTRY_COMPARE(f.sandbox.pendingCommandPolls(), 1);
        f.controller.setStage(u"pairing"_s);
        QTRY_COMPARE(f.sandbox.pendingCommandPolls(), 0);
        // Outlasts the pause after a failed round: a cancelled poll must not be taken for one and
        // repeated.
        QTest::qWait(400);
        QCOMPARE(f.polls(), 1);
    }

    void aHangingPollCountsAsAFailedRound() {
        Fixture f;
        Timings timings = fastTimings();
        timings.commandPollLimit = 300ms;
        // The silence limit is shortened to 300 ms too; with the 300 ms pause the second poll is
        // due after about 600 ms, long before the sandbox would answer.
        f.client = std::make_unique<ZudeClient>(f.sandbox.url(), timings.commandPollLimit);
        f.liveness = std::make_unique<Liveness>(f.controller, *f.client, timings);
        f.liveness->setCommandHandler(&f.commands);
        f.sandbox.commandHoldMs = 60000; // a connection that never answers
        // Started and stopped by hand, since this Liveness was not registered with the controller
        // as a stage activity.
        f.liveness->start();
        QTRY_COMPARE(f.polls(), 2);
        // Failed polls log nothing; the one line accepted here is the notice that a failed
        // heartbeat writes.
        QVERIFY(f.logTexts().isEmpty() || f.logTexts() == QStringList{retryLine});
        f.liveness->stop();
    }

    // An error status and an unreadable body are treated alike: each costs one pause of 300 ms, so
    // "after" arrives on the third poll after roughly 600 ms. More polls may already have
    // followed, hence the lower bound on their number.
    void failedRoundsPauseAndTryAgain() {
        Fixture f;
        f.sandbox.commandAnswers.enqueue({500, "{}"});
        f.sandbox.commandAnswers.enqueue({200, "not json"});
        f.sandbox.commandAnswers.enqueue({200, "{\"commands\":[\"after\"]}"});
        f.controller.setStage(u"connected"_s);
        QTRY_COMPARE(f.commands.finished, QStringList{u"after"_s});
        QVERIFY(f.polls() >= 3);
        QVERIFY(f.logTexts().isEmpty());
        f.controller.setStage(u"pairing"_s);
    }
};

QTEST_GUILESS_MAIN(TestLiveness)
#include "tst_liveness.moc"
