/*
 * Drives UpdateFlow with a fake host and checks what the user would see: the log lines and the
 * state of the update banner. A test first sets the offer, the failures and the download events on
 * the host, then awaits a check or an install, and last reads the status and the calls the host
 * recorded. Many tests change the host between two awaited steps, since the second step must cope
 * with an answer that differs from the first. The percentage calculation is tested apart from the
 * flow.
 */
#include "awaited.h"
#include "fake_host_services.h"
#include "log_lines.h"

#include "flows/activity_log.h"
#include "flows/update_flow.h"
#include "flows/update_status.h"

#include <QCoro/QCoroTask>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The "rid-1" given here comes back in the download call that installing() expects, which shows
// that the offer found by the check is the one installed.
UpdateInfo offer(const QString& version) {
    return {u"rid-1"_s, u"0.5.0"_s, version, {}, {}, {}};
}

// An empty size stands for a download whose length was not announced.
UpdateProgressEvent started(std::optional<qint64> size) {
    return {UpdateProgressEvent::Kind::Started, size, 0};
}
// The bytes are those of this chunk alone, not a running total: chunk(333) followed by chunk(2)
// makes 335 received.
UpdateProgressEvent chunk(qint64 bytes) {
    return {UpdateProgressEvent::Kind::Progress, {}, bytes};
}
const UpdateProgressEvent finished{UpdateProgressEvent::Kind::Finished, {}, 0};

struct Fixture {
    FakeHostServices host;
    ActivityLog log;
    UpdateStatus status;
    // The lambda is called on the spot to pass a Timings with one value changed. The short delay
    // keeps the tests that reach the restart quick. Status, host and log stand above because the
    // flow is built from them.
    UpdateFlow flow{status, host, log, [] {
                        Timings t;
                        t.restartDelay = 50ms;
                        return t;
                    }()};
    QList<QVariant> progress; // every progress the banner was given while updating

    Fixture() {
        QObject::connect(&status, &UpdateStatus::changed, &status, [this] {
            // The changed signal also fires for other properties, so a value equal to the last one
            // is dropped and the list holds only real steps. The isEmpty() test has to come first,
            // as last() must not be called on an empty list.
            if (status.updating() &&
                (progress.isEmpty() || progress.last() != status.property("progress")))
                progress << status.property("progress");
        });
    }
    QStringList lines() const { return logLines(log); }
};

} // namespace

class TestUpdateFlow : public QObject {
    Q_OBJECT

private slots:
    // Three outcomes, each asked for by the user and run silently. A silent check writes nothing
    // to the log, not even when it fails, but an update it finds still raises the banner.
    void checks_data() {
        QTest::addColumn<bool>("userInitiated");
        QTest::addColumn<std::optional<UpdateInfo>>("offered");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<bool>("available");
        using Offer = std::optional<UpdateInfo>;
        QTest::newRow("asked, up to date")
            << true << Offer() << QString()
            << QStringList{u"success: Ondrake Zude is up to date."_s} << false;
        QTest::newRow("asked, update")
            << true << Offer(offer(u"0.5.1"_s)) << QString()
            << QStringList{u"success: Update available: v0.5.1"_s} << true;
        QTest::newRow("asked, unreachable")
            << true << Offer() << u"Connection refused"_s
            << QStringList{u"error: Could not check for updates right now."_s} << false;
        QTest::newRow("silent, up to date")
            << false << Offer() << QString() << QStringList() << false;
        QTest::newRow("silent, update")
            << false << Offer(offer(u"0.5.1"_s)) << QString() << QStringList() << true;
        QTest::newRow("silent, unreachable")
            << false << Offer() << u"Connection refused"_s << QStringList() << false;
    }

    void checks() {
        QFETCH(bool, userInitiated);
        QFETCH(std::optional<UpdateInfo>, offered);
        QFETCH(QString, failure);
        QFETCH(QStringList, log);
        QFETCH(bool, available);
        Fixture f;
        f.host.offeredUpdate = offered;
        f.host.checkFailure = failure;
        QList<bool> checking;
        // Connected before the check starts, so that the first change is caught as well.
        QObject::connect(&f.status, &UpdateStatus::changed, &f.status,
                         [&] { checking << f.status.checking(); });
        awaited(f.flow.checkForUpdates(userInitiated));
        QCOMPARE(f.lines(), log);
        QCOMPARE(f.status.available(), available);
        QCOMPARE(f.status.version(), available ? u"0.5.1"_s : QString());
        // The first change already shows the check as running, and the flag is down again at the
        // end, also in the rows where the check fails.
        QCOMPARE(checking.first(), true);
        QVERIFY(!f.status.checking());
    }

    void aLaterCheckDoesNotHideTheBanner() {
        Fixture f;
        f.host.offeredUpdate = offer(u"0.5.1"_s);
        awaited(f.flow.checkForUpdates(false));
        // The second check finds nothing, yet the banner raised by the first one has to stay.
        f.host.offeredUpdate.reset();
        awaited(f.flow.checkForUpdates(true));
        QVERIFY(f.status.available());
    }

    // With 1000 bytes announced the steps are 0, 33, 34 and 100. Without a size there is nothing
    // to divide by: the value stays at 0 through both chunks, the repeats are dropped by the
    // fixture, and 100 follows at the end.
    void installing_data() {
        QTest::addColumn<std::optional<qint64>>("size");
        QTest::addColumn<QList<QVariant>>("progress");
        QTest::newRow("announced size")
            << std::optional<qint64>(1000) << QList<QVariant>{0, 33, 34, 100};
        QTest::newRow("no announced size") << std::optional<qint64>() << QList<QVariant>{0, 100};
    }

    void installing() {
        QFETCH(std::optional<qint64>, size);
        QFETCH(QList<QVariant>, progress);
        Fixture f;
        f.host.offeredUpdate = offer(u"0.5.1"_s);
        // 333 bytes are 33.3 %; 335 bytes are 33.5 %, which rounds up.
        f.host.downloadEvents = {started(size), chunk(333), chunk(2), finished};
        // No check ran before this, so the "checkForUpdate" in the expected calls is made by
        // installUpdate() itself. The restart comes last, after the download.
        awaited(f.flow.installUpdate());
        QCOMPARE(f.progress, progress);
        QCOMPARE(f.lines(),
                 QStringList{u"success: Update installed — restarting Ondrake Zude..."_s});
        QCOMPARE(f.host.calls, (QStringList{u"checkForUpdate"_s,
                                            u"downloadAndInstallUpdate rid-1"_s, u"restartApp"_s}));
    }

    void nothingToInstallAnyMore() {
        Fixture f;
        f.host.offeredUpdate = offer(u"0.5.1"_s);
        awaited(f.flow.checkForUpdates(false));
        // The update is withdrawn between the check and the click. The install asks again, finds
        // nothing and ends with an info line instead of an error.
        f.host.offeredUpdate.reset();
        awaited(f.flow.installUpdate());
        QCOMPARE(f.lines(), QStringList{u"info: No update to install right now."_s});
        QVERIFY(!f.status.updating());
        // A null progress, unlike 0, means that no install is going on.
        QVERIFY(f.status.property("progress").isNull());
        QVERIFY(f.status.available());
    }

    // The two failures hit different steps, the renewed check and the download, but reach the user
    // in the same sentence with only the reason exchanged.
    void aFailedInstallBringsTheButtonBack_data() {
        QTest::addColumn<QString>("checkFailure");
        QTest::addColumn<QString>("downloadFailure");
        QTest::addColumn<QString>("line");
        QTest::newRow("bad signature") << QString() << u"The signature verification failed"_s
                                       << u"The signature verification failed"_s;
        QTest::newRow("check fails")
            << u"Connection refused"_s << QString() << u"Connection refused"_s;
    }

    void aFailedInstallBringsTheButtonBack() {
        QFETCH(QString, checkFailure);
        QFETCH(QString, downloadFailure);
        QFETCH(QString, line);
        Fixture f;
        f.host.offeredUpdate = offer(u"0.5.1"_s);
        // This check has to succeed so that the banner is up; the failures are set only afterwards
        // and so hit the install.
        awaited(f.flow.checkForUpdates(false));
        f.host.checkFailure = checkFailure;
        f.host.downloadFailure = downloadFailure;
        f.host.downloadEvents = {started(100), chunk(50)};
        awaited(f.flow.installUpdate());
        QCOMPARE(f.lines(), QStringList{u"error: Update could not restart automatically: "_s +
                                        line + u". Please quit and reopen Ondrake Zude."_s});
        QVERIFY(!f.status.updating());
        QVERIFY(f.status.property("progress").isNull());
        // The offer is kept after a failure, so the user can try again.
        QVERIFY(f.status.available());
        // A restart after a failed install would only bring back the old program.
        QVERIFY(!f.host.calls.contains(u"restartApp"_s));
    }

    // The result is rounded to the nearest whole number, with halves going up: 5 of 1000 is 0.5 %
    // and gives 1, while 4 of 1000 is 0.4 % and gives 0.
    void percent_data() {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        QTest::newRow("half") << qint64(1) << qint64(2) << 50;
        QTest::newRow("a third") << qint64(1) << qint64(3) << 33;
        QTest::newRow("two thirds") << qint64(2) << qint64(3) << 67;
        QTest::newRow("0.5 % rounds up") << qint64(5) << qint64(1000) << 1;
        QTest::newRow("0.4 % rounds down") << qint64(4) << qint64(1000) << 0;
        QTest::newRow("all") << qint64(7) << qint64(7) << 100;
        // A total of 0 gives 0 instead of a division by zero.
        QTest::newRow("no size") << qint64(7) << qint64(0) << 0;
        // Both sizes are beyond the range of a 32-bit int, which ends at 2,147,483,647, so the
        // calculation has to stay in 64 bits.
        QTest::newRow("large files") << qint64(3'000'000'000) << qint64(4'000'000'000) << 75;
    }

    void percent() {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        QCOMPARE(UpdateFlow::percent(received, total), percent);
    }
};

QTEST_GUILESS_MAIN(TestUpdateFlow)
#include "tst_update_flow.moc"
