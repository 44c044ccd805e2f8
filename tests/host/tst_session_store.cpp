#include "host/session_codec.h"
#include "host/session_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {
const Session full{u"pw"_s, u"123456"_s, u"chan"_s, u"srv"_s, u"tok"_s, u"twitch"_s};

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
} // namespace

class TestSessionStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString folder() const { return m_dir->filePath(u"deep/com.zude.link"_s); }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void noFileLoadsNothingAndClearsFine() {
        const SessionStore store(folder());
        const auto loaded = store.load();
        QVERIFY(loaded);
        QCOMPARE(loaded->has_value(), false);
        QVERIFY(store.clear());
    }

    void firstSaveCreatesFolderAndOwnerOnlyFile() {
        const SessionStore store(folder());
        QVERIFY(store.save(full));
        QCOMPARE(readFile(store.filePath()), encodeSession(full));
        QCOMPARE(QFile::permissions(store.filePath()),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                     QFileDevice::WriteUser);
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
        QVERIFY(store.save(full));
        writeFile(store.filePath(),
                  R"({"obs_password":"pw","pairing_code":"","twitch_channel":"c","x":1})");
        const auto loaded = store.load();
        QVERIFY(loaded && loaded->has_value());
        QVERIFY(store.save(**loaded));
        QVERIFY(!readFile(store.filePath()).contains("\"x\""));
    }

    void unreadableContentFailsAndStaysUntouched_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("messagePart");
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
        writeFile(store.filePath(), bytes);
        const auto loaded = store.load();
        QVERIFY(!loaded);
        QVERIFY2(loaded.error().contains(messagePart), qPrintable(loaded.error()));
        QCOMPARE(readFile(store.filePath()), bytes);
    }

    void clearRemovesTheFileButKeepsTheFolder() {
        const SessionStore store(folder());
        QVERIFY(store.save(full));
        QVERIFY(store.clear());
        QVERIFY(!QFile::exists(store.filePath()));
        QVERIFY(QFile::exists(folder()));
        QCOMPARE(store.load().value(), std::nullopt);
    }

    void failedWriteKeepsTheOldFile() {
        const SessionStore store(folder());
        QVERIFY(store.save(full));
        const QByteArray before = readFile(store.filePath());

        // A file-size limit makes the write itself fail part-way, even for root.
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small{64, old.rlim_max};
        setrlimit(RLIMIT_FSIZE, &small);
        Session big = full;
        big.obs_password = QString(4096, u'x');
        const auto saved = store.save(big);
        setrlimit(RLIMIT_FSIZE, &old);

        QVERIFY(!saved);
        QVERIFY(!saved.error().isEmpty());
        QCOMPARE(readFile(store.filePath()), before);
    }

    void folderThatCannotBeCreatedFails() {
        writeFile(m_dir->filePath(u"blocker"_s), "file, not a folder");
        const SessionStore store(m_dir->filePath(u"blocker/sub"_s));
        const auto saved = store.save(full);
        QVERIFY(!saved);
        QVERIFY(!saved.error().isEmpty());
    }

    void undeterminedFolderFails() {
        const SessionStore store{QString()};
        QVERIFY(!store.save(full));
        QVERIFY(!store.load());
        QVERIFY(!store.clear());
    }
};

QTEST_GUILESS_MAIN(TestSessionStore)
#include "tst_session_store.moc"
