#include "host/session_store.h"
#include "session_samples.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

// The program killed in the middle of saving, many times: the session file is always one whole
// session, the previous or the new, readable only by its owner.
class TestSessionCrash : public QObject {
    Q_OBJECT

private slots:
    void killedWhileSaving() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const SessionStore store(folder.path());
        int sawA = 0;
        int sawB = 0;
        for (int round = 0; round < 60; ++round) {
            QProcess saver;
            saver.start(QStringLiteral(SESSION_SAVER), {folder.path()});
            QVERIFY(saver.waitForReadyRead(10000));
            QTest::qWait(QRandomGenerator::global()->bounded(0, 15));
            ::kill(pid_t(saver.processId()), SIGKILL);
            QVERIFY(saver.waitForFinished(10000));
            QCOMPARE(saver.exitStatus(), QProcess::CrashExit);

            const auto loaded = store.load();
            QVERIFY2(loaded, qPrintable(loaded.error()));
            QVERIFY(loaded->has_value());
            const Session& session = **loaded;
            QVERIFY(session == sessionSampleA() || session == sessionSampleB());
            (session == sessionSampleA() ? sawA : sawB)++;
            QCOMPARE(QFile::permissions(store.filePath()) & ~(QFile::ReadUser | QFile::WriteUser),
                     QFile::ReadOwner | QFile::WriteOwner);
        }
        // Left-over copies of torn saves do not pile up: each save clears the earlier ones.
        const QStringList left = QDir(folder.path()).entryList(QDir::Files);
        QVERIFY2(left.size() <= 2, qPrintable(left.join(u", "_s)));
        qInfo("Whole sessions found after kills: %d of the one, %d of the other", sawA, sawB);
    }
};

QTEST_GUILESS_MAIN(TestSessionCrash)
#include "tst_session_crash.moc"
