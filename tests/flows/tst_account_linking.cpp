/*
 * Runs AccountLinking's handlers against ZudeSandbox over loopback HTTP and compares what they
 * leave behind: the session's stage, the log, the error box, the stored session and the requests
 * the service received. A test scripts the sandbox and the host first, then runs a handler to its
 * end with awaited(), or with launch() where it has to act in between. Sign-in goes through a
 * start request, the opening of an address and polls; a setup code goes through one init request;
 * both end in a link that a heartbeat can still undo. The unlinking tests start from a link that
 * is already up.
 */
#include "awaited.h"
#include "common/launch.h"
#include "link_fixture.h"

#include "flows/account_linking.h"
#include "flows/error_box.h"
#include "flows/sign_in_status.h"

#include <QCoro/QCoroTask>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Stands at global scope because the macro specializes a template of Qt's own, which cannot be
// done from inside the unnamed namespace below.
Q_DECLARE_METATYPE(SandboxAnswer)

namespace {

using Stage = LinkSession::Stage;

// The fourth member, twitchChannel, is empty and so is left out of the JSON. The name in
// "Connected to #NewChannel" therefore comes from the channel member.
const SandboxGrant grant{u"srv-new"_s, u"tok-new"_s, u"NewChannel"_s, QString(), u"twitch"_s};
// The log wording is the same whichever way of linking was tried, while the error box names the
// next step ("then sign in" or "then enter your setup code").
const QString obsMissing = u"error: Can't finish setup — OBS is not connected."_s;

// The declaration order matters: linking is built from signInStatus and errors, so both must stand
// before it. The session, host, OBS and log come from the base class and so exist before any
// member here, and they outlive linking.
struct Fixture : LinkFixture {
    SignInStatus signInStatus;
    ErrorBox errors;
    AccountLinking linking{*session, signInStatus, *zude, obs, host, errors, log};
    QStringList userCodes; // every value the sign-in's user code took

    Fixture() {
        // This password comes back as the first field of the sessions the tests expect in the
        // store.
        session->setObsPassword(u"pw"_s);
        awaited(session->awaitLink()); // the pairing screen
        // Cleared after reaching the pairing screen, so that anything found in the store or among
        // the calls later was put there by the test itself. Clearing earlier would let traces of
        // the setup count as results.
        host.storedSession.reset();
        host.calls.clear();
        QObject::connect(&signInStatus, &SignInStatus::userCodeChanged, &signInStatus,
                         [this] { userCodes << signInStatus.userCode(); });
    }
    // Returns when the whole sign-in has ended, approved or not. Whatever must happen during it
    // has to be scripted or connected beforehand.
    void signIn() { awaited(linking.startDeviceSignIn()); }
    // What must hold after a sign-in however it ended: no code, address or cancel flag is left for
    // the next one. A failing check here returns from this helper alone; the test is marked as
    // failed but its own code goes on.
    void expectSignInIdle() const {
        QVERIFY(!signInStatus.signingIn());
        QCOMPARE(signInStatus.userCode(), QString());
        QCOMPARE(signInStatus.addressToOpen(), QString());
        QVERIFY(!signInStatus.cancelled());
    }
};

} // namespace

class TestAccountLinking : public QObject {
    Q_OBJECT

private slots:
    // OBS is not connected here, so both ways of linking must stop at the OBS stage with their own
    // text.
    void linkingNeedsObs() {
        Fixture f;
        f.signIn();
        QCOMPARE(f.errors.text(), u"OBS is not connected. Connect OBS first, then sign in."_s);
        QCOMPARE(f.logLines(), QStringList{obsMissing});
        QCOMPARE(f.session->stage(), Stage::Obs);

        // Goes back to the pairing screen before the second attempt. Without this the stage would
        // still be Obs from the sign-in, and the check below would hold even if submitSetupCode()
        // never changed it.
        awaited(f.session->awaitLink());
        f.session->setSetupCode(u"192847"_s);
        awaited(f.linking.submitSetupCode());
        QCOMPARE(f.errors.text(),
                 u"OBS is not connected. Connect OBS first, then enter your setup code."_s);
        QCOMPARE(f.session->stage(), Stage::Obs);
        // OBS is checked before the service is asked: neither attempt sent a request, although the
        // second had a code to send.
        QVERIFY(f.sandbox.requests.isEmpty());
    }

    void signInPendingThenApproved() {
        Fixture f;
        f.connectObs();
        // An old message, there to show that a new sign-in clears it.
        f.errors.show(u"old"_s);
        // Scripted answers are used before the sign-in's real state is looked at. The first poll
        // thus gets "pending" although the sign-in is approved from the start, and the second gets
        // the grant, which makes the two polls counted below.
        f.sandbox.devicePollAnswers.enqueue({200, "{\"status\":\"pending\"}"});
        QObject::connect(&f.sandbox, &ZudeSandbox::requestReceived, &f.sandbox,
                         [&f](const SandboxRequest& request) {
                             if (request.path() == "/api/link/device/start")
                                 f.sandbox.approveDeviceSignIn(grant);
                         });
        f.signIn();

        QCOMPARE(f.logLines(), (QStringList{u"info: Starting sign-in..."_s,
                                            u"info: Waiting for you to approve in the browser..."_s,
                                            u"success: Connected to #NewChannel"_s}));
        QCOMPARE(f.errors.text(), QString());
        // The code is cleared by the time signIn() returns, so it can be checked only through the
        // values recorded from the change signal.
        QCOMPARE(f.userCodes.first(), u"WDJB-MJHT"_s);
        QCOMPARE(f.host.openedUrls.size(), 1);
        QVERIFY(f.host.openedUrls.first().startsWith(f.sandbox.url() + u"/device?code="_s));
        QCOMPARE(f.sandbox.requestsTo("/api/link/device/poll").size(), 2);
        QCOMPARE(f.session->stage(), Stage::Connected);
        QCOMPARE(f.chat.opened, QStringList{u"NewChannel"_s});
        // The second field, the pairing code, is empty because this link came from a sign-in and
        // not from a setup code.
        QCOMPARE(f.host.storedSession,
                 std::optional(Session{u"pw"_s, QString(), u"NewChannel"_s, u"srv-new"_s,
                                       u"tok-new"_s, u"twitch"_s}));
        f.expectSignInIdle();
    }

    // An empty start keeps the sandbox's own start answer, and an empty poll queues nothing. The
    // polls column is the number of poll requests expected: 0 where the sign-in must end before it
    // asks even once.
    void signInFailures_data() {
        QTest::addColumn<std::optional<SandboxAnswer>>("start");
        QTest::addColumn<std::optional<SandboxAnswer>>("poll");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("polls");

        using Start = std::optional<SandboxAnswer>;
        QTest::newRow("expired") << Start()
                                 << std::optional(SandboxAnswer{200, "{\"status\":\"expired\"}"})
                                 << u"That sign-in expired. Click Sign in to try again."_s << 1;
        // A text in the answer's "error" member is shown as it is; the two rows after this one
        // have none to show and fall back to "Sign-in failed."
        QTest::newRow("refused with a text")
            << Start()
            << std::optional(SandboxAnswer{400, "{\"error\":\"Save your chat settings first\"}"})
            << u"Save your chat settings first"_s << 1;
        QTest::newRow("refused without a text")
            << Start() << std::optional(SandboxAnswer{500, "{}"}) << u"Sign-in failed."_s << 1;
        QTest::newRow("refused, not JSON")
            << Start() << std::optional(SandboxAnswer{502, "<html>"}) << u"Sign-in failed."_s << 1;
        QTest::newRow("start refused") << Start(SandboxAnswer{500, ""}) << Start()
                                       << u"Could not start sign-in. Try again."_s << 0;
        // The status alone is not enough: without the server id and token there is nothing to link
        // with, so an approval like this counts as a failure.
        QTest::newRow("approval without a link")
            << Start() << std::optional(SandboxAnswer{200, "{\"status\":\"approved\"}"})
            << u"The service sent an incomplete link. Try again."_s << 1;
        // An expiry in 2000 has passed before the first poll is due, so the expected count is 0.
        // The empty userCode does not change the outcome.
        QTest::newRow("already past expiresAt")
            << Start(SandboxAnswer{
                   200, "{\"deviceCode\":\"d\",\"userCode\":\"\",\"verificationUrlComplete\":"
                        "\"https://zude.example/a\",\"expiresAt\":\"2000-01-01T00:00:00Z\"}"})
            << Start() << u"That sign-in expired. Click Sign in to try again."_s << 0;
        // A time that cannot be read is treated like one that has passed, with the same text and
        // no poll, so the sign-in does not go on waiting without a known end.
        QTest::newRow("unreadable expiresAt")
            << Start(SandboxAnswer{
                   200, "{\"deviceCode\":\"d\",\"userCode\":\"U\",\"verificationUrlComplete\":"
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
        // Assigning an empty optional leaves the sandbox's default start answer in force.
        f.sandbox.deviceStartAnswer = start;
        if (poll)
            f.sandbox.devicePollAnswers.enqueue(*poll);
        f.signIn();
        QCOMPARE(f.errors.text(), text);
        // The log's last line must carry the same text as the error box, after the "error: " that
        // logLines() shows for its kind.
        QCOMPARE(f.logLines().last(), u"error: "_s + text);
        QCOMPARE(f.sandbox.requestsTo("/api/link/device/poll").size(), polls);
        QCOMPARE(f.session->stage(), Stage::Pairing);
        // The fixture emptied the store, so this shows that a failed sign-in writes nothing, not
        // even the password.
        QCOMPARE(f.host.storedSession, std::nullopt);
        f.expectSignInIdle();
    }

    // No browser could be opened: the address is shown to be opened elsewhere, and the sign-in
    // waits for the approval all the same.
    void withoutABrowserTheAddressIsShown() {
        Fixture f;
        f.connectObs();
        f.host.openFailure = u"Unable to detect a web browser to launch"_s;
        QStringList shown;
        QObject::connect(&f.signInStatus, &SignInStatus::addressToOpenChanged, &f.signInStatus,
                         [&f, &shown] { shown << f.signInStatus.addressToOpen(); });
        f.sandbox.devicePollAnswers.enqueue({200, "{\"status\":\"pending\"}"});
        QObject::connect(&f.sandbox, &ZudeSandbox::requestReceived, &f.sandbox,
                         [&f](const SandboxRequest& request) {
                             if (request.path() == "/api/link/device/start")
                                 f.sandbox.approveDeviceSignIn(grant);
                         });
        f.signIn();

        // Two changes: the address is set when the browser fails to open and cleared when the
        // sign-in ends. It has to be caught from the signal, as nothing is left to read
        // afterwards.
        QCOMPARE(shown.size(), 2);
        const QString address = shown.first();
        QVERIFY(address.startsWith(f.sandbox.url() + u"/device?code="_s));
        QCOMPARE(shown.last(), QString());
        QCOMPARE(f.logLines(),
                 (QStringList{u"info: Starting sign-in..."_s,
                              u"error: Could not open a browser: Unable to detect a web browser "
                              "to launch"_s,
                              u"info: Waiting for you to approve at "_s + address + u" ..."_s,
                              u"success: Connected to #NewChannel"_s}));
        // The browser failure is an error in the log only. The error box stays empty because the
        // sign-in can still succeed.
        QCOMPARE(f.errors.text(), QString());
        QCOMPARE(f.session->stage(), Stage::Connected);
        f.expectSignInIdle();
    }

    // Unlike a browser that fails to start, an address of the wrong kind ends the sign-in: the
    // file: address is not passed to the host at all. The text has no full stop here, unlike the
    // "Sign-in failed." of a refused poll.
    void browserThatCannotOpenFailsTheSignIn() {
        Fixture f;
        f.connectObs();
        f.sandbox.deviceStartAnswer =
            SandboxAnswer{200, "{\"deviceCode\":\"d\",\"userCode\":\"U\","
                               "\"verificationUrlComplete\":\"file:///etc/passwd\"}"};
        f.signIn();
        QCOMPARE(f.errors.text(), u"Sign-in failed"_s);
        QVERIFY(f.host.openedUrls.isEmpty());
        f.expectSignInIdle();
    }

    // The sandbox asks for 1000 ms between polls, so a cancel after 200 ms falls into the first
    // pause. The one poll counted below is sent after the cancel; its answer is still "pending",
    // and the loop then stops.
    void cancelDuringAPauseSendsOneMorePoll() {
        Fixture f;
        f.connectObs();
        QObject::connect(&f.log, &ActivityLog::added, &f.log, [&f] {
            // Cancel a moment later, while the loop waits out its first pause.
            if (f.log.entries().last().text.startsWith(u"Waiting for you"_s))
                QTimer::singleShot(200, &f.log, [&f] { f.linking.cancelSignIn(); });
        });
        f.signIn();
        QCOMPARE(f.sandbox.requestsTo("/api/link/device/poll").size(), 1);
        QCOMPARE(f.logLines().last(), u"error: Sign-in cancelled."_s);
        // Cancelling is the user's own choice, so it is logged but not put in the error box.
        QCOMPARE(f.errors.text(), QString());
        QCOMPARE(f.session->stage(), Stage::Pairing);
        f.expectSignInIdle();
    }

    void kickApprovalStartsNoChatListener() {
        Fixture f;
        f.connectObs();
        SandboxGrant kick = grant;
        kick.platform = u"kick"_s;
        // This answer has no "status" member; the server id and token in it are enough for the
        // sign-in to count as approved.
        f.sandbox.devicePollAnswers.enqueue({200, "{\"serverId\":\"k\",\"linkToken\":\"t\","
                                                  "\"channel\":\"kicker\",\"platform\":\"kick\"}"});
        // The sandbox did not grant these credentials itself, as the answer is scripted. Unless
        // they are made valid here, it would answer the link's heartbeat with 403.
        f.sandbox.addValidLink(u"k"_s, u"t"_s);
        f.signIn();
        QCOMPARE(f.logLines().last(), u"success: Connected to #kicker"_s);
        QCOMPARE(f.session->platform(), Chat::Platform::Kick);
        // The session is connected, yet no chat connection was opened: the listener is for Twitch
        // chat.
        QVERIFY(f.chat.opened.isEmpty());
        QCOMPARE(f.host.storedSession->platform, u"kick"_s);
    }

    void setupCode() {
        Fixture f;
        // An empty code is refused before OBS is looked at: OBS is not connected yet, but the text
        // is about the code, and nothing is logged.
        awaited(f.linking.submitSetupCode());
        QCOMPARE(f.errors.text(), u"Please enter a pairing code"_s);
        QVERIFY(f.logLines().isEmpty());

        f.connectObs();
        f.sandbox.addSetupCode(u"192847"_s, grant);
        f.session->setSetupCode(u"192847"_s);
        awaited(f.linking.submitSetupCode());
        QCOMPARE(f.logLines(), (QStringList{u"info: Checking setup code 192847..."_s,
                                            u"success: Paired with #NewChannel"_s}));
        QCOMPARE(f.errors.text(), QString());
        QCOMPARE(f.session->stage(), Stage::Connected);
        QCOMPARE(f.host.storedSession->pairingCode, u"192847"_s);
        // The code stays in the field after it was accepted.
        QCOMPARE(f.session->setupCode(), u"192847"_s);
    }

    void setupCodeRefused() {
        Fixture f;
        f.connectObs();
        f.sandbox.setupCodeRefusal = {400, "{\"error\":\"Save your chat settings first\"}"};
        f.session->setSetupCode(u"111111"_s);
        awaited(f.linking.submitSetupCode());
        QCOMPARE(f.errors.text(), u"Save your chat settings first"_s);
        QCOMPARE(f.logLines().last(), u"error: Save your chat settings first"_s);
        // A refused code also stays in the field, so the user can correct it instead of typing it
        // again.
        QCOMPARE(f.session->setupCode(), u"111111"_s);
        QCOMPARE(f.session->stage(), Stage::Pairing);
    }

    void setupCodeAcceptedButHeartbeatRefused() {
        Fixture f;
        f.connectObs();
        f.sandbox.addSetupCode(u"192847"_s, grant);
        // Overrides the answer for credentials that the sandbox itself has just granted, so the
        // code is accepted and the first heartbeat after it is refused.
        f.sandbox.heartbeatStatus = 403;
        f.session->setSetupCode(u"192847"_s);
        awaited(f.linking.submitSetupCode());
        QCOMPARE(
            f.logLines(),
            (QStringList{
                u"info: Checking setup code 192847..."_s, u"success: Paired with #NewChannel"_s,
                u"error: This Zude session is no longer active. Enter a new setup code."_s}));
        QCOMPARE(f.session->stage(), Stage::Pairing);
        // The link is taken out of the store again, and the password alone remains, so OBS need
        // not be set up anew.
        QCOMPARE(f.host.storedSession, std::optional(Session{u"pw"_s, {}, {}, {}, {}, {}}));
        QCOMPARE(f.errors.text(), QString());
    }

    // The code is edited while the service checks it: the accepted code is the one stored.
    void setupCodeEditedDuringTheCheck() {
        Fixture f;
        f.connectObs();
        f.sandbox.addSetupCode(u"192847"_s, grant);
        // Holds the answer back for 300 ms, which leaves time to edit the code while the check is
        // running.
        f.sandbox.setupCodeDelayMs = 300;
        f.session->setSetupCode(u"192847"_s);
        bool done = false;
        // Started without waiting for its end, since the edit has to happen while it runs.
        launch(&f.linking, f.linking.submitSetupCode(), [&] { done = true; });
        // Once the init request has arrived, 192847 has been sent. Editing before that could
        // change the code being checked and would test something else.
        QTRY_COMPARE(f.sandbox.requestsTo("/api/link/init").size(), 1);
        f.session->setSetupCode(u"555"_s);
        QTRY_VERIFY(done);
        QCOMPARE(f.session->stage(), Stage::Connected);
        QCOMPARE(f.host.storedSession->pairingCode, u"192847"_s);
    }

    // Saving fails after the link was made. The link is kept for this run, and the failure is
    // reported with different texts in the error box and the log.
    void linkThatCannotBeStoredStaysInForce() {
        Fixture f;
        f.connectObs();
        f.sandbox.addSetupCode(u"192847"_s, grant);
        f.host.saveFailure = u"Disk full"_s;
        f.session->setSetupCode(u"192847"_s);
        awaited(f.linking.submitSetupCode());
        QCOMPARE(f.session->stage(), Stage::Connected);
        QVERIFY(f.session->linked());
        QCOMPARE(f.errors.text(), u"Failed to validate pairing code"_s);
        QCOMPARE(f.logLines().last(), u"error: Pairing failed"_s);
    }

    // The three handlers differ in what they spare: switchProfile keeps OBS and the password,
    // disconnectAll leaves the stored session alone, and forgetSetup erases it. chatRecorded tells
    // whether the session still holds its closed chat connection afterwards.
    void unlinking_data() {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<bool>("obsKept");
        QTest::addColumn<bool>("chatRecorded");
        QTest::addColumn<int>("stored"); // 0 untouched, 1 password-only, 2 erased
        QTest::newRow("switchProfile")
            << u"switchProfile"_s << Stage::Pairing << true << false << 1;
        QTest::newRow("disconnectAll") << u"disconnectAll"_s << Stage::Obs << false << true << 0;
        QTest::newRow("forgetSetup") << u"forgetSetup"_s << Stage::Obs << false << true << 2;
    }

    void unlinking() {
        QFETCH(QString, handler);
        QFETCH(Stage, stage);
        QFETCH(bool, obsKept);
        QFETCH(bool, chatRecorded);
        QFETCH(int, stored);

        Fixture f;
        f.connectObs();
        f.bringUpLink();
        const Session before{u"pw"_s, u"192847"_s, u"MyChannel"_s, u"srv"_s, u"tok"_s, u"twitch"_s};
        // A full session with a pairing code, so that untouched, password-only and erased can be
        // told apart.
        f.host.storedSession = before;
        // Gives the log something to lose, so that an empty log below shows it was cleared.
        f.log.add(u"earlier"_s);
        // Taken before the handler runs, so that its count of closes can be read whether or not
        // the session still holds the connection.
        const auto chat = f.chat.connections.front();

        QList<bool> disconnecting;
        QObject::connect(f.session.get(), &LinkSession::userDisconnectingChanged, f.session.get(),
                         [&] { disconnecting << f.session->userDisconnecting(); });
        // A QCoro task starts running as soon as it is created, so the observer above must be
        // connected before this line. A Task can be moved but not copied, hence the std::move
        // below.
        QCoro::Task<> task = handler == u"switchProfile"_s   ? f.linking.switchProfile()
                             : handler == u"disconnectAll"_s ? f.linking.disconnectAll()
                                                             : f.linking.forgetSetup();
        awaited(std::move(task));

        QCOMPARE(f.sandbox.requestsTo("/api/link/disconnect").size(), 1);
        QCOMPARE(f.session->stage(), stage);
        QVERIFY(!f.session->linked());
        QCOMPARE(f.session->channel(), QString());
        QCOMPARE(f.session->setupCode(), QString());
        QCOMPARE(chat->closes, 1);
        QCOMPARE(f.session->hasChatConnection(), chatRecorded);
        QCOMPARE(f.obs.isIdentified(), obsKept);
        if (obsKept) {
            QCOMPARE(f.session->noticeText(),
                     u"OBS is still connected. Enter the setup code from the dashboard profile you "
                     "want this app to control."_s);
            QCOMPARE(f.logLines().last(), u"info: Ready to pair with a different chat/profile."_s);
            QCOMPARE(f.session->obsPassword(), u"pw"_s);
        } else {
            QCOMPARE(f.session->noticeText(), QString());
            QVERIFY(f.logLines().isEmpty());
            QCOMPARE(f.session->obsPassword(), QString());
        }
        const std::optional<Session> expected =
            stored == 0   ? std::optional(before)
            : stored == 1 ? std::optional(Session{u"pw"_s, {}, {}, {}, {}, {}})
                          : std::nullopt;
        QCOMPARE(f.host.storedSession, expected);
        // The flag is still set when the handler returns and drops a little later from the event
        // loop, which is why only the second check waits.
        QCOMPARE(disconnecting, QList<bool>{true});
        QTRY_COMPARE(disconnecting, (QList<bool>{true, false}));
    }

    // What could not be forgotten (a session file the store would not remove) is said in the log
    // that forgetting has just emptied.
    void forgettingThatFailsIsLogged() {
        Fixture f;
        f.connectObs();
        f.bringUpLink();
        f.host.storedSession = Session{u"pw"_s, u"192847"_s, u"c"_s, u"srv"_s, u"tok"_s, {}};
        f.host.clearFailure = u"The session file is a symbolic link"_s;
        awaited(f.linking.forgetSetup());
        // Exactly one line: those from connecting and linking are gone, and the failure was added
        // after the log was emptied.
        QCOMPARE(f.logLines(), QStringList{u"error: The session file is a symbolic link"_s});
        QVERIFY(f.host.storedSession);
    }
};

QTEST_GUILESS_MAIN(TestAccountLinking)
#include "tst_account_linking.moc"
