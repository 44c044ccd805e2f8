/*
 * Runs a RestoreSequence against a fake OBS server and a sandboxed link service, then checks how
 * far the link session got. Each test builds a fresh Fixture, sets what the fake host has stored,
 * adjusts the servers if needed, awaits the whole restore and only then looks at the stage, the
 * log lines, the opened chats and the request counts. The stored session and both servers must
 * agree on password, server id and token, so a test makes one of them differ to provoke its case.
 */
#include "awaited.h"
#include "link_fixture.h"
#include "log_lines.h"

#include "flows/error_box.h"
#include "flows/obs_status.h"
#include "flows/obs_supervisor.h"
#include "flows/restore_sequence.h"

#include <QCoro/QCoroTask>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Stage = LinkSession::Stage;

// The values match what Fixture sets up: "obs-pw" is the OBS server's password, and "srv-1" with
// "tok-1" is the link the sandbox accepts. The platform is absent unless a test passes one.
Session fullSession(std::optional<QString> platform = {}) {
    return {u"obs-pw"_s, u"123456"_s, u"MyChannel"_s, u"srv-1"_s, u"tok-1"_s, platform};
}

// The link session and the OBS supervision around one restore.
struct Fixture : LinkFixture {
    ObsStatus status;
    ErrorBox errors;
    // Members are initialised in declaration order, so status and errors have to stand above
    // supervisor, which takes both. In reverse, supervisor is destroyed before them.
    ObsSupervisor supervisor{status, *session,    obs,     *zude,    errors,
                             log,    Endpoints{}, timings, systemNow};

    Fixture() {
        obsServer.password = u"obs-pw"_s;
        // OBS reports a running stream, so that streamingNow() can turn true only through an
        // answer from this server.
        obsServer.handle(u"GetStreamStatus"_s,
                         FakeObsReply::ok(QJsonObject{{u"outputActive"_s, true}}));
        sandbox.addValidLink(u"srv-1"_s, u"tok-1"_s);
    }
    // The sequence is a local object, so the run is awaited to its end before it goes out of
    // scope. The address is a parameter for the test that has to read it before the server stops
    // listening.
    void restore(const QString& obsUrl) {
        RestoreSequence sequence(*session, obs, supervisor, host, log, Endpoints{.obsUrl = obsUrl});
        awaited(sequence.run());
    }
    void restore() { restore(obsServer.url()); }
    QStringList texts() const { return logTexts(log); }
};

} // namespace

class TestRestoreSequence : public QObject {
    Q_OBJECT

private slots:
    // Each row breaks the stored link in a different way: no session, a missing or empty part, or
    // a load that fails. All of them must end in the same state.
    void withoutACompleteLinkTheObsFormShows_data() {
        QTest::addColumn<std::optional<Session>>("stored");
        QTest::addColumn<QString>("loadFailure");
        QTest::newRow("no session") << std::optional<Session>() << QString();
        QTest::newRow("password-only")
            << std::optional(Session{u"pw"_s, {}, {}, {}, {}, {}}) << QString();
        Session noToken = fullSession();
        // An empty token is present as an optional but must count like a missing one.
        noToken.linkToken = u""_s;
        QTest::newRow("empty link token") << std::optional(noToken) << QString();
        Session noServer = fullSession();
        noServer.serverId.reset();
        QTest::newRow("no server id") << std::optional(noServer) << QString();
        QTest::newRow("unreadable") << std::optional<Session>() << u"expected value at line 1"_s;
    }

    void withoutACompleteLinkTheObsFormShows() {
        QFETCH(std::optional<Session>, stored);
        QFETCH(QString, loadFailure);

        Fixture f;
        f.host.storedSession = stored;
        f.host.loadFailure = loadFailure;
        f.restore();
        QCOMPARE(f.session->stage(), Stage::Obs);
        // In the password-only row "pw" is stored, yet the session's password stays empty: an
        // incomplete link hands over nothing, not even the part that is there.
        QCOMPARE(f.session->obsPassword(), QString());
        // This holds for the "unreadable" row too, so a failed load leaves no line in the log.
        QVERIFY(f.log.entries().isEmpty());
        QVERIFY(!f.session->linked());
        QVERIFY(f.chat.opened.isEmpty());
        QVERIFY(f.sandbox.requests.isEmpty());
        // Neither the link service nor OBS may be contacted before the stored link is known to be
        // complete.
        QCOMPARE(f.obsServer.connections, 0);
    }

    void completeLinkWithObsRunning() {
        Fixture f;
        f.host.storedSession = fullSession();
        f.restore();

        // The order matters: OBS is connected before the link is reported as restored.
        QCOMPARE(f.texts(),
                 (QStringList{u"Restoring previous session..."_s, u"Connected to OBS Studio"_s,
                              u"Restored link to #MyChannel"_s}));
        QCOMPARE(f.log.entries()[1].kind, ActivityLog::Kind::Success);
        QCOMPARE(f.session->stage(), Stage::Connected);
        QCOMPARE(f.chat.opened, QStringList{u"MyChannel"_s});
        QCOMPARE(f.requestsTo("/api/link/heartbeat"), 1);
        QVERIFY(f.status.streamingNow()); // seeded from OBS
        QVERIFY(f.obs.isIdentified());
        QCOMPARE(f.session->credentials(), (LinkCredentials{u"srv-1"_s, u"tok-1"_s}));
        // The stored session names no platform here, and that reads as Twitch.
        QCOMPARE(f.session->platform(), Chat::Platform::Twitch);
        QCOMPARE(f.session->obsPassword(), u"obs-pw"_s);
        QCOMPARE(f.session->setupCode(), u"123456"_s);
        QCOMPARE(f.session->channel(), u"MyChannel"_s);
        QCOMPARE(f.host.calls, QStringList{u"loadSession"_s}); // nothing stored
    }

    void completeLinkWithNothingOnThePort() {
        Fixture f;
        f.host.storedSession = fullSession(u"twitch"_s);
        // The address is read while the server still listens, so that the restore aims at a port
        // that has just been closed.
        const QString url = f.obsServer.url();
        f.obsServer.stopListening();
        f.restore(url);

        QCOMPARE(f.texts(),
                 (QStringList{u"Restoring previous session..."_s,
                              u"Waiting for OBS — open it and I'll connect automatically."_s}));
        QCOMPARE(f.session->stage(), Stage::Connected);
        QCOMPARE(f.chat.opened, QStringList{u"MyChannel"_s});
        // Without OBS the link is still checked by one heartbeat and the chat still opens; only
        // the OBS part is left waiting.
        QCOMPARE(f.requestsTo("/api/link/heartbeat"), 1);
    }

    void expiredLinkStopsBeforeConnected() {
        Fixture f;
        f.host.storedSession = fullSession();
        // A 403 to the heartbeat means that the link is no longer accepted, although the stored
        // session looks complete.
        f.sandbox.heartbeatStatus = 403;
        f.restore();
        QCOMPARE(f.session->stage(), Stage::Pairing);
        QVERIFY(!f.texts().contains(u"Restored link to #MyChannel"_s));
        // The stored session is cut down to the OBS password: the user has to pair again but need
        // not type the password again.
        QCOMPARE(f.host.storedSession, std::optional(Session{u"obs-pw"_s, {}, {}, {}, {}, {}}));
    }

    void kickProfileStartsNoChatListener() {
        Fixture f;
        f.host.storedSession = fullSession(u"kick"_s);
        f.restore();
        QCOMPARE(f.session->platformName(), u"Kick"_s);
        // The same session without a platform opens "MyChannel"; with "kick" the list stays empty,
        // and the stage is reached all the same.
        QVERIFY(f.chat.opened.isEmpty());
        QCOMPARE(f.session->stage(), Stage::Connected);
    }

    void wrongStoredPasswordWaitsForObs() {
        Fixture f;
        Session session = fullSession();
        // The server expects "obs-pw". A refused password gives the same waiting line as an OBS
        // that is not running, and it doesn't hold up the link.
        session.obsPassword = u"old"_s;
        f.host.storedSession = session;
        f.restore();
        QCOMPARE(f.texts().last(), u"Waiting for OBS — open it and I'll connect automatically."_s);
        QCOMPARE(f.session->stage(), Stage::Connected);
    }

    // Something on the OBS port that accepts and never says Hello: the restore goes on as without
    // OBS instead of staying on "Restoring session..." for as long as the peer stays silent.
    void silentObsPeerWaitsForObs() {
        Fixture f;
        f.obsServer.answerHello = false;
        f.host.storedSession = fullSession();
        f.restore();
        QCOMPARE(f.texts().last(), u"Waiting for OBS — open it and I'll connect automatically."_s);
        QCOMPARE(f.session->stage(), Stage::Connected);
        QVERIFY(!f.status.obsConnected());
    }
};

QTEST_GUILESS_MAIN(TestRestoreSequence)
#include "tst_restore_sequence.moc"
