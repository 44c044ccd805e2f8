#include "host/single_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The single-instance rules that rest on Unix: socket files and the environment's folders.

namespace {

// A socket file that no one listens on, as a crashed copy leaves it.
bool leaveStaleSocketFile(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = path.toLocal8Bit();
    qstrncpy(address.sun_path, bytes.constData(), sizeof address.sun_path);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound && QFile::exists(path);
}

// What a start does after its claim: "runs", "exits", or "refused: " and the reason.
QString outcome(const std::expected<bool, QString>& claim) {
    if (!claim)
        return u"refused: "_s + claim.error();
    return *claim ? u"runs"_s : u"exits"_s;
}

// A user id that is not the test's: the owner of what another user squats.
constexpr uid_t otherUser = 65534;

// A copy of another user on the socket `path`: a child that drops to `otherUser` before it
// listens (the socket's peer credentials are the listener's) and answers as the program would.
// It exits with 1 when it was asked to show its window, 0 when the asker left without a word.
struct ForeignListener {
    pid_t pid = -1;

    bool start(const QString& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
        int ready[2];
        if (::pipe(ready) != 0)
            return false;
        pid = ::fork();
        if (pid == 0) {
            ::alarm(60); // a child no one connects to does not outlive the test
            if (::setgid(otherUser) != 0 || ::setuid(otherUser) != 0 || ::listen(fd, 4) != 0)
                ::_exit(3);
            [[maybe_unused]] const auto told = ::write(ready[1], "l", 1);
            const int peer = ::accept(fd, nullptr, nullptr);
            char request[16] = {};
            const ssize_t size = ::read(peer, request, sizeof request - 1);
            if (size > 0 && std::strncmp(request, "show\n", 5) == 0) {
                [[maybe_unused]] const auto answered = ::write(peer, "shown\n", 6);
                ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(fd);
        ::close(ready[1]);
        char byte = 0;
        const bool listening = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        return listening;
    }

    // The child's exit code, -1 when it was never connected to.
    int finish() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// Sets environment variables for one test and puts them back after it.
struct Environment {
    QList<std::pair<QByteArray, std::optional<QByteArray>>> saved;

    void set(const char* name, const std::optional<QString>& value) {
        saved.append(
            {name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        if (value)
            qputenv(name, QFile::encodeName(*value));
        else
            qunsetenv(name);
    }

    ~Environment() {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }
};

} // namespace

class TestSingleInstanceUnix : public QObject {
    Q_OBJECT

private slots:
    // A copy that crashed, or one that is quitting, still has its socket file on the name: the
    // next start runs, replaces the file, and then answers a third start.
    void takesOverFromACopyThatIsGone_data() {
        QTest::addColumn<bool>("crashed");
        QTest::newRow("a crashed copy's socket file") << true;
        QTest::newRow("a quitting copy closes unanswered") << false;
    }

    void takesOverFromACopyThatIsGone() {
        QFETCH(bool, crashed);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = dir.filePath(u"instance"_s);
        QLocalServer quitting;
        if (crashed) {
            QVERIFY(leaveStaleSocketFile(name));
        } else {
            QVERIFY(quitting.listen(name));
            connect(&quitting, &QLocalServer::newConnection, &quitting,
                    [&] { quitting.nextPendingConnection()->abort(); });
        }

        SingleInstance second(name, 300ms);
        QSignalSpy secondShows(&second, &SingleInstance::showRequested);
        QCOMPARE(outcome(second.claim()), u"runs"_s);
        SingleInstance third(name);
        QCOMPARE(outcome(third.claim()), u"exits"_s);
        QCOMPARE(secondShows.size(), 1);
    }

    // The guard's folder must be the user's alone; in one that others can reach, no start runs
    // and nothing is made there.
    void aFolderOthersReachIsRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("writable by all") << u"0777"_s << u"open to other users (mode 0777)"_s;
        QTest::newRow("others may enter") << u"0711"_s << u"open to other users (mode 0711)"_s;
        QTest::newRow("another user's") << u"other user"_s << u"belongs to another user"_s;
        QTest::newRow("a link to the user's own") << u"link"_s << u"symbolic link"_s;
    }

    void aFolderOthersReachIsRefused() {
        QFETCH(QString, kind);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString folder = dir.filePath(u"guard"_s);
        QVERIFY(QDir().mkdir(folder));
        const QByteArray path = QFile::encodeName(folder);
        if (kind == u"other user"_s) {
            if (::geteuid() != 0)
                QSKIP("Giving a folder to another user needs root");
            QCOMPARE(::chown(path.constData(), otherUser, otherUser), 0);
        } else if (kind == u"link"_s) {
            QVERIFY(QFile::link(folder, dir.filePath(u"link"_s)));
            folder = dir.filePath(u"link"_s);
        } else {
            QCOMPARE(::chmod(path.constData(), kind.toUInt(nullptr, 8)), 0);
        }

        const QString name = QDir(folder).filePath(u"instance"_s);
        SingleInstance start(name, 300ms);
        const QString decided = outcome(start.claim());
        QVERIFY2(decided.startsWith(u"refused: "_s) && decided.contains(refusal) &&
                     decided.contains(folder),
                 qPrintable(decided));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // A copy of another user on the socket can neither make a start exit nor hear from it: the
    // start tells why it does not run.
    void aPeerOfAnotherUserIsNotBelieved() {
        if (::geteuid() != 0)
            QSKIP("A listener of another user needs root");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = dir.filePath(u"instance"_s);
        ForeignListener squatter;
        QVERIFY(squatter.start(name));

        SingleInstance start(name, 2s);
        const QString decided = outcome(start.claim());
        QVERIFY2(decided.startsWith(u"refused: "_s) &&
                     decided.contains(u"runs as another user (user id %1)"_s.arg(otherUser)),
                 qPrintable(decided));
        QCOMPARE(squatter.finish(), 0); // never asked to show anything
    }

    // Without XDG_RUNTIME_DIR (or with one others can reach) the guard keeps to a folder of the
    // user's own: what another user has put at the names in the shared temporary folder, a
    // listener that answers every start and a held lock, has no say.
    void theSharedTemporaryFolderIsNeverUsed_data() {
        QTest::addColumn<QString>("runtime");
        QTest::newRow("no runtime folder") << QString();
        QTest::newRow("a runtime folder open to all") << u"0777"_s;
        QTest::newRow("a runtime folder of another user") << u"other user"_s;
    }

    void theSharedTemporaryFolderIsNeverUsed() {
        QFETCH(QString, runtime);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString shared = dir.filePath(u"tmp"_s);
        const QString home = dir.filePath(u"home"_s);
        const QString cache = dir.filePath(u"cache"_s);
        for (const QString& folder : {shared, home, cache})
            QVERIFY(QDir().mkdir(folder));
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        Environment environment;
        environment.set("HOME", home);
        environment.set("XDG_CACHE_HOME", cache);
        environment.set("TMPDIR", shared);
        if (runtime.isEmpty()) {
            environment.set("XDG_RUNTIME_DIR", std::nullopt);
        } else {
            const QString folder = dir.filePath(u"runtime"_s);
            QVERIFY(QDir().mkdir(folder));
            const QByteArray path = QFile::encodeName(folder);
            if (runtime == u"other user"_s) {
                if (::geteuid() != 0)
                    QSKIP("Giving a folder to another user needs root");
                QCOMPARE(::chown(path.constData(), otherUser, otherUser), 0);
                QCOMPARE(::chmod(path.constData(), 0700), 0);
            } else {
                QCOMPARE(::chmod(path.constData(), 0777), 0);
            }
            environment.set("XDG_RUNTIME_DIR", folder);
        }

        // The squatter takes the names a guard in the shared folder would use.
        const QString sharedName =
            QDir(shared).filePath(SingleInstance::nameFor(u"com.zude.link"_s, home, {}));
        QLocalServer squatter;
        QVERIFY(squatter.listen(sharedName));
        connect(&squatter, &QLocalServer::newConnection, &squatter,
                [&] { squatter.nextPendingConnection()->write("shown\n"); });
        QLockFile squattedLock(sharedName + u".lock"_s);
        QVERIFY(squattedLock.tryLock());

        const auto name = SingleInstance::nameFor(u"com.zude.link"_s);
        QVERIFY2(name, qPrintable(name.error()));
        const QString own = QDir(cache).filePath(u"ondrake-zude-instance"_s);
        QCOMPARE(QFileInfo(*name).absolutePath(), own);
        QCOMPARE(QFileInfo(own).permissions(), QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ExeOwner | QFile::ReadUser |
                                                   QFile::WriteUser | QFile::ExeUser);
        SingleInstance start(name, 2s);
        QCOMPARE(outcome(start.claim()), u"runs"_s);
    }

    // The folder made for the guard: one of the user's that others could enter is closed to
    // them; one of another user's, or something else at its place, is refused.
    void theFallbackFolder_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("refusal"); // empty: used
        QTest::newRow("made anew") << u"none"_s << QString();
        QTest::newRow("the user's, open to others") << u"0755"_s << QString();
        QTest::newRow("another user's") << u"other user"_s << u"belongs to another user"_s;
        QTest::newRow("a file") << u"file"_s << u"not a folder"_s;
    }

    void theFallbackFolder() {
        QFETCH(QString, kind);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Environment environment;
        environment.set("XDG_RUNTIME_DIR", std::nullopt);
        environment.set("XDG_CACHE_HOME", dir.path());
        const QString folder = dir.filePath(u"ondrake-zude-instance"_s);
        const QByteArray path = QFile::encodeName(folder);
        if (kind == u"file"_s) {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind != u"none"_s) {
            QVERIFY(QDir().mkdir(folder));
            QCOMPARE(::chmod(path.constData(), 0755), 0);
            if (kind == u"other user"_s) {
                if (::geteuid() != 0)
                    QSKIP("Giving a folder to another user needs root");
                QCOMPARE(::chown(path.constData(), otherUser, otherUser), 0);
            }
        }

        const auto name = SingleInstance::nameFor(u"com.zude.link"_s);
        if (refusal.isEmpty()) {
            QVERIFY2(name, qPrintable(name.error()));
            QCOMPARE(QFileInfo(*name).absolutePath(), folder);
            struct stat status {};
            QCOMPARE(::stat(path.constData(), &status), 0);
            QCOMPARE(status.st_mode & 07777, 0700u);
        } else {
            QVERIFY(!name);
            QVERIFY2(name.error().contains(refusal) && name.error().contains(folder),
                     qPrintable(name.error()));
        }
    }

    // The name takes the home folder and the runtime folder from the environment.
    void namesFollowTheEnvironment() {
        QTemporaryDir dir;
        const QString alice = dir.filePath(u"alice"_s);
        Environment environment;
        environment.set("HOME", alice);
        environment.set("XDG_RUNTIME_DIR", dir.path());
        QCOMPARE(SingleInstance::nameFor(u"com.zude.link"_s).value_or(QString()),
                 SingleInstance::nameFor(u"com.zude.link"_s, alice, dir.path()));
    }
};

QTEST_MAIN(TestSingleInstanceUnix)
#include "tst_single_instance_unix.moc"
