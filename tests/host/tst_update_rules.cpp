/*
 * Checks the updater's decisions that need neither network nor files: how versions are ordered,
 * which manifest entry serves a platform, and which file name and command line an installer gets.
 * Tables cover the version, platform-key and installer rules, one run per row. The parts build on
 * each other: updatePlatformKeys() puts the most specific key first, and entryFor() takes the
 * first key the manifest has. Likewise installerKindOf() picks the kind that both
 * installerFileName() and installerCommand() work from.
 */
#include "host/installer_launch.h"
#include "host/semantic_version.h"
#include "host/update_manifest.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestUpdateRules : public QObject {
    Q_OBJECT

private slots:
    // Runs before the other slots and holds for the whole process. The drive is not the usual one,
    // so a fixed path to msiexec.exe would fail the rows below, and the rows give the same result
    // on systems that have no such variable.
    void initTestCase() { qputenv("SystemRoot", "D:\\Windows"); }

    void versionOrder_data() {
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("higher");
        QTest::newRow("patch") << u"0.5.0"_s << u"0.5.1"_s;
        // Compared as text, "0.10.0" would come first, since "1" sorts before "9".
        QTest::newRow("numbers, not text") << u"0.9.0"_s << u"0.10.0"_s;
        QTest::newRow("major over minor") << u"0.99.99"_s << u"1.0.0"_s;
        QTest::newRow("pre-release before release") << u"1.0.0-rc.1"_s << u"1.0.0"_s;
        QTest::newRow("numeric identifiers as numbers") << u"1.0.0-rc.2"_s << u"1.0.0-rc.10"_s;
        // An identifier of digits only ranks below one with letters, whatever its value.
        QTest::newRow("numeric before alphanumeric") << u"1.0.0-1"_s << u"1.0.0-alpha"_s;
        QTest::newRow("more identifiers later") << u"1.0.0-alpha"_s << u"1.0.0-alpha.1"_s;
        // 4294967295 is the largest unsigned 32-bit number. Kept in 32 bits, the next one would
        // wrap to 0 and come out lower.
        QTest::newRow("beyond 32 bits") << u"4294967295.0.0"_s << u"4294967296.0.0"_s;
    }

    void versionOrder() {
        QFETCH(QString, lower);
        QFETCH(QString, higher);
        const auto a = SemanticVersion::parse(lower);
        const auto b = SemanticVersion::parse(higher);
        // Checked first because both results are dereferenced below.
        QVERIFY(a && b);
        QVERIFY(*a < *b);
        QVERIFY(*b > *a);
        // Equality is tested by itself, as it could disagree with the two comparisons above.
        QVERIFY(!(*a == *b));
    }

    // What follows "+" is accepted by the parser but plays no part in comparing, so a rebuild of
    // 0.5.1 is not a newer version.
    void buildDataDoesNotCount() {
        QVERIFY(*SemanticVersion::parse(u"0.5.1+build.7"_s) == *SemanticVersion::parse(u"0.5.1"_s));
    }

    void notVersions_data() {
        QTest::addColumn<QString>("text");
        // Among these, "0.05.1" and "0.5.1-01" have a leading zero, "0.5.1-" an empty identifier,
        // and the twenty nines exceed 64 bits. The text is quoted in the row's name so that an
        // empty one or a blank at its end can be seen.
        for (const QString& text :
             {u""_s, u"0.5"_s, u"v0.5.1"_s, u"0.05.1"_s, u"0.5.1-"_s, u"0.5.1-01"_s, u"0.5.1 "_s,
              u"1.2.3.4"_s, u"99999999999999999999.0.0"_s})
            QTest::newRow(qPrintable(u"\"%1\""_s.arg(text))) << text;
        // A pattern's "$" would also match before a last line break.
        QTest::newRow("a line break after it") << u"0.5.1\n"_s;
    }

    void notVersions() {
        QFETCH(QString, text);
        QVERIFY(!SemanticVersion::parse(text));
    }

    void platformKeys_data() {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("arch"); // as Qt names it
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("windows, nsis")
            << true << u"x86_64"_s << u"nsis"_s
            << QStringList{u"windows-x86_64-nsis"_s, u"windows-x86_64"_s};
        QTest::newRow("windows, msi") << true << u"x86_64"_s << u"msi"_s
                                      << QStringList{u"windows-x86_64-msi"_s, u"windows-x86_64"_s};
        // Without a kind there is no specific key, and the list holds just the plain one.
        QTest::newRow("windows, kind unknown")
            << true << u"x86_64"_s << QString() << QStringList{u"windows-x86_64"_s};
        // Qt says "arm64" where the manifest's keys say "aarch64"; "x86_64" is the same in both.
        QTest::newRow("windows on arm64")
            << true << u"arm64"_s << u"msi"_s
            << QStringList{u"windows-aarch64-msi"_s, u"windows-aarch64"_s};
        QTest::newRow("linux") << false << u"x86_64"_s << QString()
                               << QStringList{u"linux-x86_64"_s};
        QTest::newRow("linux on arm64") << false << u"arm64"_s << u"deb"_s
                                        << QStringList{u"linux-aarch64-deb"_s, u"linux-aarch64"_s};
    }

    void platformKeys() {
        QFETCH(bool, windows);
        QFETCH(QString, arch);
        QFETCH(QString, kind);
        QFETCH(QStringList, keys);
        // The order is compared too, because entryFor() takes the first key that is present.
        QCOMPARE(updatePlatformKeys(windows, arch, kind), keys);
    }

    void theFirstPresentKeyServes() {
        const auto manifest = UpdateManifest::read(
            "{\"version\":\"0.5.1\",\"platforms\":{"
            "\"windows-x86_64\":{\"url\":\"https://x/plain.exe\",\"signature\":\"s1\"},"
            "\"windows-x86_64-msi\":{\"url\":\"https://x/setup.msi\",\"signature\":\"s2\"}}}");
        QVERIFY(manifest);
        // Both keys are in the manifest, and there the plain one is written first. The order of
        // the list asked for decides, not that of the manifest.
        QCOMPARE(manifest->entryFor({u"windows-x86_64-msi"_s, u"windows-x86_64"_s})->url,
                 u"https://x/setup.msi"_s);
        // There is no nsis entry, so the second key of the list is used.
        QCOMPARE(manifest->entryFor({u"windows-x86_64-nsis"_s, u"windows-x86_64"_s})->url,
                 u"https://x/plain.exe"_s);
        QCOMPARE(manifest->entryFor({u"linux-x86_64"_s}).error(),
                 u"The platform \"linux-x86_64\" was not found in the \"platforms\" object"_s);
    }

    void installerCommands_data() {
        QTest::addColumn<QString>("buildKind");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<CommandLine>("command"); // "FILE" stands for the written installer

        const QString program = u"C:/Apps/Ondrake/ondrake-link.exe"_s;
        // The build's own kind settles it here: the address has no ending to judge by.
        QTest::newRow("nsis build")
            << u"nsis"_s << u"https://x/download"_s << true << u"ondrake-link-0.5.1-setup.exe"_s
            << CommandLine{u"FILE"_s, {u"/PASSIVE"_s, u"/RELAUNCH"_s}};
        // The installer service by its full path, in %SystemRoot% (set in initTestCase).
        QTest::newRow("msi build, through the installer service")
            << u"msi"_s << u"https://x/download"_s << true << u"ondrake-link-0.5.1.msi"_s
            << CommandLine{u"D:\\Windows\\System32\\msiexec.exe"_s,
                           {u"/i"_s, u"FILE"_s, u"/passive"_s, u"/norestart"_s, u"RELAUNCH=1"_s}};
        // Without a build kind the end of the address decides, regardless of upper or lower case
        // and of the query: "Setup.MSI?token=1" counts as msi.
        QTest::newRow("windows, kind from the address")
            << QString() << u"https://x/Setup.MSI?token=1"_s << true << u"ondrake-link-0.5.1.msi"_s
            << CommandLine{u"D:\\Windows\\System32\\msiexec.exe"_s,
                           {u"/i"_s, u"FILE"_s, u"/passive"_s, u"/norestart"_s, u"RELAUNCH=1"_s}};
        QTest::newRow("windows, setup program by default")
            << QString() << u"https://x/latest"_s << true << u"ondrake-link-0.5.1-setup.exe"_s
            << CommandLine{u"FILE"_s, {u"/PASSIVE"_s, u"/RELAUNCH"_s}};
        // After "-c" and the script, "sh" becomes $0, and the rest are $1 the package, $2 the
        // program, $3 the checksum, $4 the status file and $5 the administrator's script. The
        // inner shell gets $1 and $3 as its own $1 and $2. The semicolons let the status be
        // written and the program start even after a failed install. "FILE" has no folder, hence
        // "./install-status".
        QTest::newRow("linux package")
            << u"deb"_s << u"https://x/download"_s << false << u"ondrake-link-0.5.1.deb"_s
            << CommandLine{u"/bin/sh"_s,
                           {u"-c"_s,
                            u"/usr/bin/pkexec /bin/sh -c \"$5\" sh \"$1\" \"$3\"; "
                            u"echo $? > \"$4\"; exec \"$2\""_s,
                            u"sh"_s, u"FILE"_s, program, u"SHA256"_s, u"./install-status"_s,
                            u"SCRIPT"_s}};
        QTest::newRow("linux installer program")
            << QString() << u"https://x/ondrake-installer"_s << false
            << u"ondrake-link-0.5.1-installer"_s
            << CommandLine{u"FILE"_s, {u"--passive"_s, u"--relaunch"_s, program}};
    }

    void installerCommands() {
        QFETCH(QString, buildKind);
        QFETCH(QString, url);
        QFETCH(bool, windows);
        QFETCH(QString, fileName);
        QFETCH(CommandLine, command);
        // The kind is worked out from the row first, so each row tests the choice as well as the
        // name and command that follow from it.
        const InstallerKind kind = installerKindOf(buildKind, url, windows);
        QCOMPARE(installerFileName(kind, u"0.5.1"_s), fileName);
        CommandLine actual =
            installerCommand(kind, u"FILE"_s, u"C:/Apps/Ondrake/ondrake-link.exe"_s, u"SHA256"_s);
        // What the administrator's script does is checked by running it (tst_update_package).
        if (kind == InstallerKind::Deb)
            actual.arguments.last() = u"SCRIPT"_s;
        QCOMPARE(actual.program, command.program);
        QCOMPARE(actual.arguments, command.arguments);
    }

    // A path with quotes, blanks or shell characters stays one argument of the package command.
    void packagePathsAreNeverPartOfTheScript() {
        const QString path = u"/tmp/it's \"$(rm -rf ~)\"; x.deb"_s;
        const CommandLine command = installerCommand(InstallerKind::Deb, path, u"/usr/bin/p"_s);
        // Neither the outer script nor the administrator's script, the last argument, may contain
        // the path: a shell would run the "$(...)" in it.
        QVERIFY(!command.arguments.at(1).contains(path));
        QVERIFY(!command.arguments.last().contains(path));
        // Index 3 is $1 of the outer script, after "-c", the script and "sh". The path has to
        // arrive there unchanged.
        QCOMPARE(command.arguments.at(3), path);
    }
};

QTEST_GUILESS_MAIN(TestUpdateRules)
#include "tst_update_rules.moc"
