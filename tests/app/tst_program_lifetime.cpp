#include "build_config.h"
#include "child_process.h"
#include "host/single_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int startLimit = 30000; // a loaded machine may take long to bring the window up

const QByteArray isInstance = "Running as the one instance on";
const QByteArray eventLoopRuns = "First frame shown";
const QByteArray askedToShow = "Another start asked to show the window";
const QByteArray steppedAside = "Ondrake Zude already runs; its window was brought forward";
const QByteArray notStarted = "Ondrake Zude did not start: it could not make sure that it is the "
                              "only copy running for you";

// One start of the sandbox build, its diagnostic output gathered.
struct Start {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QByteArray output;

    bool waitFor(const QByteArray& text) {
        output += process->readAll(); // what an event loop has already read in
        while (!output.contains(text)) {
            if (!process->waitForReadyRead(startLimit))
                return false;
            output += process->readAll();
        }
        return true;
    }

    // Ended by itself: through main's return or exit(), with code 0.
    bool exitedCleanly() {
        if (process->state() != QProcess::NotRunning && !process->waitForFinished(startLimit))
            return false;
        output += process->readAll();
        return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    }

    ~Start() { stopProcess(process); }
};

} // namespace

// The real program, started more than once and ended from outside, in a home, data and runtime
// folder of its own, so it neither sees the developer's session nor their running copy.
class TestProgramLifetime : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_root;

    QString runtimeFolder() const { return m_root->filePath(u"runtime"_s); }

    // `adjust` changes the environment the start gets.
    std::unique_ptr<Start> start(const std::function<void(QProcessEnvironment&)>& adjust = {}) {
        auto started = std::make_unique<Start>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [variable, folder] :
             {std::pair{"HOME", "home"}, std::pair{"XDG_CONFIG_HOME", "config"},
              std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CACHE_HOME", "cache"},
              std::pair{"XDG_RUNTIME_DIR", "runtime"}, std::pair{"TMPDIR", "tmp"}})
            environment.insert(QString::fromLatin1(variable),
                               m_root->filePath(QString::fromLatin1(folder)));
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"QT_LOGGING_RULES"_s, u"ondrake.host.info=true"_s);
        environment.remove(u"QT_MESSAGE_PATTERN"_s);
        if (adjust)
            adjust(environment);
        started->process->setProcessEnvironment(environment);
        started->process->setProcessChannelMode(QProcess::MergedChannels);
        started->process->start(QStringLiteral(SANDBOX_PROGRAM), {});
        return started;
    }

    // The instance's socket file, or a crashed one's.
    QStringList socketFiles() const { return QDir(runtimeFolder()).entryList(QDir::System); }

private slots:
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        for (const char* folder : {"home", "config", "data", "cache", "runtime", "tmp"})
            QVERIFY(QDir(m_root->path()).mkdir(QString::fromLatin1(folder)));
        QVERIFY(QFile::setPermissions(runtimeFolder(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void cleanup() { m_root.reset(); }

    void secondStartShowsTheFirstAndExits() {
        const auto first = start();
        QVERIFY2(first->waitFor(isInstance), first->output.constData());
        QVERIFY(first->waitFor(eventLoopRuns));

        const auto second = start();
        QVERIFY2(second->exitedCleanly(), second->output.constData());
        QVERIFY2(second->output.contains(steppedAside), second->output.constData());
        QVERIFY(!second->output.contains(isInstance));
        QVERIFY(!second->output.contains(eventLoopRuns)); // it never made a window
        QVERIFY2(first->waitFor(askedToShow), first->output.constData());
        QCOMPARE(first->process->state(), QProcess::Running);
    }

    void sigtermQuitsCleanly() {
        const auto first = start();
        QVERIFY(first->waitFor(eventLoopRuns));
        QCOMPARE(::kill(first->process->processId(), SIGTERM), 0);
        QVERIFY2(first->exitedCleanly(), first->output.constData());
        QVERIFY(first->output.contains("Quitting on signal 15"));
        QCOMPARE(socketFiles(), QStringList()); // it stopped listening on the way out
        // What it remembers besides the session (here the window's place) is in its own data
        // folder, not in Qt's default settings of an unnamed organization.
        const QString settings = m_root->filePath(
            u"data/%1.sandbox/settings.ini"_s.arg(QLatin1StringView(BuildConfig::applicationId)));
        QVERIFY2(QFile::exists(settings), qPrintable(settings));
        QVERIFY(!QFileInfo::exists(m_root->filePath(u"config/Unknown Organization"_s)));
    }

    void nextStartBecomesTheInstance_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("leavesSocketFile");
        QTest::newRow("after SIGTERM") << SIGTERM << false;
        QTest::newRow("after SIGKILL, over the stale socket file") << SIGKILL << true;
    }

    void nextStartBecomesTheInstance() {
        QFETCH(int, signalNumber);
        QFETCH(bool, leavesSocketFile);
        {
            const auto first = start();
            QVERIFY(first->waitFor(eventLoopRuns));
            QCOMPARE(::kill(first->process->processId(), signalNumber), 0);
            QVERIFY(first->process->waitForFinished(startLimit));
        }
        QCOMPARE(socketFiles().size(), leavesSocketFile ? 1 : 0);

        const auto next = start();
        QVERIFY2(next->waitFor(isInstance), next->output.constData());
        QVERIFY(next->waitFor(eventLoopRuns));
        const auto after = start();
        QVERIFY2(after->exitedCleanly(), after->output.constData());
        QVERIFY(next->waitFor(askedToShow));
    }

    // Without XDG_RUNTIME_DIR the guard keeps to a folder of the user's own: a listener another
    // user put at its name in the shared temporary folder, answering every start as a running
    // copy would, has no say, and the next start is answered by the program.
    void withoutARuntimeFolderTheSharedOneIsNotUsed() {
        const QString shared = m_root->filePath(u"tmp"_s);
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        const QString sandboxId = QString::fromLatin1(BuildConfig::applicationId) + u".sandbox"_s;
        QLocalServer squatter;
        QVERIFY(squatter.listen(QDir(shared).filePath(
            SingleInstance::nameFor(sandboxId, m_root->filePath(u"home"_s), {}))));
        connect(&squatter, &QLocalServer::newConnection, &squatter,
                [&] { squatter.nextPendingConnection()->write("shown\n"); });
        const auto withoutRuntime = [](QProcessEnvironment& environment) {
            environment.remove(u"XDG_RUNTIME_DIR"_s);
        };

        const auto first = start(withoutRuntime);
        QVERIFY2(first->waitFor(isInstance + " \"" + m_root->filePath(u"cache/"_s).toUtf8()),
                 first->output.constData());
        QVERIFY(first->waitFor(eventLoopRuns));
        const auto second = start(withoutRuntime);
        QVERIFY2(second->exitedCleanly(), second->output.constData());
        QVERIFY2(first->waitFor(askedToShow), first->output.constData());
    }

    // Where no guard can be had safely, the start tells why and ends without a window.
    void aGuardThatCannotBeHadIsToldOf() {
        QVERIFY(QFile::setPermissions(runtimeFolder(), QFile::ReadOwner | QFile::WriteOwner |
                                                           QFile::ExeOwner | QFile::ReadOther |
                                                           QFile::WriteOther | QFile::ExeOther));
        QFile blocker(m_root->filePath(u"cache/ondrake-zude-instance"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));

        const auto refused = start();
        QVERIFY(refused->process->state() == QProcess::NotRunning ||
                refused->process->waitForFinished(startLimit));
        refused->output += refused->process->readAll();
        QCOMPARE(refused->process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(refused->process->exitCode(), 1);
        QVERIFY2(refused->output.contains(notStarted), refused->output.constData());
        QVERIFY2(refused->output.contains("ondrake-zude-instance is not a folder"),
                 refused->output.constData());
        QVERIFY(!refused->output.contains(eventLoopRuns));
    }

    // Three start before any listens: one becomes the instance, the others show it and exit.
    void startsAtOnceLeaveOne() {
        std::vector<std::unique_ptr<Start>> starts;
        for (int i = 0; i < 3; ++i)
            starts.push_back(start());
        const auto running = [&] {
            return std::ranges::count_if(
                starts, [](const auto& s) { return s->process->state() != QProcess::NotRunning; });
        };
        QTRY_COMPARE_WITH_TIMEOUT(running(), 1, startLimit);
        for (const auto& s : starts) {
            if (s->process->state() == QProcess::NotRunning) {
                QVERIFY2(s->exitedCleanly(), s->output.constData());
                QVERIFY2(s->output.contains(steppedAside), s->output.constData());
            } else {
                QVERIFY2(s->waitFor(askedToShow), s->output.constData());
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestProgramLifetime)
#include "tst_program_lifetime.moc"
