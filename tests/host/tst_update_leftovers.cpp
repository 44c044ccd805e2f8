/*
 * Checks the clean-up of a temporary folder: which entries are deleted, and which messages come
 * back about installs that did not succeed. The slots ending in "_data" fill tables, and Qt Test
 * runs the slot of the same name once for each row. A run builds its own QTemporaryDir, calls
 * removeUpdateLeftovers() on it and compares both the returned list and what is left on disk.
 */
#include "host/installer_launch.h"
#include "host/update_leftovers.h"
#include "test_files.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

// What the program removes of earlier updates at its start, in a temporary folder of the test's.
class TestUpdateLeftovers : public QObject {
    Q_OBJECT

private slots:
    void removesOnlyEarlierUpdateFolders_data() {
        QTest::addColumn<QString>("kind"); // "folder", "file" or "link" (to a folder elsewhere)
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("removed");

        QTest::newRow("an earlier update's folder")
            << u"folder"_s << u"ondrake-update-a1B2c3"_s << true;
        QTest::newRow("upper and lower case") << u"folder"_s << u"ondrake-update-Zz9Yy8"_s << true;
        // The rows fix the whole name: the prefix and then exactly six letters or digits. Here
        // only three follow; the next row has the six and then more text.
        QTest::newRow("a shorter name") << u"folder"_s << u"ondrake-update-abc"_s << false;
        QTest::newRow("a longer name") << u"folder"_s << u"ondrake-update-abc123-x"_s << false;
        QTest::newRow("the name inside another")
            << u"folder"_s << u"my-ondrake-update-abc123"_s << false;
        QTest::newRow("another program's folder") << u"folder"_s << u"obs-update-abc123"_s << false;
        // Six characters follow the prefix here and in the link's row, so the name matches and
        // only the kind of entry can keep it.
        QTest::newRow("a file of that name") << u"file"_s << u"ondrake-update-f1le00"_s << false;
#ifdef Q_OS_UNIX
        QTest::newRow("a symbolic link of that name")
            << u"link"_s << u"ondrake-update-l1nk00"_s << false;
#endif
    }

    void removesOnlyEarlierUpdateFolders() {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(bool, removed);
        QTemporaryDir temp;
        QTemporaryDir elsewhere;
        QDir folder(temp.path());
        const QString path = folder.filePath(name);
        if (kind == u"folder"_s) {
            // The file lies one level further down, so the folder goes only if the removal works
            // through subfolders.
            QVERIFY(folder.mkpath(name + u"/inner"_s));
            writeWholeFile(path + u"/inner/setup.exe"_s, "installer");
        } else if (kind == u"file"_s) {
            writeWholeFile(path, "a file");
        } else {
            writeWholeFile(elsewhere.filePath(u"kept"_s), "not the updater's");
            QVERIFY(QFile::link(elsewhere.path(), path));
        }
        writeWholeFile(folder.filePath(u"beside"_s), "another file");

        // None of these folders holds a status file, so there is nothing to report even where a
        // folder is removed.
        QCOMPARE(removeUpdateLeftovers(temp.path()), QStringList());
        // exists() follows a symbolic link to its target; isSymLink() looks at the link itself, so
        // a link counts as present whatever became of its target.
        QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !removed);
        QVERIFY(QFileInfo::exists(folder.filePath(u"beside"_s)));
        if (kind == u"link"_s)
            QCOMPARE(readWholeFile(elsewhere.filePath(u"kept"_s)), "not the updater's");
    }

#ifdef Q_OS_UNIX
    // The temporary folder is shared: only this user's own folders go.
    void anotherUsersFolderStays() {
        // Only the administrator may give a file away, so for other users chown() below would
        // fail.
        if (geteuid() != 0)
            QSKIP("Handing a folder to another user needs the administrator");
        QTemporaryDir temp;
        const QString path = QDir(temp.path()).filePath(u"ondrake-update-0th3r0"_s);
        QVERIFY(QDir().mkpath(path));
        // Status 100 in a folder of this user's would be reported, as reportsFailedInstalls()
        // shows. The empty list expected below means that another user's status is not passed on
        // either.
        writeWholeFile(path + u"/install-status"_s, "100");
        QCOMPARE(chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        QCOMPARE(removeUpdateLeftovers(temp.path()), QStringList());
        QVERIFY(QFileInfo::exists(path));
    }
#endif

    // The package route writes its exit status beside the package; the next start tells it.
    void reportsFailedInstalls_data() {
        QTest::addColumn<QByteArray>("status"); // empty: no status file
        QTest::addColumn<QStringList>("reported");
        const QString notInstalled = u"The update was not installed: "_s;
        QTest::newRow("no status") << QByteArray() << QStringList();
        QTest::newRow("installed") << QByteArray("0\n") << QStringList();
        QTest::newRow("package manager failed")
            << QByteArray("100\n")
            << QStringList{notInstalled + u"the install ended with status 100"_s};
        QTest::newRow("package changed")
            << QByteArray("3\n")
            << QStringList{notInstalled + u"the package changed after its signature was checked"_s};
        QTest::newRow("password prompt dismissed")
            << QByteArray("126\n")
            << QStringList{notInstalled + u"the administrator's password was not given"_s};
        // Text that is no number gives no message, but the folder is still removed.
        QTest::newRow("not a number") << QByteArray("done\n") << QStringList();
    }

    void reportsFailedInstalls() {
        QFETCH(QByteArray, status);
        QFETCH(QStringList, reported);
        QTemporaryDir temp;
        const QString path = QDir(temp.path()).filePath(u"ondrake-update-Pkg123"_s);
        QVERIFY(QDir().mkpath(path));
        writeWholeFile(path + u"/ondrake-link-0.5.1.deb"_s, "package");
        if (!status.isEmpty())
            writeWholeFile(path + u'/' + QLatin1StringView(installStatusFileName), status);
        QCOMPARE(removeUpdateLeftovers(temp.path()), reported);
        // The folder goes in every row, also after a failed install, so its status can be told
        // only once.
        QVERIFY(!QFileInfo::exists(path));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it;
// without that the program does not link.
QTEST_GUILESS_MAIN(TestUpdateLeftovers)
#include "tst_update_leftovers.moc"
