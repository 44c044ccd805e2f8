/*
 * Tests the two loops that Liveness runs while a link session is in its connected stage: periodic
 * heartbeats, and a long poll that fetches commands and passes them to a handler. Entering the
 * stage starts both and leaving it ends both, so the cases bring a link up, count the requests at
 * the sandbox and compare the commands that were run. Failed poll rounds pause and repeat, while a
 * 403 ends the poll.
 */
#include "awaited.h"
#include "link_fixture.h"

#include "flows/command_handler.h"
#include "flows/liveness.h"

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
    QCoro::Task<> handleCommand(QString text) override {
        // Noted before the wait, and "finished" after it, so a command that was begun but not
        // completed shows as a difference between the two lists.
        started << text;
        co_await QCoro::sleepFor(30ms);
        finished << text;
    }
};

struct Fixture : LinkFixture {
    explicit Fixture(Timings t = shortTimings()) : LinkFixture(t) {
        // A poll with no command to deliver is held open for up to two seconds.
        sandbox.commandHoldMs = 2000;
        liveness = std::make_unique<Liveness>(*session, *zude, commands, t);
    }
    // Leaves the connected stage while the members still exist, so that the loops stop before the
    // objects they use are destroyed.
    ~Fixture() { leave(); }
    void leave() {
        if (session->stage() == LinkSession::Stage::Connected)
            awaited(session->drop(LinkSession::DropReason::SwitchProfile));
    }
    qsizetype polls() const { return requestsTo("/api/link/commands"); }
    qsizetype heartbeats() const { return requestsTo("/api/link/heartbeat"); }

    // Declared before liveness, which is given a reference to it: members are destroyed in reverse
    // order, so the handler outlives its user.
    SlowCommands commands;
    std::unique_ptr<Liveness> liveness;
};

} // namespace

class TestLiveness : public QObject {
    Q_OBJECT

private slots:
    void heartbeatsFollowTheStage() {
        Fixture f;
        f.bringUpLink();
        // The link's own heartbeat, then one at once on entering the stage and one per period.
        QTRY_VERIFY(f.heartbeats() >= 4);
        f.leave();
        const auto sent = f.heartbeats();
        QTest::qWait(500);
        QVERIFY(f.heartbeats() <= sent + 1); // one in flight
    }

    void commandsRunOneAfterAnother() {
        Fixture f;
        f.sandbox.commandAnswers.enqueue({200, "{\"commands\":[\"first\",\"second\"]}"});
        f.bringUpLink();
        QTRY_COMPARE(f.commands.finished, (QStringList{u"first"_s, u"second"_s}));
        QCOMPARE(f.commands.started, f.commands.finished);
        // The next poll follows at once and is held open.
        QTRY_COMPARE(f.sandbox.pendingCommandPolls(), 1);
        // Answers the poll that is being held, so the command arrives without waiting for another
        // round.
        f.sandbox.queueCommand(u"third"_s);
        QTRY_COMPARE(f.commands.finished.size(), 3);
    }

    // Elements are run as they are read: "first" is done before the 7 fails the round, and "third"
    // is never reached.
    void aNonTextElementFailsTheRound() {
        Fixture f;
        f.sandbox.commandAnswers.enqueue({200, "{\"commands\":[\"first\",7,\"third\"]}"});
        f.bringUpLink();
        QTRY_COMPARE(f.commands.finished, QStringList{u"first"_s});
        QCOMPARE(f.polls(), 1);
        QTest::qWait(150); // inside the pause: no request yet
        QCOMPARE(f.polls(), 1);
        QTRY_COMPARE(f.polls(), 2);
        // The failed batch is not run again by the next poll.
        QCOMPARE(f.commands.started, QStringList{u"first"_s});
    }

    void forbiddenEndsThePollSilently() {
        Fixture f;
        f.sandbox.heartbeatStatus = 200;
        f.sandbox.commandAnswers.enqueue({403, ""});
        f.bringUpLink();
        QTRY_COMPARE(f.polls(), 1);
        // Waits well beyond the pause of a failed round, which would have brought a second poll by
        // now.
        QTest::qWait(500);
        QCOMPARE(f.polls(), 1);
        QVERIFY(f.logLines().isEmpty());
    }

    void leavingTheStageCancelsThePoll() {
        Fixture f;
        f.bringUpLink();
        QTRY_COMPARE(f.sandbox.pendingCommandPolls(), 1);
        f.leave();
        QTRY_COMPARE(f.sandbox.pendingCommandPolls(), 0);
        QTest::qWait(400);
        QCOMPARE(f.polls(), 1);
    }

    void aHangingPollCountsAsAFailedRound() {
        // The sandbox would hold the poll for a minute, so the second request can only come from
        // the 300 ms limit.
        Timings timings = LinkFixture::shortTimings();
        timings.commandPollLimit = 300ms;
        Fixture f(timings);
        f.sandbox.commandHoldMs = 60000; // a connection that never answers
        f.bringUpLink();
        QTRY_COMPARE(f.polls(), 2);
        QVERIFY(f.logLines().isEmpty());
    }

    // Empty batches answered at once do not make the poll spin; each poll still runs its commands.
    void answersAtOnceAreSpacedOut() {
        Fixture f;
        // Only the second answer carries a command; the others are empty and come back at once.
        for (int i = 0; i < 200; ++i)
            f.sandbox.commandAnswers.enqueue({200, i == 1 ? "{\"commands\":[\"one\"]}" : "{}"});
        f.bringUpLink();
        QTest::qWait(900); // three minimum spans of 300 ms
        // Polls at 0, 300, 600 and 900 ms make four, and one more is allowed for timing. Without
        // the spacing, the 200 queued answers would be used up quickly.
        QVERIFY2(f.polls() <= 5, qPrintable(QString::number(f.polls())));
        QVERIFY(f.polls() >= 2);
        QCOMPARE(f.commands.finished, QStringList{u"one"_s});
    }

    void failedRoundsPauseAndTryAgain() {
        Fixture f;
        // Two kinds of failure in a row, an error status and a body that is not JSON. Neither may
        // end the loop or write to the log.
        f.sandbox.commandAnswers.enqueue({500, "{}"});
        f.sandbox.commandAnswers.enqueue({200, "not json"});
        f.sandbox.commandAnswers.enqueue({200, "{\"commands\":[\"after\"]}"});
        f.bringUpLink();
        QTRY_COMPARE(f.commands.finished, QStringList{u"after"_s});
        QVERIFY(f.polls() >= 3);
        QVERIFY(f.logLines().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLiveness)
#include "tst_liveness.moc"
