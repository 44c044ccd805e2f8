#include "dashboard/dashboard_controller.h"
#include "fake_host_services.h"
#include "fake_obs_server.h"
#include "obs/obs_client.h"
#include "recording_operations.h"
#include "flows/restore_sequence.h"

#include <QCoro/QCoroTask>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QStringList texts(const DashboardController& controller) {
    QStringList lines;
    for (const LogEntry& entry : controller.logEntries())
        lines << entry.text;
    return lines;
}

Session fullSession(std::optional<QString> platform = {}) {
    return {u"obs-pw"_s, u"123456"_s, u"MyChannel"_s, u"srv-1"_s, u"tok-1"_s, platform};
}

// The controller, its OBS client and the behaviours around one restore.
struct Fixture {
    FakeHostServices host;
    FakeObsServer obsServer;
    ObsClient obs;
    DashboardController controller{host};
    RecordingOperations operations;

    Fixture() {
        obsServer.password = u"obs-pw"_s;
        controller.setOperations(
            {.obs = &operations, .heartbeat = &operations, .chat = &operations});
    }

    void restore(const QString& obsUrl) {
        RestoreSequence sequence(controller, obs, Endpoints{.obsUrl = obsUrl});
        QCoro::waitFor(sequence.run());
    }
    void restore() { restore(obsServer.url()); }
};

} // namespace

class TestRestoreSequence : public QObject {
    Q_OBJECT

private slots:
    void withoutACompleteLinkTheObsFormShows_data() {
        QTest::addColumn<std::optional<Session>>("stored");
        QTest::addColumn<QString>("loadFailure");
        QTest::newRow("no session") << std::optional<Session>() << QString();
        QTest::newRow("password-only") << std::optional(Session{u"pw"_s, {}, {}, {}, {}, {}})
                                       << QString();
        Session noToken = fullSession();
        noToken.link_token = u""_s;
        QTest::newRow("empty link token") << std::optional(noToken) << QString();
        Session noServer = fullSession();
        noServer.server_id.reset();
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
        QCOMPARE(f.controller.stage(), u"obs"_s);
        QCOMPARE(f.controller.obsPassword(), QString());
        QVERIFY(f.controller.logEntries().isEmpty());
        QVERIFY(!f.controller.linked());
        QVERIFY(f.operations.calls.isEmpty());
        QCOMPARE(f.obsServer.connections, 0);
    }

    void completeLinkWithObsRunning() {
        Fixture f;
        f.host.storedSession = fullSession();
        f.restore();

        QCOMPARE(texts(f.controller),
                 (QStringList{u"Restoring previous session..."_s, u"Connected to OBS Studio"_s,
                              u"Restored link to #MyChannel"_s}));
        QCOMPARE(f.controller.logEntries()[1].type, u"success"_s);
        QCOMPARE(f.controller.stage(), u"connected"_s);
        QCOMPARE(f.operations.calls, (QStringList{u"seedStreamState"_s, u"chat:MyChannel"_s,
                                                  u"sendHeartbeat"_s}));
        QVERIFY(f.obs.identified());
        QCOMPARE(f.controller.getSession(), (LinkCredentials{u"srv-1"_s, u"tok-1"_s}));
        QCOMPARE(f.controller.platform(), u"twitch"_s);
        QCOMPARE(f.controller.obsPassword(), u"obs-pw"_s);
        QCOMPARE(f.controller.setupCode(), u"123456"_s);
        QCOMPARE(f.controller.channel(), u"MyChannel"_s);
    }

    void completeLinkWithNothingOnThePort() {
        Fixture f;
        f.host.storedSession = fullSession(u"twitch"_s);
        const QString url = f.obsServer.url();
        f.obsServer.stopListening();
        f.restore(url);

        QCOMPARE(texts(f.controller),
                 (QStringList{u"Restoring previous session..."_s,
                              u"Waiting for OBS — open it and I'll connect automatically."_s}));
        QCOMPARE(f.controller.stage(), u"connected"_s);
        QCOMPARE(f.operations.calls, (QStringList{u"chat:MyChannel"_s, u"sendHeartbeat"_s}));
    }

    void expiredLinkStopsBeforeConnected() {
        Fixture f;
        f.host.storedSession = fullSession();
        f.operations.heartbeatResult = false;
        f.operations.onHeartbeat = [&] { f.controller.setStage(u"pairing"_s); };
        f.restore();
        QCOMPARE(f.controller.stage(), u"pairing"_s);
        QVERIFY(!texts(f.controller).contains(u"Restored link to #MyChannel"_s));
    }

    void kickProfileStartsNoChatListener() {
        Fixture f;
        f.host.storedSession = fullSession(u"kick"_s);
        f.restore();
        QCOMPARE(f.controller.platformName(), u"Kick"_s);
        QCOMPARE(f.operations.calls, (QStringList{u"seedStreamState"_s, u"sendHeartbeat"_s}));
        QCOMPARE(f.controller.stage(), u"connected"_s);
    }

    void wrongStoredPasswordWaitsForObs() {
        Fixture f;
        Session session = fullSession();
        session.obs_password = u"old"_s;
        f.host.storedSession = session;
        f.restore();
        QCOMPARE(texts(f.controller).last(),
                 u"Waiting for OBS — open it and I'll connect automatically."_s);
        QCOMPARE(f.controller.stage(), u"connected"_s);
    }
};

QTEST_GUILESS_MAIN(TestRestoreSequence)
#include "tst_restore_sequence.moc"
