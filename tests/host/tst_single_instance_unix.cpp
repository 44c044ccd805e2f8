#include "host/single_instance.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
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
        QVERIFY(second.claim());
        SingleInstance third(name);
        QVERIFY(!third.claim());
        QCOMPARE(secondShows.size(), 1);
    }

    // The name takes the home folder and the runtime folder from the environment.
    void namesFollowTheEnvironment() {
        QTemporaryDir dir;
        const QByteArray home = qgetenv("HOME");
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const QString alice = dir.filePath(u"alice"_s);
        qputenv("HOME", alice.toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());

        QCOMPARE(SingleInstance::nameFor(u"com.zude.link"_s),
                 SingleInstance::nameFor(u"com.zude.link"_s, alice, dir.path()));
        qunsetenv("XDG_RUNTIME_DIR");
        QCOMPARE(SingleInstance::nameFor(u"com.zude.link"_s),
                 SingleInstance::nameFor(u"com.zude.link"_s, alice, {}));

        qputenv("HOME", home);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
};

QTEST_MAIN(TestSingleInstanceUnix)
#include "tst_single_instance_unix.moc"
