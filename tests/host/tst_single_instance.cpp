#include "host/single_instance.h"
#include "host/single_instance_rules.h"

#include <QDir>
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

Q_DECLARE_METATYPE(FolderFacts)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// What already sits on the socket name when a copy starts. tst_single_instance_unix has the
// copies that are gone but leave their socket file behind.
enum class Peer {
    Nothing,
    Instance, // a running copy
    Silent,   // a copy that accepts but never answers
};

// What a start does after its claim: "runs", "exits", or "refused: " and the reason.
QString outcome(const std::expected<bool, QString>& claim) {
    if (!claim)
        return u"refused: "_s + claim.error();
    return *claim ? u"runs"_s : u"exits"_s;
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
            QCOMPARE(outcome(first.claim()), u"runs"_s);
            break;
        case Peer::Silent:
            QVERIFY(silent.listen(name));
            connect(&silent, &QLocalServer::newConnection, &silent,
                    [&] { held << silent.nextPendingConnection(); });
            break;
        }

        SingleInstance second(name, 300ms);
        QSignalSpy secondShows(&second, &SingleInstance::showRequested);
        QCOMPARE(outcome(second.claim()), runs ? u"runs"_s : u"exits"_s);
        QCOMPARE(firstShows.size(), Peer(peer) == Peer::Instance ? 1 : 0);
        if (!runs)
            return;
        SingleInstance third(name);
        QCOMPARE(outcome(third.claim()), u"exits"_s);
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
            const auto claimed = start.claim();
            runs = claimed ? int(*claimed) : 2;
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
        QCOMPARE(outcome(instance.claim()), u"runs"_s);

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
        QCOMPARE(outcome(realInstance.claim()), u"runs"_s);
        QCOMPARE(outcome(sandboxInstance.claim()), u"runs"_s);

        QVERIFY(SingleInstance::nameFor(u"com.zude.link"_s, dir.filePath(u"bob"_s), dir.path()) !=
                real);
        QVERIFY(!SingleInstance::nameFor(u"com.zude.link"_s, alice, {}).contains(u'/'));

        // Windows: pipe names are the machine's; the SID keeps users apart.
        QVERIFY(pipeNameFor(u"com.zude.link"_s, u"S-1-5-21-1-2-3-1001"_s) !=
                pipeNameFor(u"com.zude.link"_s, u"S-1-5-21-1-2-3-1002"_s));
    }

    // Without a name there is nothing to guard with: the start is refused, with the reason.
    void noNameIsRefused() {
        SingleInstance instance(std::unexpected(u"no folder of the user's own"_s));
        QCOMPARE(outcome(instance.claim()), u"refused: no folder of the user's own"_s);
    }

    // The folder of the socket and the lock must be the user's alone (user id 1000 here).
    void folderRules_data() {
        QTest::addColumn<FolderFacts>("facts");
        QTest::addColumn<QString>("refusal"); // a part of it; empty: used
        const FolderFacts own{
            .exists = true, .isDirectory = true, .owner = 1000, .permissions = 0700};
        QTest::newRow("the user's, closed to others") << own << QString();
        FolderFacts facts = own;
        facts.permissions = 0755;
        QTest::newRow("others may enter") << facts << u"open to other users (mode 0755)"_s;
        facts.permissions = 01777;
        QTest::newRow("shared, like /tmp") << facts << u"open to other users (mode 1777)"_s;
        facts = own;
        facts.owner = 1001;
        QTest::newRow("another user's") << facts << u"belongs to another user (user id 1001)"_s;
        facts = own;
        facts.isLink = true;
        facts.isDirectory = false;
        QTest::newRow("a symbolic link") << facts << u"symbolic link"_s;
        facts = own;
        facts.isDirectory = false;
        QTest::newRow("a file") << facts << u"not a folder"_s;
        QTest::newRow("missing") << FolderFacts{} << u"does not exist"_s;
    }

    void folderRules() {
        QFETCH(FolderFacts, facts);
        QFETCH(QString, refusal);
        const auto refused = folderRefusal(u"/run/user/1000"_s, facts, 1000);
        QCOMPARE(refused.has_value(), !refusal.isEmpty());
        if (refused)
            QVERIFY2(refused->contains(refusal) &&
                         refused->contains(QDir::toNativeSeparators(u"/run/user/1000"_s)),
                     qPrintable(*refused));
    }

    // Only a peer of the same user is obeyed or believed.
    void peerRules_data() {
        QTest::addColumn<std::optional<QString>>("peer");
        QTest::addColumn<QString>("refusal"); // a part of it; empty: trusted
        QTest::newRow("the same user") << std::optional(u"user id 1000"_s) << QString();
        QTest::newRow("another user")
            << std::optional(u"user id 1001"_s) << u"runs as another user (user id 1001)"_s;
        QTest::newRow("unknown") << std::optional<QString>() << u"could not be identified"_s;
    }

    void peerRules() {
        QFETCH(std::optional<QString>, peer);
        QFETCH(QString, refusal);
        const auto refused = peerRefusal(u"/run/user/1000/instance"_s, peer, u"user id 1000"_s);
        QCOMPARE(refused.has_value(), !refusal.isEmpty());
        if (refused)
            QVERIFY2(refused->contains(refusal), qPrintable(*refused));
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
