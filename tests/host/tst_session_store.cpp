/*
 * Exercises a session store on real files in a temporary directory, checking what it saves, loads
 * and clears against the bytes and names found on disk. Each test function, and each row of its
 * data, gets a directory of its own from init, so no session carries over. A load has three
 * outcomes, which the tests tell apart in two steps: an error, success with no session, and
 * success with one. Tests that plant files in the store's folder first create it, by a save or by
 * mkpath.
 */
#include "host/session_codec.h"
#include "host/session_store.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Six different values, so a field lost or read into the wrong place breaks the comparison.
const Session full{u"pw"_s, u"123456"_s, u"chan"_s, u"srv"_s, u"tok"_s, u"twitch"_s};
} // namespace

class TestSessionStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Neither level below the temporary directory exists at first, so the first save has to create
    // both.
    QString folder() const { return m_dir->filePath(u"deep/com.zude.link"_s); }

private slots:
    // Replacing the pointer deletes the previous directory with its contents.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void noFileLoadsNothingAndClearsFine() {
        const SessionStore store(folder());
        const auto loaded = store.load();
        QVERIFY(loaded);
        // A missing file is no error: the outer result succeeds and only the optional inside is
        // empty.
        QCOMPARE(loaded->has_value(), false);
        QVERIFY(store.clear());
    }

    void firstSaveCreatesFolderAndFile() {
        const SessionStore store(folder());
        QVERIFY(store.save(full));
        // The codec's own output is the measure, so the file may hold nothing besides the encoded
        // session.
        QCOMPARE(readWholeFile(store.filePath()), encodeSession(full));
        QCOMPARE(store.load().value(), std::optional(full));
    }

    void passwordOnlyReadsBackWithAbsentFields() {
        const SessionStore store(folder());
        const Session passwordOnly{u"pw"_s, {}, {}, {}, {}, {}};
        QVERIFY(store.save(passwordOnly));
        QCOMPARE(store.load().value(), std::optional(passwordOnly));
    }

    void extraKeyLoadsAndIsDroppedOnNextSave() {
        const SessionStore store(folder());
        // Creates the folder as well; the text written next replaces this session.
        QVERIFY(store.save(full));
        writeWholeFile(store.filePath(),
                       R"({"obs_password":"pw","pairing_code":"","twitch_channel":"c","x":1})");
        const auto loaded = store.load();
        QVERIFY(loaded && loaded->has_value());
        QVERIFY(store.save(**loaded));
        QVERIFY(!readWholeFile(store.filePath()).contains("\"x\""));
    }

    void unreadableContentFailsAndStaysUntouched_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("messagePart");
        // An empty file is a parse error, unlike a missing one, which loads as no session.
        QTest::newRow("empty") << QByteArray() << u"line 1 column 1"_s;
        QTest::newRow("invalid UTF-8")
            << QByteArray(
                   "{\"obs_password\":\"\xff\",\"pairing_code\":\"\",\"twitch_channel\":\"\"}")
            << u"UTF-8"_s;
        QTest::newRow("duplicate link_token")
            << QByteArray(R"({"obs_password":"","pairing_code":"","twitch_channel":"",)"
                          R"("link_token":"a","link_token":"b"})")
            << u"duplicate field `link_token`"_s;
    }

    void unreadableContentFailsAndStaysUntouched() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, messagePart);
        const SessionStore store(folder());
        QVERIFY(store.save(full));
        writeWholeFile(store.filePath(), bytes);
        const auto loaded = store.load();
        QVERIFY(!loaded);
        QVERIFY2(loaded.error().contains(messagePart), qPrintable(loaded.error()));
        // A failed load neither repairs nor deletes the file.
        QCOMPARE(readWholeFile(store.filePath()), bytes);
    }

    // Only a regular file of at most 1 MiB is read; tst_session_store_unix tries pipes, devices
    // and links.
    void onlyASmallRegularFileIsRead_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("messagePart"); // empty: loads

        QTest::newRow("folder") << u"folder"_s << u"not a regular file"_s;
        QTest::newRow("over 1 MiB") << u"large"_s << u"larger than 1 MiB"_s;
        // The limit is inclusive: 1048576 bytes load, 1048577 do not.
        QTest::newRow("exactly 1 MiB") << u"1 MiB"_s << QString();
    }

    void onlyASmallRegularFileIsRead() {
        QFETCH(QString, kind);
        QFETCH(QString, messagePart);

        const SessionStore store(folder());
        QVERIFY(QDir().mkpath(folder()));
        const QString path = store.filePath();
        // A valid session padded with white space to the given size.
        const auto padded = [](qsizetype size) {
            // JSON allows white space after the value, so size is the only thing that can make the
            // load fail. The count of spaces is the difference, so the encoded session must not be
            // longer than the size asked for.
            QByteArray text = encodeSession(full);
            return text + QByteArray(size - text.size(), ' ');
        };
        if (kind == u"folder"_s)
            QVERIFY(QDir().mkpath(path));
        else
            writeWholeFile(path, padded(kind == u"large"_s ? 1024 * 1024 + 1 : 1024 * 1024));

        const auto loaded = store.load();
        if (messagePart.isEmpty()) {
            QVERIFY2(loaded, qPrintable(loaded.error()));
            QCOMPARE(*loaded, std::optional(full));
        } else {
            QVERIFY(!loaded);
            QVERIFY2(loaded.error().contains(messagePart), qPrintable(loaded.error()));
        }
    }

    // A save killed part-way leaves its copy ("session.json.saving-" and eight letters or digits)
    // holding the password and the token; the next save and a clear remove such copies and none of
    // the user's own files named like the session file (tst_session_store_unix: nor a symbolic
    // link named like a copy).
    void staleCopiesAreRemoved_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("save") << u"save"_s;
        QTest::newRow("clear") << u"clear"_s;
        QTest::newRow("clear without a session file") << u"clear only copies"_s;
    }

    void staleCopiesAreRemoved() {
        QFETCH(QString, operation);

        const SessionStore store(folder());
        // Without this save the folder holds copies but no session.json, and clear must still
        // remove them.
        if (operation != u"clear only copies"_s)
            QVERIFY(store.save(full));
        QVERIFY(QDir().mkpath(folder()));
        const QStringList copies{u"session.json.saving-ab12cd34"_s,
                                 u"session.json.saving-zzzzzzzz"_s};
        // Near misses that must stay: after "saving-", ab12cd3 has seven characters, ab12cd345 has
        // nine, and ab12cd3- has eight but one is no letter or digit.
        QStringList others{u"session.json.backup"_s,
                           u"session.json.AbCdEf"_s,
                           u"session.json.bak"_s,
                           u"session.json.saving"_s,
                           u"session.json.saving-ab12cd3"_s,
                           u"session.json.saving-ab12cd345"_s,
                           u"xsession.json.saving-ab12cd34"_s,
                           u"session.json.saving-ab12cd3-"_s,
                           u"notes.txt"_s};
#ifndef Q_OS_WIN
        // Windows' file names ignore case: there this is the first copy itself.
        others << u"session.json.saving-AB12CD34"_s;
#endif
        // All hold the same session, so only the name can decide which are removed.
        for (const QString& name : copies + others)
            writeWholeFile(QDir(folder()).filePath(name), encodeSession(full));
        // The name fits the pattern, yet it is a folder, and only files are to go.
        QVERIFY(QDir().mkpath(QDir(folder()).filePath(u"session.json.saving-folder00"_s)));

        if (operation == u"save"_s)
            QVERIFY(store.save(full));
        else
            QVERIFY(store.clear());

        // Hidden and system entries are listed too, so that a leftover of either kind shows up.
        QStringList left = QDir(folder()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                                    QDir::NoDotAndDotDot);
        QStringList expected = others + QStringList{u"session.json.saving-folder00"_s};
        if (operation == u"save"_s)
            expected << u"session.json"_s;
        left.sort();
        expected.sort();
        QCOMPARE(left, expected);
        for (const QString& name : others)
            QCOMPARE(readWholeFile(QDir(folder()).filePath(name)), encodeSession(full));
    }

    void clearRemovesTheFileButKeepsTheFolder() {
        const SessionStore store(folder());
        QVERIFY(store.save(full));
        QVERIFY(store.clear());
        QVERIFY(!QFile::exists(store.filePath()));
        QVERIFY(QFile::exists(folder()));
        // After a clear the store answers as if nothing had been saved.
        QCOMPARE(store.load().value(), std::nullopt);
    }

    void folderThatCannotBeCreatedFails() {
        // A path below a regular file cannot become a folder, whatever the user's rights.
        writeWholeFile(m_dir->filePath(u"blocker"_s), "file, not a folder");
        const SessionStore store(m_dir->filePath(u"blocker/sub"_s));
        const auto saved = store.save(full);
        QVERIFY(!saved);
        QVERIFY(!saved.error().isEmpty());
    }

    void undeterminedFolderFails() {
        // Here even load and clear fail, though both succeed when the file is merely absent.
        const SessionStore store{QString()};
        QVERIFY(!store.save(full));
        QVERIFY(!store.load());
        QVERIFY(!store.clear());
    }
};

QTEST_GUILESS_MAIN(TestSessionStore)
#include "tst_session_store.moc"
