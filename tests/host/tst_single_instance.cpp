#include "host/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// What already sits on the socket name when a copy starts. tst_single_instance_unix has the
// copies that are gone but leave their socket file behind.
enum class Peer {
    Nothing,
    Instance, // a running copy
    Silent,   // a copy that accepts but never answers
};

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void secondStart_data() {
        QTest::addColumn<int>("peer");
        QTest::addColumn<bool>("runs");
        QTest::newRow("no one there: runs") << int(Peer::Nothing) << true;
        QTest::newRow("a running copy shows its window: exits") << int(Peer::Instance) << false;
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
        QLocalServer silent;
        QList<QLocalSocket*> held;
        switch (Peer(peer)) {
        case Peer::Nothing:
            break;
        case Peer::Instance:
            QVERIFY(first.claim());
            break;
        case Peer::Silent:
            QVERIFY(silent.listen(name));
            connect(&silent, &QLocalServer::newConnection, &silent,
                    [&] { held << silent.nextPendingConnection(); });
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
        const QString alice = dir.filePath(u"alice"_s);
        const QString real = SingleInstance::nameFor(u"com.zude.link"_s, alice, dir.path());
        const QString sandbox =
            SingleInstance::nameFor(u"com.zude.link.sandbox"_s, alice, dir.path());
        QVERIFY(real.startsWith(dir.path() + u"/com.zude.link-"_s));
        QVERIFY(real != sandbox);
        SingleInstance realInstance(real);
        SingleInstance sandboxInstance(sandbox);
        QVERIFY(realInstance.claim());
        QVERIFY(sandboxInstance.claim());

        QVERIFY(SingleInstance::nameFor(u"com.zude.link"_s, dir.filePath(u"bob"_s), dir.path()) !=
                real);
        QVERIFY(!SingleInstance::nameFor(u"com.zude.link"_s, alice, {}).contains(u'/'));
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
