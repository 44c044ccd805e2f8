// command_path: a stream command's way through the whole program, screens included. The real
// Dashboard with its QML screens loaded in a shown QQuickView is restored into "connected" against
// the service sandbox, a fake OBS and a stand-in chat, which run in a thread of their own as
// separate programs would. Scene switches (alternating between two scenes) arrive one by one
// through the command poll. Two TCP relays in another thread stand on the program's connections:
// one notes when the poll answer's first byte reaches the program's socket, the other when the
// program's SetCurrentProgramScene request's first byte arrives on the wire. It also reads the
// main thread's CPU time per command, with the window shown and then hidden, net of what the main
// thread spends idle over the same time.
//
//   command_path [-n 200] [--warmup 20] [--gap 30]
//
// The platform is Qt's: QT_QPA_PLATFORM=offscreen, or a virtual display (Xvfb) with
// QT_QUICK_BACKEND=software. Ends with one line RESULT {"median_us": …, "p99_us": …,
// "cpu_per_command_us_shown": …, "cpu_per_command_us_hidden": …}.
#include "app/dashboard.h"
#include "fake_chat_server.h"
#include "fake_host_services.h"
#include "fake_obs_inputs.h"
#include "fake_obs_server.h"
#include "measure.h"
#include "process_usage.h"
#include "zude_sandbox.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtQml/qqmlextensionplugin.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

Q_IMPORT_QML_PLUGIN(Ondrake_DashboardPlugin)

using namespace Qt::StringLiterals;

namespace {

const QString commandPrefix = u"#OndrakeLink_Cmd: SceneSwitch: "_s;
const QStringList scenes = {u"Main"_s, u"BRB"_s};
const QString serverId = u"srv-bench"_s;
const QString linkToken = u"tok-bench"_s;

struct Args {
    int n = 200;
    int warmup = 20;
    int gapMs = 30; // after a command's request, for the screens to follow before the next one
};

qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs `work` in `context`'s thread and waits for it.
template <typename Work> void inThread(QObject* context, Work work) {
    QMetaObject::invokeMethod(context, work, Qt::BlockingQueuedConnection);
}

// The peers, in a thread of their own: the service sandbox, a fake OBS with two scenes that answers
// a switch and then tells it, and the chat.
class Peers {
public:
    Peers() {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        inThread(&m_context, [this] {
            sandbox = new ZudeSandbox;
            sandbox->listen();
            sandbox->addValidLink(serverId, linkToken);
            chat = new FakeChatServer;
            obs = new FakeObsServer;
            inputs = new FakeObsInputs(*obs);
            inputs->scenes = scenes;
            inputs->programScene = scenes[1];
            FakeObsServer* server = obs;
            FakeObsInputs* collection = inputs;
            obs->handle(u"SetCurrentProgramScene"_s, [server, collection](const QJsonObject& data) {
                const QString name = data.value(u"sceneName"_s).toString();
                collection->programScene = name;
                QMetaObject::invokeMethod(
                    server,
                    [server, name] {
                        server->sendEvent(u"CurrentProgramSceneChanged"_s,
                                          QJsonObject{{u"sceneName"_s, name}});
                    },
                    Qt::QueuedConnection);
                return FakeObsReply::ok();
            });
            obs->handle(u"GetStreamStatus"_s,
                        FakeObsReply::ok(QJsonObject{{u"outputActive"_s, false},
                                                     {u"outputTimecode"_s, u"00:00:00.000"_s}}));
            sandboxUrl = sandbox->url();
            obsUrl = obs->url();
            chatUrl = chat->url();
        });
    }
    ~Peers() {
        inThread(&m_context, [this] {
            delete inputs;
            delete obs;
            delete chat;
            delete sandbox;
        });
        m_thread.quit();
        m_thread.wait();
    }
    QObject* context() { return &m_context; }

    ZudeSandbox* sandbox = nullptr;
    FakeChatServer* chat = nullptr;
    FakeObsServer* obs = nullptr;
    FakeObsInputs* inputs = nullptr;
    QString sandboxUrl, obsUrl, chatUrl;

private:
    QThread m_thread;
    QObject m_context;
};

// The payloads of the WebSocket frames that start `chunk`, unmasked (a client masks its frames).
QByteArray framePayloads(const QByteArray& chunk) {
    QByteArray text;
    qsizetype at = 0;
    while (at + 2 <= chunk.size()) {
        const auto second = quint8(chunk[at + 1]);
        quint64 length = second & 0x7f;
        qsizetype header = 2;
        if (length == 126) {
            if (at + 4 > chunk.size())
                break;
            length = (quint8(chunk[at + 2]) << 8) | quint8(chunk[at + 3]);
            header = 4;
        } else if (length == 127) {
            if (at + 10 > chunk.size())
                break;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | quint8(chunk[at + 2 + i]);
            header = 10;
        }
        const bool masked = second & 0x80;
        const qsizetype start = at + header + (masked ? 4 : 0);
        const qsizetype end = std::min<qsizetype>(chunk.size(), start + qsizetype(length));
        for (qsizetype i = start; i < end; ++i)
            text.append(masked ? char(chunk[i] ^ chunk[at + header + (i - start) % 4]) : chunk[i]);
        at = start + qsizetype(length);
    }
    return text;
}

// TCP relays in a thread of their own between the program and its peers. On the service's side it
// notes when the first byte of a command poll's answer is handed to the program's socket; on OBS's
// side, when a SetCurrentProgramScene request from the program arrives.
class WireClocks {
public:
    WireClocks(const QUrl& service, const QUrl& obs) {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        inThread(&m_context, [&] {
            m_servicePort = relay(service, Side::Service);
            m_obsPort = relay(obs, Side::Obs);
        });
    }
    ~WireClocks() {
        inThread(&m_context, [this] { qDeleteAll(m_context.children()); });
        m_thread.quit();
        m_thread.wait();
    }
    quint16 servicePort() const { return m_servicePort; }
    quint16 obsPort() const { return m_obsPort; }

    // Forgets the last command's times.
    void arm() {
        m_pollAnsweredAt = -1;
        m_requestAt = -1;
    }
    qint64 pollAnsweredAt() const { return m_pollAnsweredAt; }
    qint64 requestAt() const { return m_requestAt; }

private:
    enum class Side { Service, Obs };

    quint16 relay(const QUrl& target, Side side) {
        auto* server = new QTcpServer(&m_context);
        server->listen(QHostAddress::LocalHost, 0);
        const QString host = target.host();
        const auto port = quint16(target.port());
        QObject::connect(server, &QTcpServer::newConnection, server, [=, this] {
            QTcpSocket* client = server->nextPendingConnection();
            auto* upstream = new QTcpSocket(client);
            client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            upstream->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            // A command poll was asked on this connection and its answer has not begun.
            auto polling = std::make_shared<bool>(false);
            QObject::connect(client, &QTcpSocket::readyRead, upstream, [=, this] {
                const QByteArray chunk = client->readAll();
                if (side == Side::Service) {
                    if (chunk.startsWith("POST /api/link/commands"))
                        *polling = true;
                } else if (m_requestAt < 0 &&
                           framePayloads(chunk).contains("\"SetCurrentProgramScene\"")) {
                    m_requestAt = nowNs();
                }
                upstream->write(chunk);
            });
            QObject::connect(upstream, &QTcpSocket::readyRead, client, [=, this] {
                const QByteArray chunk = upstream->readAll();
                client->write(chunk);
                client->flush();
                if (side == Side::Service && *polling) {
                    *polling = false;
                    m_pollAnsweredAt = nowNs();
                }
            });
            QObject::connect(upstream, &QTcpSocket::connected, client, [=] {
                if (client->bytesAvailable())
                    upstream->write(client->readAll());
            });
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            QObject::connect(upstream, &QTcpSocket::disconnected, client,
                             &QTcpSocket::disconnectFromHost);
            upstream->connectToHost(host, port);
        });
        return server->serverPort();
    }

    QThread m_thread;
    QObject m_context;
    quint16 m_servicePort = 0, m_obsPort = 0;
    std::atomic<qint64> m_pollAnsweredAt = -1;
    std::atomic<qint64> m_requestAt = -1;
};

// CPU time of a thread, in microseconds, readable from any thread.
class ThreadClock {
public:
    explicit ThreadClock(pthread_t thread) { pthread_getcpuclockid(thread, &m_clock); }
    double us() const {
        timespec t{};
        clock_gettime(m_clock, &t);
        return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
    }

private:
    clockid_t m_clock{};
};

// The frames the window renders and the main thread's CPU time in them (scene graph sync, render
// and swap; the polish before is not counted).
class FrameMeter {
public:
    explicit FrameMeter(QQuickWindow& window) {
        QObject::connect(
            &window, &QQuickWindow::beforeSynchronizing, &window,
            [this] { m_startedUs = threadCpuUs(); }, Qt::DirectConnection);
        QObject::connect(
            &window, &QQuickWindow::frameSwapped, &window,
            [this] {
                m_frames += 1;
                if (m_startedUs >= 0)
                    m_cpuUs += threadCpuUs() - m_startedUs;
                m_startedUs = -1;
            },
            Qt::DirectConnection);
    }
    int frames() const { return m_frames; }
    double cpuUs() const { return m_cpuUs; }

private:
    double m_startedUs = -1;
    std::atomic<int> m_frames = 0;
    std::atomic<double> m_cpuUs = 0;
};

struct Phase {
    std::vector<double> latencyUs;
    double framesPerCommand = 0;
    double frameCpuPerCommandUs = 0;
    double cpuPerCommandUs = 0; // net of idle
    double grossCpuPerCommandUs = 0;
    double idleCpuPerSecondUs = 0;
    bool ok = true;
};

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

// The driver, off the main thread: one command per poll, each once the program's next poll is held
// open; it waits for the command's request, then lets the screens follow.
class Driver {
public:
    Driver(Peers& peers, WireClocks& clocks, pthread_t mainThread, const FrameMeter& frames,
           const Args& args)
        : m_peers(peers), m_clocks(clocks), m_main(mainThread), m_frames(frames), m_args(args) {}

    Phase run(int count) {
        Phase phase;
        // The main thread's idle cost over a stretch as long as the commands will take.
        const auto idleSpan = std::chrono::milliseconds(2000);
        double cpu0 = m_main.us();
        std::this_thread::sleep_for(idleSpan);
        phase.idleCpuPerSecondUs = (m_main.us() - cpu0) / 2.0;

        const qint64 started = nowNs();
        cpu0 = m_main.us();
        const int frames0 = m_frames.frames();
        const double frameCpu0 = m_frames.cpuUs();
        for (int i = 0; i < count; ++i) {
            if (!waitUntil([this] { return pendingPolls() > 0; })) {
                std::fprintf(stderr, "command_path: the program did not poll again\n");
                phase.ok = false;
                break;
            }
            const QString scene = scenes[m_next++ % 2];
            m_clocks.arm();
            inThread(m_peers.context(),
                     [this, scene] { m_peers.sandbox->queueCommand(commandPrefix + scene); });
            if (!waitUntil([this] { return m_clocks.requestAt() >= 0; })) {
                std::fprintf(stderr, "command_path: command %d got no request\n", i);
                phase.ok = false;
                break;
            }
            const qint64 answered = m_clocks.pollAnsweredAt();
            if (answered < 0) {
                std::fprintf(stderr, "command_path: command %d came without a poll answer\n", i);
                phase.ok = false;
                break;
            }
            phase.latencyUs.push_back((m_clocks.requestAt() - answered) / 1e3);
            std::this_thread::sleep_for(std::chrono::milliseconds(m_args.gapMs));
        }
        // The last command's screens follow too.
        std::this_thread::sleep_for(std::chrono::milliseconds(m_args.gapMs));
        const double seconds = (nowNs() - started) / 1e9;
        const double gross = m_main.us() - cpu0;
        const auto done = double(std::max<size_t>(1, phase.latencyUs.size()));
        phase.grossCpuPerCommandUs = gross / done;
        phase.framesPerCommand = (m_frames.frames() - frames0) / done;
        phase.frameCpuPerCommandUs = (m_frames.cpuUs() - frameCpu0) / done;
        phase.cpuPerCommandUs = std::max(0.0, (gross - phase.idleCpuPerSecondUs * seconds) / done);
        return phase;
    }

private:
    int pendingPolls() {
        int pending = 0;
        inThread(m_peers.context(), [&] { pending = m_peers.sandbox->pendingCommandPolls(); });
        return pending;
    }
    template <typename Done> static bool waitUntil(Done done) {
        const qint64 until = nowNs() + 5'000'000'000;
        while (!done()) {
            if (nowNs() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    Peers& m_peers;
    WireClocks& m_clocks;
    ThreadClock m_main;
    const FrameMeter& m_frames;
    Args m_args;
    int m_next = 0;
};

void printPhase(const char* name, const Phase& phase) {
    std::printf("  window %s: poll answer -> OBS request: median %.1f us, p90 %.1f us, p99 %.1f "
                "us (%zu commands)\n",
                name, median(phase.latencyUs), percentile(phase.latencyUs, 0.90),
                percentile(phase.latencyUs, 0.99), phase.latencyUs.size());
    std::printf("  window %s: main thread CPU per command %.1f us net (%.1f us gross; idle %.1f "
                "us/s)\n",
                name, phase.cpuPerCommandUs, phase.grossCpuPerCommandUs, phase.idleCpuPerSecondUs);
    std::printf("  window %s: %.2f frames per command, %.1f us of the main thread's CPU in their "
                "sync, render and swap\n",
                name, phase.framesPerCommand, phase.frameCpuPerCommandUs);
}

void report(const Phase& shown, const Phase& hidden, const Args& args) {
    std::printf("command_path (the whole program, Qt %s, platform %s, scene graph %s): %d scene "
                "switches through the command poll with the window shown, %d hidden, after %d to "
                "warm up\n",
                qVersion(), qPrintable(QGuiApplication::platformName()),
                qPrintable(QQuickWindow::sceneGraphBackend().isEmpty()
                               ? u"default"_s
                               : QQuickWindow::sceneGraphBackend()),
                args.n, args.n, args.warmup);
    printPhase("shown", shown);
    printPhase("hidden", hidden);
    std::printf(
        "  goals: median <= 300 us, p99 <= 3000 us shown; CPU per command <= 1000 us shown, "
        "<= 300 us hidden\n");
    const auto round1 = [](double v) { return std::round(v * 10) / 10; };
    const QJsonObject result{
        {u"median_us"_s, round1(median(shown.latencyUs))},
        {u"p99_us"_s, round1(percentile(shown.latencyUs, 0.99))},
        {u"p90_us"_s, round1(percentile(shown.latencyUs, 0.90))},
        {u"hidden_median_us"_s, round1(median(hidden.latencyUs))},
        {u"cpu_per_command_us_shown"_s, round1(shown.cpuPerCommandUs)},
        {u"cpu_per_command_us_hidden"_s, round1(hidden.cpuPerCommandUs)},
        {u"frames_per_command"_s, std::round(shown.framesPerCommand * 100) / 100},
        {u"frame_cpu_per_command_us"_s, round1(shown.frameCpuPerCommandUs)}};
    std::printf("RESULT %s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

bool waitFor(const std::function<bool()>& done, int milliseconds) {
    const qint64 until = nowNs() + qint64(milliseconds) * 1'000'000;
    while (!done()) {
        if (nowNs() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(u"Basic"_s);
    QLoggingCategory::setFilterRules(u"ondrake.*.debug=false\nondrake.*.info=false"_s);

    Args args;
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& key = arguments[i];
        int* target = key == u"-n"_s         ? &args.n
                      : key == u"--warmup"_s ? &args.warmup
                      : key == u"--gap"_s    ? &args.gapMs
                                             : nullptr;
        bool ok = false;
        if (target && i + 1 < arguments.size())
            *target = arguments[++i].toInt(&ok);
        if (!ok || *target < (key == u"-n"_s ? 1 : 0)) {
            std::fprintf(stderr, "usage: command_path [-n N] [--warmup N] [--gap MS]\n");
            return 2;
        }
    }

    Peers peers;
    WireClocks clocks(QUrl(peers.sandboxUrl), QUrl(peers.obsUrl));
    const QString serviceUrl = u"http://127.0.0.1:%1"_s.arg(clocks.servicePort());
    FakeHostServices host;
    // The next poll goes out as soon as a command is handled, not a second after the last one.
    Timings timings;
    timings.commandPollMinimum = std::chrono::milliseconds(0);
    Dashboard dashboard(host,
                        Endpoints{u"ws://127.0.0.1:%1"_s.arg(clocks.obsPort()), serviceUrl,
                                  serviceUrl, peers.chatUrl},
                        timings);

    QQmlEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QQuickView view(&engine, nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{u"controller"_s, QVariant::fromValue(&dashboard.controller())}});
    view.resize(460, 720);
    view.setSource(QUrl(u"qrc:/qt/qml/Ondrake/Dashboard/Main.qml"_s));
    if (view.status() != QQuickView::Ready) {
        for (const QQmlError& error : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        return 1;
    }
    QObject::connect(&view, &QWindow::visibleChanged, &dashboard.controller(),
                     &DashboardController::setWindowVisible);
    view.show();
    dashboard.controller().setWindowVisible(true);

    // Restored into "connected", as the program starts with a stored link while OBS runs.
    QCoro::waitFor(
        host.saveSession(Session{{}, {}, u"nightowl"_s, serverId, linkToken, u"twitch"_s}));
    dashboard.start();
    if (!waitFor(
            [&] {
                return dashboard.session().stage() == LinkSession::Stage::Connected &&
                       dashboard.obsStatus().obsConnected() &&
                       !dashboard.controller().liveLine().isEmpty();
            },
            10000)) {
        std::fprintf(stderr, "command_path: the program did not reach \"connected\"\n");
        return 1;
    }

    const pthread_t mainThread = pthread_self();
    const FrameMeter frames(view);
    Phase shown, hidden;
    std::thread driving([&] {
        Driver driver(peers, clocks, mainThread, frames, args);
        if (args.warmup > 0)
            driver.run(args.warmup);
        shown = driver.run(args.n);
        inThread(&view, [&view] { view.hide(); });
        hidden = driver.run(args.n);
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    driving.join();
    if (!shown.ok || !hidden.ok || shown.latencyUs.empty() || hidden.latencyUs.empty())
        return 1;
    report(shown, hidden, args);
    return 0;
}
