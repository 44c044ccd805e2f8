// idle_footprint: what the program costs while it waits for stream commands. It starts the real
// program (the build pointed at the local sandbox) restored into "connected" against a fake OBS,
// the service sandbox and a stand-in chat, all in this process, lets it settle and then reads the
// program's own counters over a quiet stretch: CPU time, resident memory (RSS, PSS and private:
// its anonymous pages, private copies of file pages among them, what a desktop's task manager
// shows; a library's clean pages count only as "unshared", since any other process using the
// library shares them, however many happen to map them at the moment), threads, context
// switches per second (its wake-ups), and the time from exec to its first frame. Before the
// program, in the same setting, it starts the smallest Qt Quick window (trivial_window) and
// reads its first frame and memory the same way, for comparison. Once offscreen and once on a
// virtual display (Xvfb) with the software renderer.
//
//   idle_footprint [--seconds 60] [--only offscreen|xvfb]
//
// Ends with one line RESULT {"cpu_percent": …, "rss_mib": …, "pss_mib": …, "private_mib": …,
// "threads": …, "first_frame_ms": …, "first_frame_ratio": …} (offscreen; the Xvfb figures under
// "xvfb"); the ratio is the program's first frame over the trivial window's.
#include "build_config.h"
#include "fake_chat_server.h"
#include "fake_obs_server.h"
#include "host/session_store.h"
#include "zude_sandbox.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A process's memory, in MiB.
struct Memory {
    double rss = 0, pss = 0, privatePages = 0, unsharedClean = 0;
};

struct Figures {
    double cpuPercent = 0, wakeupsPerS = 0, firstFrameMs = -1;
    Memory memory;
    int threads = 0;
    // The trivial Qt Quick window's, in the same setting.
    double trivialFirstFrameMs = -1;
    Memory trivialMemory;

    double firstFrameRatio() const {
        return trivialFirstFrameMs > 0 ? firstFrameMs / trivialFirstFrameMs : -1;
    }
    QJsonObject json() const {
        const auto round1 = [](double v) { return std::round(v * 10) / 10; };
        return {{u"cpu_percent"_s, std::round(cpuPercent * 1000) / 1000},
                {u"rss_mib"_s, round1(memory.rss)},
                {u"pss_mib"_s, round1(memory.pss)},
                {u"private_mib"_s, round1(memory.privatePages)},
                {u"unshared_clean_mib"_s, round1(memory.unsharedClean)},
                {u"threads"_s, threads},
                {u"wakeups_per_s"_s, round1(wakeupsPerS)},
                {u"first_frame_ms"_s, std::round(firstFrameMs)},
                {u"first_frame_ratio"_s, std::round(firstFrameRatio() * 100) / 100},
                {u"trivial_first_frame_ms"_s, std::round(trivialFirstFrameMs)},
                {u"trivial_private_mib"_s, round1(trivialMemory.privatePages)}};
    }
};

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A "Key:   value kB" line of a /proc file, as a number (kB for sizes).
double field(const QByteArray& text, const QByteArray& key) {
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toDouble();
    }
    return -1;
}

Memory memoryOf(qint64 pid) {
    const QByteArray rollup = readFile(u"/proc/%1/smaps_rollup"_s.arg(pid));
    return {field(readFile(u"/proc/%1/status"_s.arg(pid)), "VmRSS") / 1024,
            field(rollup, "Pss") / 1024, field(rollup, "Anonymous") / 1024,
            field(rollup, "Private_Clean") / 1024};
}

// The process's CPU time in seconds (utime + stime of /proc/PID/stat).
double cpuSeconds(qint64 pid) {
    const QByteArray stat = readFile(u"/proc/%1/stat"_s.arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Context switches per thread of the process: each is a wake-up of that thread.
QHash<QString, double> contextSwitches(qint64 pid) {
    QHash<QString, double> switches;
    const QDir tasks(u"/proc/%1/task"_s.arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray status = readFile(tasks.filePath(task + u"/status"_s));
        switches.insert(task, field(status, "voluntary_ctxt_switches") +
                                  field(status, "nonvoluntary_ctxt_switches"));
    }
    return switches;
}

// Wake-ups between two samples, of the threads alive at the second (those that ended meanwhile
// take their last ones with them).
double wakeupsBetween(const QHash<QString, double>& before, const QHash<QString, double>& after) {
    double total = 0;
    for (auto it = after.begin(); it != after.end(); ++it)
        total += it.value() - before.value(it.key(), 0);
    return total;
}

// Runs the event loop (the fakes live in it) until `done` or the time is up, without spinning:
// the program under measurement shares the machine's cores with this process.
bool waitFor(const std::function<bool()>& done, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    check.start(20);
    if (!done())
        loop.exec();
    return done();
}

class VirtualDisplay {
public:
    ~VirtualDisplay() {
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.terminate();
            m_xvfb.waitForFinished(5000);
        }
    }
    std::optional<QString> start() {
        m_xvfb.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x800x24"_s,
                                 u"-nolisten"_s, u"tcp"_s});
        if (!m_xvfb.waitForStarted(5000) || !m_xvfb.waitForReadyRead(10000))
            return std::nullopt;
        return u":"_s + QString::fromLatin1(m_xvfb.readAllStandardOutput().trimmed());
    }

private:
    QProcess m_xvfb;
};

struct Peers {
    ZudeSandbox service;
    FakeChatServer chat{8081};
    FakeObsServer obs{4455};

    Peers() {
        service.listen(8080);
        service.addValidLink(u"srv-idle"_s, u"tok-idle"_s);
        obs.handle(u"GetStreamStatus"_s, FakeObsReply::ok(QJsonObject{{u"outputActive"_s, false}}));
    }
    std::optional<QString> problem() const {
        if (!service.port())
            return u"port 8080 (the sandbox) is taken"_s;
        if (!chat.isListening())
            return u"port 8081 (the chat) is taken"_s;
        if (!obs.isListening())
            return u"port 4455 (OBS) is taken: close OBS first"_s;
        return std::nullopt;
    }
    bool connected() const {
        return service.pendingCommandPolls() == 1 && obs.identifiedCount > 0 &&
               chat.received.contains(u"JOIN #idlechannel"_s);
    }
};

// A program started with `environment` that says on stderr when its first frame is shown.
class Child {
public:
    explicit Child(const QProcessEnvironment& environment) {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        // The program prints the steady clock's reading at its first frame; the same clock here
        // marks the exec, so the pipe's delay does not count.
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process, [this] {
            static const QRegularExpression firstFrame(u"First frame shown.*monotonic_ns=(\\d+)"_s);
            m_diagnostics += m_process.readAllStandardError();
            const auto match = firstFrame.match(QString::fromUtf8(m_diagnostics));
            if (m_firstFrameMs < 0 && match.hasMatch())
                m_firstFrameMs = (match.captured(1).toLongLong() - m_execAt) / 1e6;
        });
    }
    ~Child() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool start(const QString& program) {
        m_execAt = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
        m_process.start(program, {});
        if (m_process.waitForStarted(10000))
            return true;
        std::fprintf(stderr, "idle_footprint: %s did not start\n", qPrintable(program));
        return false;
    }
    qint64 pid() const { return m_process.processId(); }
    double firstFrameMs() const { return m_firstFrameMs; }
    const QByteArray& diagnostics() const { return m_diagnostics; }

private:
    QProcess m_process;
    qint64 m_execAt = 0;
    double m_firstFrameMs = -1;
    QByteArray m_diagnostics;
};

// The trivial window's first frame and its memory once it settled, or false.
bool measureTrivial(const QProcessEnvironment& environment, Figures& figures) {
    Child trivial(environment);
    if (!trivial.start(QStringLiteral(ONDRAKE_TRIVIAL_WINDOW)))
        return false;
    if (!waitFor([&] { return trivial.firstFrameMs() >= 0; }, 30000)) {
        std::fprintf(stderr, "idle_footprint: the trivial window showed no frame. It said:\n%s\n",
                     trivial.diagnostics().constData());
        return false;
    }
    waitFor([] { return false; }, 2000);
    figures.trivialFirstFrameMs = trivial.firstFrameMs();
    figures.trivialMemory = memoryOf(trivial.pid());
    return true;
}

std::optional<Figures> measure(const QString& program, bool onXvfb, int seconds) {
    Peers peers;
    if (const auto problem = peers.problem()) {
        std::fprintf(stderr, "idle_footprint: %s\n", qPrintable(*problem));
        return std::nullopt;
    }
    QTemporaryDir home;
    const QString data = home.filePath(u"data"_s);
    const QString appId = QString::fromLatin1(BuildConfig::applicationId) + u".sandbox"_s;
    const auto stored =
        SessionStore(data + u"/"_s + appId)
            .save(Session{{}, {}, u"IdleChannel"_s, u"srv-idle"_s, u"tok-idle"_s, u"twitch"_s});
    if (!stored) {
        std::fprintf(stderr, "idle_footprint: %s\n", qPrintable(stored.error()));
        return std::nullopt;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home.path());
    environment.insert(u"XDG_DATA_HOME"_s, data);
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    QDir(home.path()).mkdir(u"run"_s);
    QFile::setPermissions(home.filePath(u"run"_s),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(u"XDG_RUNTIME_DIR"_s, home.filePath(u"run"_s));
    VirtualDisplay display;
    if (onXvfb) {
        const auto name = display.start();
        if (!name) {
            std::fprintf(stderr, "idle_footprint: Xvfb did not start\n");
            return std::nullopt;
        }
        environment.insert(u"DISPLAY"_s, *name);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"QT_QUICK_BACKEND"_s, u"software"_s);
    } else {
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    }

    Figures figures;
    if (!measureTrivial(environment, figures))
        return std::nullopt;
    Child process(environment);
    if (!process.start(program))
        return std::nullopt;
    const qint64 pid = process.pid();
    const bool ready =
        waitFor([&] { return peers.connected() && process.firstFrameMs() >= 0; }, 30000);
    if (!ready) {
        std::fprintf(stderr,
                     "idle_footprint: the program did not reach \"connected\". It said:\n%s\n",
                     process.diagnostics().constData());
        return std::nullopt;
    }
    figures.firstFrameMs = process.firstFrameMs();
    waitFor([] { return false; }, 2000); // let start-up work end

    const double cpuBefore = cpuSeconds(pid);
    const QHash<QString, double> switchesBefore = contextSwitches(pid);
    QElapsedTimer quiet;
    quiet.start();
    waitFor([] { return false; }, seconds * 1000);
    const double elapsed = quiet.nsecsElapsed() / 1e9;
    figures.cpuPercent = 100 * (cpuSeconds(pid) - cpuBefore) / elapsed;
    figures.wakeupsPerS = wakeupsBetween(switchesBefore, contextSwitches(pid)) / elapsed;
    figures.memory = memoryOf(pid);
    figures.threads = int(field(readFile(u"/proc/%1/status"_s.arg(pid)), "Threads"));
    return figures;
}

void print(const char* how, const Figures& f) {
    std::printf("  %-9s CPU %.3f %% of a core (goal <= 0.1), RSS %.1f MiB (goal <= 60), PSS %.1f "
                "MiB, private %.1f MiB (goal <= 20; unshared clean file pages %.1f MiB), %d "
                "threads, %.1f wake-ups/s, first frame %.0f ms after exec (goal <= 200)\n",
                how, f.cpuPercent, f.memory.rss, f.memory.pss, f.memory.privatePages,
                f.memory.unsharedClean, f.threads, f.wakeupsPerS, f.firstFrameMs);
    std::printf("  %-9s trivial Qt Quick window: first frame %.0f ms after exec, RSS %.1f MiB, PSS "
                "%.1f MiB, private %.1f MiB; the program's first frame is %.2fx its (goal <= "
                "1.3)\n",
                "", f.trivialFirstFrameMs, f.trivialMemory.rss, f.trivialMemory.pss,
                f.trivialMemory.privatePages, f.firstFrameRatio());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    int seconds = 60;
    QString only;
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == u"--seconds"_s && i + 1 < arguments.size()) {
            seconds = arguments[++i].toInt();
        } else if (arguments[i] == u"--only"_s && i + 1 < arguments.size()) {
            only = arguments[++i];
        } else {
            std::fprintf(stderr, "usage: idle_footprint [--seconds 60] [--only offscreen|xvfb]\n");
            return 2;
        }
    }
    if (seconds < 1 || (!only.isEmpty() && only != u"offscreen"_s && only != u"xvfb"_s)) {
        std::fprintf(stderr, "usage: idle_footprint [--seconds 60] [--only offscreen|xvfb]\n");
        return 2;
    }
    const QString program = QStringLiteral(ONDRAKE_SANDBOX_PROGRAM);
    std::printf("idle_footprint: %s restored into \"connected\" (fake OBS, sandbox, stand-in "
                "chat), quiet for %d s\n",
                qPrintable(QFileInfo(program).fileName()), seconds);
    std::fflush(stdout);

    QJsonObject result;
    if (only.isEmpty() || only == u"offscreen"_s) {
        const auto offscreen = measure(program, false, seconds);
        if (!offscreen)
            return 1;
        print("offscreen", *offscreen);
        result = offscreen->json();
    }
    if (only.isEmpty() || only == u"xvfb"_s) {
        const auto xvfb = measure(program, true, seconds);
        if (!xvfb)
            return 1;
        print("Xvfb", *xvfb);
        if (result.isEmpty())
            result = xvfb->json();
        else
            result.insert(u"xvfb"_s, xvfb->json());
    }
    std::printf("RESULT %s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}
