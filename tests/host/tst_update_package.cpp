#include "host/installer_launch.h"
#include "host/update_leftovers.h"
#include "test_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The bytes of the package file in every row. A row simulates a swapped package by hashing other
// bytes, not by changing the file.
const QByteArray verified = "the verified package";

// The owner's execute permission is needed to start the script by its name. A failed QVERIFY here
// marks the test as failed but by default returns only from this helper, so the caller goes on.
void writeProgram(const QString& path, const QByteArray& script) {
    writeWholeFile(path, "#!/bin/sh\n" + script);
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

} // namespace

// The package route's command line as the updater starts it, with stand-ins for pkexec (it runs
// its command as it is, or ends as a dismissed password prompt does) and for apt-get (it notes
// what it was given to install). The restarted program's start then reports the status.
class TestUpdatePackage : public QObject {
    Q_OBJECT

private slots:
    void install_data() {
        QTest::addColumn<QByteArray>("sha256Of"); // what the program verified
        QTest::addColumn<int>("pkexecStatus");    // -1: pkexec runs the command
        QTest::addColumn<int>("aptStatus");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QStringList>("reported");

        const QString notInstalled = u"The update was not installed: "_s;
        QTest::newRow("verified package") << verified << -1 << 0 << true << QStringList();
        QTest::newRow("package swapped before the install")
            << QByteArray("another package") << -1 << 0 << false
            << QStringList{notInstalled + u"the package changed after its signature was checked"_s};
        QTest::newRow("package manager fails")
            << verified << -1 << 100 << true
            << QStringList{notInstalled + u"the install ended with status 100"_s};
        QTest::newRow("password prompt dismissed")
            << verified << 126 << 0 << false
            << QStringList{notInstalled + u"the administrator's password was not given"_s};
    }

    void install() {
        QFETCH(QByteArray, sha256Of);
        QFETCH(int, pkexecStatus);
        QFETCH(int, aptStatus);
        QFETCH(bool, installed);
        QFETCH(QStringList, reported);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        QVERIFY(dir.mkpath(u"bin"_s) && dir.mkpath(u"root-tmp"_s) &&
                dir.mkpath(u"ondrake-update-Deb123"_s));
        const QString package = dir.filePath(u"ondrake-update-Deb123/ondrake-link-0.5.1.deb"_s);
        writeWholeFile(package, verified);

        const QString pkexec = dir.filePath(u"bin/pkexec"_s);
        writeProgram(pkexec, pkexecStatus < 0 ? "exec \"$@\"\n"
                                              : "exit " + QByteArray::number(pkexecStatus) + "\n");
        // What apt-get is given: its arguments, the file's bytes and its folder's mode and owner.
        writeProgram(dir.filePath(u"bin/apt-get"_s),
                     "printf '%s ' \"$@\" > \"$NOTES/apt-arguments\"\n"
                     "cp \"$3\" \"$NOTES/installed\"\n"
                     "stat -c '%a %u' \"$(dirname \"$3\")\" > \"$NOTES/apt-folder\"\n"
                     "exit " +
                         QByteArray::number(aptStatus) + "\n");
        const QString program = dir.filePath(u"bin/ondrake-link"_s);
        writeProgram(program, "touch \"$NOTES/restarted\"\n");

        CommandLine command = installerCommand(
            InstallerKind::Deb, package, program,
            QString::fromLatin1(
                QCryptographicHash::hash(sha256Of, QCryptographicHash::Sha256).toHex()));
        // Must hold before the replacement: replace() changes nothing if the text is absent, and
        // the real pkexec could then be started.
        QVERIFY(command.arguments.value(1).contains(u"/usr/bin/pkexec "_s));
        command.arguments[1].replace(u"/usr/bin/pkexec "_s, pkexec + u' ');

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PATH"_s, dir.filePath(u"bin"_s) + u':' + environment.value(u"PATH"_s));
        environment.insert(u"TMPDIR"_s, dir.filePath(u"root-tmp"_s));
        environment.insert(u"NOTES"_s, temp.path());
        process.setProcessEnvironment(environment);
        process.start(command.program, command.arguments);
        QVERIFY(process.waitForFinished(30000));

        // The program is started again in every row, whether or not the install succeeded.
        QVERIFY(QFileInfo::exists(dir.filePath(u"restarted"_s)));
        QCOMPARE(QFileInfo::exists(dir.filePath(u"installed"_s)), installed);
        if (installed) {
            // A copy of the package in a folder of the administrator's own, which is gone after.
            QCOMPARE(readWholeFile(dir.filePath(u"installed"_s)), verified);
            const QByteArray arguments = readWholeFile(dir.filePath(u"apt-arguments"_s));
            QVERIFY2(arguments.startsWith(
                         "install -y " +
                         QFile::encodeName(dir.filePath(u"root-tmp/ondrake-zude-package."_s))),
                     arguments.constData());
            // The notes hold the mode and then the owner's number. Only the mode is compared, as
            // the number depends on who runs the test.
            QVERIFY(readWholeFile(dir.filePath(u"apt-folder"_s)).startsWith("700 "));
        }
        // Holds in the failing rows too: the copy's folder is gone even when apt-get ended with
        // 100.
        QVERIFY(QDir(dir.filePath(u"root-tmp"_s)).isEmpty());
        QCOMPARE(removeUpdateLeftovers(temp.path()), reported);
    }
};

QTEST_GUILESS_MAIN(TestUpdatePackage)
#include "tst_update_package.moc"
