/*
 * Checks how OBS is found and started, and how helper programs are run. Finding it is tested
 * without touching the real system: the tests pass in functions that answer whether a path exists,
 * what "where" printed and whether a start worked. The candidates found that way are what
 * launchFirst() goes through until one starts. Only the test of runWithin() starts real processes,
 * through /bin/sh.
 */
#include "host/launch_candidates.h"
#include "host/system_actions.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// The first two are the fixed install locations. The other two are not, so they can be found only
// through the output of "where".
const QString first = u"C:\\Program Files\\obs-studio\\bin\\64bit\\obs64.exe"_s;
const QString second = u"C:\\Program Files (x86)\\obs-studio\\bin\\64bit\\obs64.exe"_s;
const QString scoop = u"D:\\Apps\\obs\\bin\\64bit\\obs64.exe"_s;
const QString portable = u"E:\\OBS\\obs64.exe"_s;
} // namespace

class TestLaunchCandidates : public QObject {
    Q_OBJECT

private slots:
    // Fixed locations come first, and "where" runs only if none of them exists. If that yields
    // nothing either, the bare "obs64.exe" is left as the single candidate, so the list is never
    // empty in these rows.
    void windowsCandidates_data() {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<int>("whereExitCode"); // -1: "where" could not be run
        QTest::addColumn<QByteArray>("whereOutput");
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<bool>("whereRuns");

        QTest::newRow("first fixed location")
            << QStringList{first} << 0 << QByteArray() << QStringList{first} << false;
        // The existing paths are given in reverse to show that the order of the result is not
        // taken from them.
        QTest::newRow("both fixed locations, Program Files first")
            << QStringList{second, first} << 0 << QByteArray() << QStringList{first, second}
            << false;
        // Lines may end in CR LF and be indented; both have to be trimmed away, or the paths would
        // not match existing ones.
        QTest::newRow("where prints two existing paths")
            << QStringList{scoop, portable} << 0
            << (scoop + u"\r\n  "_s + portable + u"\r\n"_s).toUtf8() << QStringList{scoop, portable}
            << true;
        // The first line is blank, the second names a file that is gone, and the last has no line
        // end. Only the last one survives.
        QTest::newRow("where output: blank and missing paths skipped")
            << QStringList{portable} << 0 << (u"\r\nC:\\gone\\obs64.exe\n\n"_s + portable).toUtf8()
            << QStringList{portable} << true;
        QTest::newRow("where finds nothing")
            << QStringList{} << 1 << QByteArray() << QStringList{u"obs64.exe"_s} << true;
        // The printed path exists, but the exit code is not 0, so the output is ignored.
        QTest::newRow("where fails with output")
            << QStringList{scoop} << 2 << scoop.toUtf8() << QStringList{u"obs64.exe"_s} << true;
        QTest::newRow("where cannot run")
            << QStringList{} << -1 << QByteArray() << QStringList{u"obs64.exe"_s} << true;
        // The byte 0xFF never occurs in UTF-8. Such output must not break the search, which ends
        // with the bare name.
        QTest::newRow("where prints invalid UTF-8")
            << QStringList{} << 0 << QByteArray("C:\\\xff\\obs64.exe\n")
            << QStringList{u"obs64.exe"_s} << true;
    }

    void windowsCandidates() {
        QFETCH(QStringList, existing);
        QFETCH(int, whereExitCode);
        QFETCH(QByteArray, whereOutput);
        QFETCH(QStringList, candidates);
        QFETCH(bool, whereRuns);

        bool whereRan = false;
        const auto exists = [&](const QString& path) { return existing.contains(path); };
        const auto runWhere = [&]() -> std::optional<WhereOutcome> {
            whereRan = true;
            if (whereExitCode < 0)
                return std::nullopt;
            return WhereOutcome{whereExitCode, whereOutput};
        };
        QCOMPARE(windowsObsCandidates(exists, runWhere), candidates);
        // The flag catches a needless run of "where", which the returned list alone would not
        // show.
        QCOMPARE(whereRan, whereRuns);
    }

    void unixCandidates() {
        const auto none = [](const QString&) { return false; };
        QCOMPARE(unixObsCandidates(none, {}), QStringList{u"obs"_s});
        // A path found by the search is taken even though the fixed locations don't exist.
        QCOMPARE(unixObsCandidates(none, u"/opt/obs/bin/obs"_s),
                 QStringList{u"/opt/obs/bin/obs"_s});
        const auto usrBin = [](const QString& path) { return path == u"/usr/bin/obs"; };
        // The same path is found both ways and must be listed once.
        QCOMPARE(unixObsCandidates(usrBin, u"/usr/bin/obs"_s), QStringList{u"/usr/bin/obs"_s});
    }

    // Both kinds of separator are understood, and a root keeps its own: "C:\obs64.exe" gives
    // "C:\", because "C:" alone would mean the current folder of that drive. A bare name has no
    // folder.
    void launchFolder_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("folder");
        QTest::newRow("fixed path") << first << u"C:\\Program Files\\obs-studio\\bin\\64bit"_s;
        QTest::newRow("bare name") << u"obs64.exe"_s << QString();
        QTest::newRow("drive root") << u"C:\\obs64.exe"_s << u"C:\\"_s;
        QTest::newRow("unix path") << u"/usr/bin/obs"_s << u"/usr/bin"_s;
        QTest::newRow("unix root") << u"/obs"_s << u"/"_s;
    }

    void launchFolder() {
        QFETCH(QString, program);
        QFETCH(QString, folder);
        // The leading :: is needed because the test function of the same name hides the free one.
        QCOMPARE(::launchFolder(program), folder);
    }

    void launchTriesCandidatesInOrder() {
        QStringList tried;
        // Makes a starter that succeeds for one program only and notes each attempt as
        // "program|folder". The name is captured by value so that the returned lambda doesn't
        // depend on the argument's lifetime.
        const auto startOnly = [&](const QString& works) {
            return [&tried, works](const QString& program, const QString& folder) {
                tried << program + u'|' + folder;
                return program == works;
            };
        };

        QVERIFY(launchFirst({first, second}, startOnly(first)));
        // One entry only: the second candidate is not tried once the first has started.
        QCOMPARE(tried, QStringList{first + u"|C:\\Program Files\\obs-studio\\bin\\64bit"_s});

        tried.clear();
        QVERIFY(launchFirst({first, second}, startOnly(second)));
        QCOMPARE(tried.size(), 2);

        tried.clear();
        // An empty name matches no candidate, so each start fails. The bare name is tried with an
        // empty folder.
        const auto failed = launchFirst({u"obs64.exe"_s}, startOnly(QString()));
        QCOMPARE(failed.error(), u"Could not find or launch OBS Studio"_s);
        QCOMPARE(tried, QStringList{u"obs64.exe|"_s});
    }

    // Windows' own programs by their full path: a bare name is looked for in the program's own
    // folder and the current one before the system's.
    void windowsSystemPrograms_data() {
        QTest::addColumn<QString>("systemRoot");
        QTest::addColumn<QString>("path");
        QTest::newRow("the usual root")
            << u"C:\\Windows"_s << u"C:\\Windows\\System32\\where.exe"_s;
        QTest::newRow("another drive, trailing backslash")
            << u"D:\\WINNT\\"_s << u"D:\\WINNT\\System32\\where.exe"_s;
        QTest::newRow("unset") << QString() << u"C:\\Windows\\System32\\where.exe"_s;
        QTest::newRow("relative: would be searched again")
            << u"Windows"_s << u"C:\\Windows\\System32\\where.exe"_s;
        QTest::newRow("a drive's current folder")
            << u"C:Windows"_s << u"C:\\Windows\\System32\\where.exe"_s;
        QTest::newRow("a network share")
            << u"\\\\host\\share"_s << u"C:\\Windows\\System32\\where.exe"_s;
        QTest::newRow("climbing out")
            << u"C:\\Windows\\..\\Users\\me"_s << u"C:\\Windows\\System32\\where.exe"_s;
    }

    void windowsSystemPrograms() {
        QFETCH(QString, systemRoot);
        QFETCH(QString, path);
        QCOMPARE(windowsSystemProgram(systemRoot, u"where.exe"_s), path);
    }

    void shutdownCommands() {
        // /s shuts the machine down, and /t 0 does so without the usual delay.
        QCOMPARE(
            windowsShutdownCommand(u"C:\\Windows"_s),
            (CommandLine{u"C:\\Windows\\System32\\shutdown.exe"_s, {u"/s"_s, u"/t"_s, u"0"_s}}));
        QCOMPARE(unixShutdownCommand().program, u"systemctl"_s);
    }

    // A search that hangs would hold the window's thread: it is ended once its time is up.
    void aProgramRunsWithinItsLimit() {
#ifdef Q_OS_WIN
        QSKIP("Runs /bin/sh");
#endif
        // A non-zero exit code is still a result: the program ran, and its code and output are
        // handed on.
        const auto found = runWithin({u"/bin/sh"_s, {u"-c"_s, u"echo found; exit 3"_s}}, 30s);
        QVERIFY(found);
        QCOMPARE(found->exitCode, 3);
        QCOMPARE(found->standardOutput, "found\n");

        QTemporaryDir dir;
        const QString pidFile = dir.filePath(u"pid"_s);
        // With sh -c the argument after the script becomes $0, so the shell writes its process id
        // to pidFile. The exec then turns that same process into sleep, so the noted id belongs to
        // the program that has to be ended.
        const auto hung = runWithin(
            {u"/bin/sh"_s, {u"-c"_s, u"echo $$ > \"$0\"; exec sleep 600"_s, pidFile}}, 300ms);
        QVERIFY(!hung);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 pid = file.readAll().trimmed().toLongLong();
        QVERIFY(pid > 0);
        // A process that was ended but not waited for would still have its entry under /proc.
        QVERIFY(!QFileInfo::exists(u"/proc/%1"_s.arg(pid))); // ended and reaped

        // A program that cannot be started gives the same empty result as one that ran out of
        // time.
        QVERIFY(!runWithin({dir.filePath(u"missing"_s), {}}, 30s));
    }
};

QTEST_GUILESS_MAIN(TestLaunchCandidates)
#include "tst_launch_candidates.moc"
