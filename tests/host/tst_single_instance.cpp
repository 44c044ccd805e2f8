#include "host/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// What already sits on the socket name when a copy starts.
enum class Peer {
    Nothing,
    Instance,         // a running copy
    StaleFile,        // the socket file of a copy that crashed
    ClosesUnanswered, // a copy that is quitting
    Silent,           // a copy that accepts but never answers
};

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

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void secondStart_data() {
        QTest::addColumn<int>("peer");
        QTest::addColumn<bool>("runs");
        QTest::newRow("no one there: runs") << int(Peer::Nothing) << true;
        QTest::newRow("a running copy shows its window: exits") << int(Peer::Instance) << false;
        QTest::newRow("a crashed copy's socket file: runs") << int(Peer::StaleFile) << true;
        QTest::newRow("a quitting copy closes unanswered: runs")
            << int(Peer::ClosesUnanswered) << true;
        QTest::newRow("a copy that never answers: exits") << int(Peer::Silent) << false;
    }

    // The second start's decision, and when it runs, that it now holds the name: a third start
    // is answered by it.
    void secondStart() {
        QFETCH(int, peer);
        QFETCH(bool, runs);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = dir.filePath(u"instance"_s);

        SingleInstance first(name);
        QSignalSpy firstShows(&first, &SingleInstance::showRequested);
        QLocalServer other;
        QList<QLocalSocket*> held;
        switch (Peer(peer)) {
        case Peer::Nothing:
            break;
        case Peer::Instance:
            QVERIFY(first.claim());
            break;
        case Peer::StaleFile:
            QVERIFY(leaveStaleSocketFile(name));
            break;
        case Peer::ClosesUnanswered:
        case Peer::Silent:
            QVERIFY(other.listen(name));
            connect(&other, &QLocalServer::newConnection, &other, [&] {
                QLocalSocket* socket = other.nextPendingConnection();
                if (Peer(peer) == Peer::ClosesUnanswered)
                    socket->abort();
                else
                    held << socket;
            });
            break;
        }

        SingleInstance second(name, 300ms);
        QSignalSpy secondShows(&second, &SingleInstance::showRequested);
        QCOMPARE(second.claim(), runs);
        QCOMPARE(firstShows.size(), Peer(peer) == Peer::Instance ? 1 : 0);
        if (!runs)
            return;
        SingleInstance third(name);
        QVERIFY(!third.claim());
        QCOMPARE(secondShows.size(), 1);
    }

    // Two starts at once: the one midway (it holds the lock beside the socket name) makes the other
    // wait, and once it listens, the other is answered by it instead of listening too.
    void aStartMidwayMakesTheNextWait() {
        QTemporaryDir dir;
        const QString name = dir.filePath(u"instance"_s);
        QLockFile midway(name + u".lock"_s);
        QVERIFY(midway.tryLock());

        std::atomic<int> runs = -1;
        std::unique_ptr<QThread> next(QThread::create([&] {
            SingleInstance start(name);
            runs = start.claim();
        }));
        next->start();
        const auto joined = qScopeGuard([&] { next->wait(); });
        QTest::qWait(200); // a start that ignored the lock would be listening by now

        QLocalServer midwayListens;
        QVERIFY(midwayListens.listen(name));
        connect(&midwayListens, &QLocalServer::newConnection, &midwayListens, [&] {
            QLocalSocket* socket = midwayListens.nextPendingConnection();
            connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                if (socket->readAll() == "show\n")
                    socket->write("shown\n");
            });
        });
        midway.unlock();
        QTRY_COMPARE(runs.load(), 0);
    }

    void onlyAShowRequestIsObeyed() {
        QTemporaryDir dir;
        SingleInstance instance(dir.filePath(u"instance"_s));
        QSignalSpy shows(&instance, &SingleInstance::showRequested);
        QVERIFY(instance.claim());

        QLocalSocket socket;
        socket.connectToServer(dir.filePath(u"instance"_s));
        QVERIFY(socket.waitForConnected(5000));
        socket.write("quit\n");
        QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(socket.readAll(), QByteArray());
        QCOMPARE(shows.size(), 0);
    }

    // Per application id, so that the sandbox build and the real one run side by side, and per
    // user through the home folder; in the user's runtime folder when there is one.
    void namesKeepApplicationsAndUsersApart() {
        QTemporaryDir dir;
        const QByteArray home = qgetenv("HOME");
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("HOME", dir.filePath(u"alice"_s).toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());

        const QString real = SingleInstance::nameFor(u"com.zude.link"_s);
        const QString sandbox = SingleInstance::nameFor(u"com.zude.link.sandbox"_s);
        QVERIFY(real.startsWith(dir.path() + u"/com.zude.link-"_s));
        QVERIFY(real != sandbox);
        SingleInstance realInstance(real);
        SingleInstance sandboxInstance(sandbox);
        QVERIFY(realInstance.claim());
        QVERIFY(sandboxInstance.claim());

        qputenv("HOME", dir.filePath(u"bob"_s).toLocal8Bit());
        QVERIFY(SingleInstance::nameFor(u"com.zude.link"_s) != real);
        qunsetenv("XDG_RUNTIME_DIR");
        QVERIFY(!SingleInstance::nameFor(u"com.zude.link"_s).contains(u'/'));

        qputenv("HOME", home);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
