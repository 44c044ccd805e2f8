#include "host/session_codec.h"
#include "host/session_store.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The session store among what only Unix has: file modes, pipes, devices, symbolic links and
// resource limits.

namespace {
const Session full{u"pw"_s, u"123456"_s, u"chan"_s, u"srv"_s, u"tok"_s, u"twitch"_s};

// Loads with two guards, so that the faults these tests look for fail them instead of hanging
// them or filling the machine: memory is bounded meanwhile, and a load still blocked on a pipe
// after a long wait is let go by opening the pipe's other end. False when the guard had to act.
bool guardedLoad(const SessionStore& store, const QString& pipe,
                 std::expected<std::optional<Session>, QString>& result) {
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    bool letGo = false;
    std::thread guard([&] {
        std::unique_lock lock(mutex);
        if (returned.wait_for(lock, std::chrono::seconds(30), [&] { return done; }))
            return;
        letGo = true;
        const int end = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (end >= 0)
            ::close(end);
    });

    rlimit old{};
    getrlimit(RLIMIT_AS, &old);
    long pages = 0;
    if (QFile statm(u"/proc/self/statm"_s); statm.open(QIODevice::ReadOnly))
        pages = statm.readAll().split(' ').value(0).toLong();
    const rlimit bound{rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20),
                       old.rlim_max};
    setrlimit(RLIMIT_AS, &bound);
    try {
        result = store.load();
    } catch (const std::bad_alloc&) {
        result = std::unexpected(u"the load ran out of memory"_s);
    }
    setrlimit(RLIMIT_AS, &old);

    {
        std::lock_guard lock(mutex);
        done = true;
    }
    returned.notify_one();
    guard.join();
    return !letGo;
}
} // namespace

class TestSessionStoreUnix : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString folder() const { return m_dir->filePath(u"deep/com.zude.link"_s); }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void savedFileIsOwnerOnly() {
        const SessionStore store(folder());
        QVERIFY(store.save(full));
        QCOMPARE(QFile::permissions(store.filePath()),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                     QFileDevice::WriteUser);
    }

    // Only a regular file is read, and never through a symbolic link (aLinkedSessionFile).
    void onlyARegularFileIsRead_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("messagePart"); // empty: loads

        QTest::newRow("pipe") << u"fifo"_s << u"not a regular file"_s;
        QTest::newRow("link to a pipe") << u"link to fifo"_s << u"symbolic link"_s;
        QTest::newRow("link to /dev/zero") << u"link to /dev/zero"_s << u"symbolic link"_s;
        QTest::newRow("link to a session file") << u"link to file"_s << u"symbolic link"_s;
    }

    void onlyARegularFileIsRead() {
        QFETCH(QString, kind);
        QFETCH(QString, messagePart);

        const SessionStore store(folder());
        QVERIFY(QDir().mkpath(folder()));
        const QString path = store.filePath();
        const QString fifo = m_dir->filePath(u"fifo"_s);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        if (kind == u"fifo"_s) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == u"link to fifo"_s) {
            QVERIFY(QFile::link(fifo, path));
        } else if (kind == u"link to /dev/zero"_s) {
            QVERIFY(QFile::link(u"/dev/zero"_s, path));
        } else if (kind == u"link to file"_s) {
            writeWholeFile(m_dir->filePath(u"elsewhere.json"_s), encodeSession(full));
            QVERIFY(QFile::link(m_dir->filePath(u"elsewhere.json"_s), path));
        }

        std::expected<std::optional<Session>, QString> loaded;
        const QString pipe = kind == u"fifo"_s ? path : fifo;
        QVERIFY2(guardedLoad(store, pipe, loaded), "the load blocked on a pipe");
        if (messagePart.isEmpty()) {
            QVERIFY2(loaded, qPrintable(loaded.error()));
            QCOMPARE(*loaded, std::optional(full));
        } else {
            QVERIFY(!loaded);
            QVERIFY2(loaded.error().contains(messagePart), qPrintable(loaded.error()));
        }
    }

    // A session file that is a symbolic link: load and save refuse to go through it and leave
    // the target as it was; a clear removes a session it points to with the link, so that the
    // password and the token do not outlive the clear, but nothing else.
    void aLinkedSessionFile_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("target"); // what the link points to holds
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<bool>("targetStays");
        const QByteArray session = encodeSession(full);
        const QByteArray notes = "the user's notes";
        QTest::newRow("load") << u"load"_s << session << false << true;
        QTest::newRow("save") << u"save"_s << session << false << true;
        QTest::newRow("clear: the session it points to goes")
            << u"clear"_s << session << true << false;
        QTest::newRow("clear: any other file stays") << u"clear"_s << notes << false << true;
    }

    void aLinkedSessionFile() {
        QFETCH(QString, operation);
        QFETCH(QByteArray, target);
        QFETCH(bool, succeeds);
        QFETCH(bool, targetStays);

        const SessionStore store(folder());
        QVERIFY(QDir().mkpath(folder()));
        const QString elsewhere = m_dir->filePath(u"elsewhere.json"_s);
        writeWholeFile(elsewhere, target);
        QVERIFY(QFile::link(elsewhere, store.filePath()));

        QString error;
        if (operation == u"load"_s) {
            const auto loaded = store.load();
            error = loaded ? QString() : loaded.error();
        } else {
            Session other = full;
            other.linkToken = u"another token"_s;
            const auto done = operation == u"save"_s ? store.save(other) : store.clear();
            error = done ? QString() : done.error();
        }
        QCOMPARE(error.isEmpty(), succeeds);
        if (!succeeds) {
            QVERIFY2(error.contains(u"symbolic link"_s) && error.contains(elsewhere),
                     qPrintable(error));
        }
        QCOMPARE(QFile::exists(elsewhere), targetStays);
        if (targetStays) {
            QCOMPARE(readWholeFile(elsewhere), target);
            QVERIFY(QFileInfo(store.filePath()).isSymLink());
        } else {
            QVERIFY(!QFileInfo(store.filePath()).isSymLink());
            QVERIFY(!QFile::exists(store.filePath()));
        }
    }

    // Removing the copies a killed save left behind spares a symbolic link named like one, and
    // what it points to: that may be anyone's file.
    void aLinkNamedLikeAStaleCopyStays_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("save") << u"save"_s;
        QTest::newRow("clear") << u"clear"_s;
        QTest::newRow("clear without a session file") << u"clear only copies"_s;
    }

    void aLinkNamedLikeAStaleCopyStays() {
        QFETCH(QString, operation);

        const SessionStore store(folder());
        if (operation != u"clear only copies"_s)
            QVERIFY(store.save(full));
        QVERIFY(QDir().mkpath(folder()));
        writeWholeFile(m_dir->filePath(u"kept.txt"_s), "not the session's");
        const QString link = QDir(folder()).filePath(u"session.json.LinkTo"_s);
        QVERIFY(QFile::link(m_dir->filePath(u"kept.txt"_s), link));

        if (operation == u"save"_s)
            QVERIFY(store.save(full));
        else
            QVERIFY(store.clear());

        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readWholeFile(link), "not the session's");
    }

    void failedWriteKeepsTheOldFile() {
        const SessionStore store(folder());
        QVERIFY(store.save(full));
        const QByteArray before = readWholeFile(store.filePath());

        // A file-size limit makes the write itself fail part-way, even for root.
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small{64, old.rlim_max};
        setrlimit(RLIMIT_FSIZE, &small);
        Session big = full;
        big.obsPassword = QString(4096, u'x');
        const auto saved = store.save(big);
        setrlimit(RLIMIT_FSIZE, &old);

        QVERIFY(!saved);
        QVERIFY(!saved.error().isEmpty());
        QCOMPARE(readWholeFile(store.filePath()), before);
    }
};

QTEST_GUILESS_MAIN(TestSessionStoreUnix)
#include "tst_session_store_unix.moc"
