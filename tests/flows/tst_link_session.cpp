/*
 * Tests how a LinkSession enters, keeps and loses a link, against a sandboxed service whose
 * heartbeat answers can be set, queued and delayed. Bringing a link up sends a heartbeat first;
 * its answer decides whether the session goes on to the connected stage, opens the chat and is
 * saved. Several cases let an answer arrive after the link has been dropped or replaced, and check
 * that it no longer has any effect. Those cases start a task without awaiting it, wait until its
 * request has reached the sandbox, and only then change the link.
 */
#include "awaited.h"
#include "link_fixture.h"

#include "common/launch.h"

#include <QCoro/QCoroTask>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Stage = LinkSession::Stage;
using Outcome = LinkSession::LinkUp::Outcome;

const QString expiryLine =
    u"error: This Zude session is no longer active. Enter a new setup code."_s;
const QString retryLine =
    u"info: Could not verify the chat/profile link yet. Retrying in the background."_s;
// What is left in the store after an expiry or a profile switch: the OBS password, with the setup
// code, channel, credentials and platform empty.
const Session passwordOnly{u"pw"_s, {}, {}, {}, {}, {}};

} // namespace

class TestLinkSession : public QObject {
    Q_OBJECT

private slots:
    void bringingALinkUp() {
        LinkFixture f;
        f.resumeLink();
        // The first argument is the line to log on success, the second the setup code to store
        // with the session.
        const auto up = awaited(f.session->bringUp(u"Up #MyChannel"_s, u"192847"_s));
        QCOMPARE(up.outcome, Outcome::Connected);
        QVERIFY(up.saved);
        QCOMPARE(f.chat.opened, QStringList{u"MyChannel"_s});
        QCOMPARE(f.logLines(), QStringList{u"success: Up #MyChannel"_s});
        QCOMPARE(f.session->stage(), Stage::Connected);
        QCOMPARE(f.host.storedSession, std::optional(Session{u"pw"_s, u"192847"_s, u"MyChannel"_s,
                                                             u"srv"_s, u"tok"_s, u"twitch"_s}));
    }

    // Only Twitch links open a chat connection. A Kick link comes up without one.
    void kickProfilesHaveNoChatListener() {
        LinkFixture f;
        f.bringUpLink(u"kick"_s);
        QCOMPARE(f.session->platformName(), u"Kick"_s);
        QVERIFY(f.chat.opened.isEmpty());
        QVERIFY(!f.session->hasChatConnection());
    }

    void expiryResetsTheLink() {
        LinkFixture f;
        // OBS is connected first so that the end of the case can show that losing the link leaves
        // the OBS connection alone.
        f.connectObs();
        f.bringUpLink();
        // Set only after the link is up, because bringing it up needs a heartbeat that succeeds.
        f.sandbox.heartbeatStatus = 403;
        QVERIFY(!awaited(f.session->sendHeartbeat()));

        QCOMPARE(f.logLines(), QStringList{expiryLine});
        QCOMPARE(f.session->noticeText(),
                 u"This app is connected to OBS, but the chat/profile link has expired or was "
                 "replaced. Enter a new setup code to choose the right stream profile."_s);
        QVERIFY(f.chat.connections.front()->retired);
        QVERIFY(!f.session->hasChatConnection());
        QVERIFY(!f.session->linked());
        QCOMPARE(f.session->channel(), QString());
        QCOMPARE(f.session->setupCode(), QString());
        QCOMPARE(f.session->stage(), Stage::Pairing);
        QCOMPARE(f.host.storedSession, std::optional(passwordOnly));
        QCOMPARE(f.session->platform(), Chat::Platform::Twitch);
        QVERIFY(f.obs.isIdentified());
        // No unlink request goes out, as the 403 means the service has already given up this link.
        QCOMPARE(f.requestsTo("/api/link/disconnect"), 0);
    }

    // Only a 403 ends a link. A server error and an unreachable service both count as "cannot
    // tell", so sendHeartbeat() still returns true and the stage does not change.
    void softFailuresKeepTheLink_data() {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("500") << true;
        QTest::newRow("unreachable") << false;
    }

    void softFailuresKeepTheLink() {
        QFETCH(bool, reachable);
        LinkFixture f;
        f.resumeLink();
        f.sandbox.heartbeatStatus = 500;
        if (!reachable)
            f.sandbox.shutdown();
        QVERIFY(awaited(f.session->sendHeartbeat()));
        QCOMPARE(f.logLines(), QStringList{retryLine});
        QVERIFY(f.session->linked());
        QCOMPARE(f.session->stage(), Stage::Loading);
        // Bringing the link up counts the soft failure as confirmation.
        QCOMPARE(awaited(f.session->bringUp({}, std::nullopt)).outcome, Outcome::Connected);
    }

    // With no credentials there is no link to ask about: the heartbeat reports false, bringUp()
    // reports Superseded, and neither sends a request or moves the stage.
    void withoutCredentialsNothingIsSent() {
        LinkFixture f;
        QVERIFY(!awaited(f.session->sendHeartbeat()));
        QCOMPARE(awaited(f.session->bringUp({}, std::nullopt)).outcome, Outcome::Superseded);
        QVERIFY(f.sandbox.requests.isEmpty());
        QCOMPARE(f.session->stage(), Stage::Loading);
    }

    // A heartbeat of the connected link is still in flight when the user disconnects; its 403
    // arrives afterwards and must not expire anything.
    void lateForbiddenDuringDisconnectAll() {
        LinkFixture f;
        f.connectObs();
        f.bringUpLink();
        const Session kept{u"pw"_s, u"192847"_s, u"MyChannel"_s, u"srv"_s, u"tok"_s, u"twitch"_s};
        f.host.storedSession = kept;
        // An answer is given as status, body and delay in milliseconds. The 300 ms keep this 403
        // on its way while the user disconnects.
        f.sandbox.heartbeatAnswers.enqueue({403, {}, 300});
        bool answered = true;
        launch(f.session.get(), f.session->sendHeartbeat(), [&](bool alive) { answered = alive; });
        // The first heartbeat was part of bringing the link up, the second is the one just
        // launched. Disconnecting before it has arrived would leave no late answer to test.
        QTRY_COMPARE(f.requestsTo("/api/link/heartbeat"), 2);

        awaited(f.session->drop(LinkSession::DropReason::Disconnect));
        QCOMPARE(f.session->stage(), Stage::Obs);
        // Longer than the 300 ms delay, so the 403 has arrived before the checks are repeated.
        QTest::qWait(500);
        QCOMPARE(f.session->stage(), Stage::Obs);
        // A disconnect keeps the stored session, unlike a profile switch, which reduces it to the
        // password.
        QCOMPARE(f.host.storedSession, std::optional(kept));
        QCOMPARE(f.session->noticeText(), QString());
        QVERIFY(!f.logLines().contains(expiryLine));
        QVERIFY(answered); // a stale answer is no expiry
    }

    // An old link's 403 arrives while a new link's heartbeat is awaited: the new link stands.
    void staleForbiddenDuringANewLink() {
        LinkFixture f;
        f.bringUpLink();
        f.sandbox.heartbeatAnswers.enqueue({403, {}, 150});   // the old link's
        f.sandbox.heartbeatAnswers.enqueue({200, "{}", 400}); // the new link's
        launch(f.session.get(), f.session->sendHeartbeat());
        // Queued answers are handed out in order of arrival. The old link's request must be in
        // before the new link sends its own, or the 403 would go to the new link.
        QTRY_COMPARE(f.requestsTo("/api/link/heartbeat"), 2);

        f.sandbox.addValidLink(u"srv-new"_s, u"tok-new"_s);
        f.session->adopt(
            LinkGrant{u"srv-new"_s, u"tok-new"_s, u"NewChannel"_s, Chat::Platform::Twitch});
        // The old link's 403 is due after 150 ms, while this heartbeat is answered only after 400
        // ms, so the 403 falls into the wait. The result must depend on the credentials the
        // request was sent with, not on the latest answer.
        const auto up = awaited(f.session->bringUp({}, u"111111"_s));
        QCOMPARE(up.outcome, Outcome::Connected);
        QCOMPARE(f.session->credentials(), (LinkCredentials{u"srv-new"_s, u"tok-new"_s}));
        QCOMPARE(f.session->channel(), u"NewChannel"_s);
        QCOMPARE(f.session->stage(), Stage::Connected);
        QCOMPARE(f.host.storedSession,
                 std::optional(Session{u"pw"_s, u"111111"_s, u"NewChannel"_s, u"srv-new"_s,
                                       u"tok-new"_s, u"twitch"_s}));
        QVERIFY(!f.logLines().contains(expiryLine));
    }

    // A link that changes while its own heartbeat is awaited does not enter "connected".
    void aLinkLeftDuringItsHeartbeatIsNotBroughtUp() {
        LinkFixture f;
        f.resumeLink();
        f.sandbox.heartbeatAnswers.enqueue({200, "{}", 300});
        std::optional<Outcome> outcome;
        launch(f.session.get(), f.session->bringUp({}, u"1"_s),
               [&](const LinkSession::LinkUp& up) { outcome = up.outcome; });
        // One request here, not two: resuming a link sends no heartbeat, so this is the one
        // bringUp() is waiting for.
        QTRY_COMPARE(f.requestsTo("/api/link/heartbeat"), 1);
        awaited(f.session->drop(LinkSession::DropReason::SwitchProfile));
        QTRY_VERIFY(outcome.has_value());
        // The heartbeat was answered with 200, but the link it confirmed is gone. bringUp() has to
        // compare the link again after the wait, or it would save and show a dropped one.
        QCOMPARE(*outcome, Outcome::Superseded);
        QCOMPARE(f.session->stage(), Stage::Pairing);
        QCOMPARE(f.host.storedSession, std::optional(passwordOnly));
    }

    // Both requests are sent while the link is still held. The first 403 resets it; the second, 50
    // ms later, finds another state and must not log, save or reset again.
    void twoForbiddenAnswersExpireOnce() {
        LinkFixture f;
        f.bringUpLink();
        f.sandbox.heartbeatAnswers.enqueue({403, {}, 100});
        f.sandbox.heartbeatAnswers.enqueue({403, {}, 150});
        QList<bool> results;
        for (int i = 0; i < 2; ++i)
            launch(f.session.get(), f.session->sendHeartbeat(),
                   [&](bool alive) { results << alive; });
        QTRY_COMPARE(results.size(), 2);
        QCOMPARE(f.logLines().count(expiryLine), 1);
        QCOMPARE(f.host.calls.count(u"saveSession"_s), 1);
        QCOMPARE(f.session->stage(), Stage::Pairing);
    }

    void userDisconnectingCoversTheUnlink() {
        LinkFixture f;
        f.bringUpLink();
        QList<bool> seen;
        QObject::connect(f.session.get(), &LinkSession::userDisconnectingChanged, f.session.get(),
                         [&] { seen << f.session->userDisconnecting(); });
        awaited(f.session->drop(LinkSession::DropReason::SwitchProfile));
        // drop() returns while the flag is still set. It is cleared later, so a loss that happens
        // in between still counts as wanted by the user.
        QCOMPARE(seen, QList<bool>{true});
        QTRY_COMPARE(seen, (QList<bool>{true, false}));
    }
};

QTEST_GUILESS_MAIN(TestLinkSession)
#include "tst_link_session.moc"
