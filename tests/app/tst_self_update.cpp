/*
 * Takes updates from the manifest check through download and signature check to the installer's
 * start, and tests what the log, banner and progress show for each outcome. Each test builds a
 * fresh Program, whose sandbox serves a manifest and an installer; offer() changes the manifest,
 * while the download is set separately. The flow reads the manifest once for the check and again
 * for the install, so a test can swap the offer between the two. Starting the installer and
 * quitting are recorded instead of carried out. Keys and the usual signature are made once, before
 * the first test.
 */
#include "app/dashboard.h"
#include "awaited.h"
#include "fake_window.h"
#include "flows/activity_log.h"
#include "flows/update_flow.h"
#include "flows/update_status.h"
#include "host/desktop_host_services.h"
#include "log_lines.h"
#include "minisign_tool.h"
#include "zude_sandbox.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Yields the same 30000 bytes on each call, starting 3, 32, 61 and wrapping at 247 (the tenth
// value is 264 % 247 = 17), so a signature made once stays valid for the file served later.
QByteArray installerBytes() {
    QByteArray bytes;
    for (int i = 0; i < 30000; ++i)
        bytes.append(char((i * 29 + 3) % 247));
    return bytes;
}

} // namespace

// Self-updating from the dashboard's buttons down to the installer's start, through the real host
// services, against the sandbox serving a release signed by the minisign command.
class TestSelfUpdate : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    MinisignTool m_minisign{m_dir.path()};
    QString m_key;
    QByteArray m_installer = installerBytes();
    QString m_signature; // of m_installer, by the trusted key

    // Everything between the dashboard's update flow and the sandbox, real but for the window and
    // the program's end.
    struct Program {
        // Members are built in this order, whatever the initialiser list says: settings() runs
        // while updater is being built and needs the sandbox, and host and flow are given members
        // declared above them. Reordering would hand out objects not yet built.
        ZudeSandbox sandbox;
        SessionStore store;
        SystemActions actions;
        FakeWindow window;
        QList<CommandLine> started;
        int quits = 0;
        Updater updater;
        DesktopHostServices host;
        ActivityLog log;
        UpdateStatus status;
        UpdateFlow flow;
        QList<QVariant> progress; // every progress the banner was given while updating

        Program(const QString& folder, const QString& key)
            : store(folder), updater(settings(key),
                                     [this](const CommandLine& command) {
                                         // Keeps the command instead of running it and reports
                                         // success, so the flow goes on to the quit callback,
                                         // which merely counts.
                                         started << command;
                                         return HostResult<>{};
                                     }),
              host(store, actions, window, updater, {}, [this] { ++quits; }),
              flow(status, host, log, Timings{}) {
            QObject::connect(&status, &UpdateStatus::changed, &status, [this] {
                const QVariant now = status.property("progress");
                // The signal may fire without new progress, so repeats in a row are dropped: 0, 0,
                // 100 is kept as 0, 100. The empty test must come first, as last() needs an
                // element.
                if (status.updating() && (progress.isEmpty() || progress.last() != now))
                    progress << now;
            });
        }

        // Runs before updater exists. The sandbox must listen before its URL goes into the
        // settings. QVERIFY cannot be used in a function that returns a value, so a failure ends
        // the run with qFatal.
        UpdaterSettings settings(const QString& key) {
            if (!sandbox.listen())
                qFatal("The sandbox cannot listen");
            return {.manifestUrl = sandbox.url() + u"/api/link/updates/latest.json"_s,
                    .publicKey = key,
                    .currentVersion = u"0.5.0"_s,
                    .platformKeys = {u"linux-x86_64"_s},
                    .requireHttps = false,
                    .programPath = u"/usr/bin/ondrake-link"_s,
                    .installerFolder = QDir::tempPath(),
                    .manifestTimeLimit = 2s,
                    .downloadStallLimit = 2s,
                    .downloadTimeLimit = 10s};
        }

        // Replaces the whole manifest with one entry for one platform. The signature travels in
        // the manifest, not with the file, so a test can pair the same download with a signature
        // that does not fit.
        void offer(const QString& version, const QString& signature,
                   const QString& platform = u"linux-x86_64"_s) {
            const QJsonObject entry{{u"url"_s, sandbox.url() + u"/downloads/setup"_s},
                                    {u"signature"_s, signature}};
            sandbox.updateManifest = SandboxAnswer{
                200, QJsonDocument(QJsonObject{{u"version"_s, version},
                                               {u"platforms"_s, QJsonObject{{platform, entry}}}})
                         .toJson()};
        }

        QStringList lines() const { return logLines(log); }
    };

    // Returned by pointer because the lambdas hold the Program's address and its parts refer to
    // one another; the object must never move.
    std::unique_ptr<Program> program() {
        auto p = std::make_unique<Program>(m_dir.filePath(u"session"_s), m_key);
        p->sandbox.downloads.insert("/downloads/setup", {m_installer});
        return p;
    }

private slots:
    void initTestCase() {
        QVERIFY2(MinisignTool::isInstalled(),
                 "The minisign command is missing; run scripts/deps --test to install it");
        QVERIFY(m_dir.isValid());
        m_key = m_minisign.generateKey(u"main"_s);
        QVERIFY(!m_key.isEmpty());
        QVERIFY(!m_minisign.generateKey(u"other"_s).isEmpty());
        m_signature = m_minisign.sign(m_installer);
        QVERIFY(!m_signature.isEmpty());
    }

    // Whether the user asked affects the log alone: a silent check that finds 0.5.1 logs nothing
    // yet raises the banner, and a silent failure shows in neither.
    void checks_data() {
        QTest::addColumn<QString>("offered"); // empty: the service is unreachable
        QTest::addColumn<bool>("userInitiated");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<bool>("banner");
        QTest::newRow("same version, asked")
            << u"0.5.0"_s << true << QStringList{u"success: Ondrake Zude is up to date."_s}
            << false;
        QTest::newRow("same version, silent") << u"0.5.0"_s << false << QStringList() << false;
        QTest::newRow("newer, asked")
            << u"0.5.1"_s << true << QStringList{u"success: Update available: v0.5.1"_s} << true;
        QTest::newRow("newer, silent") << u"0.5.1"_s << false << QStringList() << true;
        QTest::newRow("unreachable, asked")
            << QString() << true << QStringList{u"error: Could not check for updates right now."_s}
            << false;
        QTest::newRow("unreachable, silent") << QString() << false << QStringList() << false;
    }

    void checks() {
        QFETCH(QString, offered);
        QFETCH(bool, userInitiated);
        QFETCH(QStringList, log);
        QFETCH(bool, banner);
        auto p = program();
        if (offered.isEmpty())
            p->sandbox.shutdown();
        else
            p->offer(offered, m_signature);
        awaited(p->flow.checkForUpdates(userInitiated));
        QCOMPARE(p->lines(), log);
        QCOMPARE(p->status.available(), banner);
        QCOMPARE(p->status.version(), banner ? offered : QString());
    }

    // The dashboard checks by itself as it starts.
    void theBannerAppearsAtStart() {
        auto p = program();
        p->offer(u"0.5.1"_s, m_signature);
        Dashboard dashboard(p->host, Endpoints{u"ws://127.0.0.1:1"_s, p->sandbox.url(),
                                               p->sandbox.url(), u"ws://127.0.0.1:1"_s});
        dashboard.start();
        QTRY_VERIFY(dashboard.controller().updates()->available());
        QCOMPARE(dashboard.controller().updates()->version(), u"0.5.1"_s);
        QVERIFY(!dashboard.controller().updates()->checking());
    }

    void installing_data() {
        QTest::addColumn<bool>("announced");
        QTest::newRow("announced size") << true;
        QTest::newRow("no announced size") << false;
    }

    void installing() {
        QFETCH(bool, announced);
        auto p = program();
        // Large enough to arrive in several pieces.
        const QByteArray installer = installerBytes().repeated(150);
        // The file is 30000 x 150 = 4,500,000 bytes and needs its own signature, since m_signature
        // covers the short one.
        p->offer(u"0.5.1"_s, m_minisign.sign(installer));
        p->sandbox.downloads.insert("/downloads/setup", {installer, 200});
        if (!announced)
            p->sandbox.downloads["/downloads/setup"].contentLength = -1;
        awaited(p->flow.checkForUpdates(false));
        QVERIFY(p->status.available());

        // The installer has started and the program ends: the dashboard's steps for a finished
        // install never run, and the install says so by ending with nothing more to do.
        awaited(p->flow.installUpdate());
        QCOMPARE(p->quits, 1);
        QCOMPARE(p->started.size(), 1);
        QCOMPARE(p->started.first().arguments,
                 (QStringList{u"--passive"_s, u"--relaunch"_s, u"/usr/bin/ondrake-link"_s}));
        // Since repeats in a row are dropped, a list running from 0 to 100 with more than two
        // entries must hold a step in between.
        QCOMPARE(p->progress.first(), QVariant(0));
        QCOMPARE(p->progress.last(), QVariant(100));
        // Without a size the bar stays at 0 % until the download is complete.
        if (announced)
            QVERIFY(p->progress.size() > 2);
        else
            QCOMPARE(p->progress, (QList<QVariant>{0, 100}));
        QVERIFY(p->status.updating());
        QCOMPARE(p->lines(), QStringList());
        // The downloaded installer outlives the install, as the started command needs it. This
        // deletes the folder around it, so that folder must be one made for this install alone.
        QDir(QFileInfo(p->started.first().program).path()).removeRecursively();
    }

    // Installing fetches the manifest afresh instead of relying on the earlier check. The offer
    // drops from 0.5.1 to 0.5.0, the running version, so nothing is downloaded, while the banner
    // from the first check stays.
    void secondCheckFindsNothing() {
        auto p = program();
        p->offer(u"0.5.1"_s, m_signature);
        awaited(p->flow.checkForUpdates(false));
        p->offer(u"0.5.0"_s, m_signature);
        awaited(p->flow.installUpdate());
        QCOMPARE(p->lines(), QStringList{u"info: No update to install right now."_s});
        QVERIFY(!p->status.updating());
        QVERIFY(p->status.property("progress").isNull());
        QVERIFY(p->status.available());
        QVERIFY(p->sandbox.requestsTo("/downloads/setup").isEmpty());
    }

    void failedInstalls_data() {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<qint64>("contentLength"); // 0: the file's size
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("failure");

        QList<QString> lines = m_signature.split(u'\n');
        QList<QString> comment = lines;
        comment[2] = u"trusted comment: a different comment"_s;
        QList<QString> truncated = lines;
        // Cutting characters off leaves too little data to decode, so the failure is an unreadable
        // signature and not a mismatch.
        truncated[3].chop(12);
        const QString linux = u"linux-x86_64"_s;

        QTest::newRow("bad signature") << m_minisign.sign(m_installer + "x") << qint64(0) << linux
                                       << u"The signature verification failed"_s;
        QTest::newRow("wrong key id")
            << m_minisign.sign(m_installer, MinisignTool::Format::Prehashed, u"other"_s)
            << qint64(0) << linux << u"The update is signed with another key"_s;
        QTest::newRow("changed trusted comment")
            << comment.join(u'\n') << qint64(0) << linux << u"The signature verification failed"_s;
        // An older release, correctly signed, offered as the newer one.
        QTest::newRow("older release offered as newer")
            << m_minisign.sign(m_installer, MinisignTool::Format::Prehashed, u"main"_s,
                               u"ondrake-zude 0.4.0 linux-x86_64"_s)
            << qint64(0) << linux
            << u"The signature verification failed: the file is signed as \"ondrake-zude 0.4.0 "
               u"linux-x86_64\", not as version 0.5.1 for linux-x86_64"_s;
        QTest::newRow("truncated signature") << truncated.join(u'\n') << qint64(0) << linux
                                             << u"The update's signature could not be read"_s;
        // An HTTP client stops at the announced length: 29000 of the 30000 bytes arrive, and the
        // signature over all 30000 does not match.
        QTest::newRow("larger than announced") << m_signature << qint64(m_installer.size() - 1000)
                                               << linux << u"The signature verification failed"_s;
        QTest::newRow("manifest without the platform key")
            << m_signature << qint64(0) << u"windows-x86_64"_s
            << u"The platform \"linux-x86_64\" was not found in the \"platforms\" object"_s;
    }

    void failedInstalls() {
        QFETCH(QString, signature);
        QFETCH(qint64, contentLength);
        QFETCH(QString, platform);
        QFETCH(QString, failure);
        auto p = program();
        // The banner is up from a release that this platform can install.
        p->offer(u"0.5.1"_s, m_signature);
        awaited(p->flow.checkForUpdates(false));
        QVERIFY(p->status.available());
        // Swapped after the check, so the install's own manifest request is the one that meets the
        // bad data.
        p->offer(u"0.5.1"_s, signature, platform);
        if (contentLength)
            p->sandbox.downloads["/downloads/setup"].contentLength = contentLength;

        awaited(p->flow.installUpdate());
        QCOMPARE(p->lines(), QStringList{u"error: Update could not restart automatically: "_s +
                                         failure + u". Please quit and reopen Ondrake Zude."_s});
        // A failed install clears the progress and the updating state but keeps the banner, so the
        // update stays on offer.
        QVERIFY(!p->status.updating());
        QVERIFY(p->status.property("progress").isNull());
        QVERIFY(p->status.available());
        QVERIFY(p->started.isEmpty());
        QCOMPARE(p->quits, 0);
    }
};

// The window is a fake, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestSelfUpdate)
#include "tst_self_update.moc"
