// command_latency: how long a stream command takes from its text reaching the interpreter to its
// OBS request leaving the socket, and to the OBS event that confirms it
// (CurrentProgramSceneChanged), over scene switches that alternate between two scenes. The client
// reaches OBS through a plain TCP relay in a thread of its own, which notes when the request's
// first bytes arrive: that is "to the wire", loopback crossing included. Both directions pass the
// relay, so the event figure includes two relay hops.
//
//   command_latency                 against a fake OBS in its own thread
//   command_latency --real          against a real OBS Studio started headless (when installed)
//   command_latency [-n 400] [--warmup 50]
//
// Prints median and p99 of both and ends with one line
// RESULT {"median_us": …, "p99_us": …, "event_median_us": …} (to the wire; to the event).
#include "fake_host_services.h"
#include "fake_obs_server.h"
#include "flows/activity_log.h"
#include "flows/command_interpreter.h"
#include "measure.h"
#include "obs/obs_client.h"
#include "real_obs.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <chrono>

#include <cstdio>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString scenesPrefix = u"#OndrakeLink_Cmd: SceneSwitch: "_s;
const QStringList scenes = {u"Main"_s, u"BRB"_s};

struct Args {
    bool real = false;
    int n = 400;
    int warmup = 50;
};

// A fake OBS in a thread of its own, as a separate program would be: it answers scene switches at
// once and then sends the event that confirms them.
class FakeObsThread {
public:
    FakeObsThread() {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                m_server = new FakeObsServer;
                m_server->password = u"benchpass"_s;
                FakeObsServer* server = m_server;
                m_server->handle(u"SetCurrentProgramScene"_s, [server](const QJsonObject& data) {
                    const QString name = data.value(u"sceneName"_s).toString();
                    QMetaObject::invokeMethod(
                        server,
                        [server, name] {
                            server->sendEvent(u"CurrentProgramSceneChanged"_s,
                                              QJsonObject{{u"sceneName"_s, name}});
                        },
                        Qt::QueuedConnection);
                    return FakeObsReply::ok();
                });
                m_url = m_server->url();
            },
            Qt::BlockingQueuedConnection);
    }
    ~FakeObsThread() {
        QMetaObject::invokeMethod(
            &m_context, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    QString url() const { return m_url; }

private:
    QThread m_thread;
    QObject m_context;
    FakeObsServer* m_server = nullptr;
    QString m_url;
};

qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A TCP relay in its own thread between the client and OBS. Once armed, it notes the time at which
// the next bytes from the client arrive.
class WireClock {
public:
    WireClock(const QString& host, quint16 port) {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_context,
            [this, host, port] {
                auto* server = new QTcpServer(&m_context);
                server->listen(QHostAddress::LocalHost, 0);
                m_port = server->serverPort();
                QObject::connect(server, &QTcpServer::newConnection, server, [=, this] {
                    QTcpSocket* client = server->nextPendingConnection();
                    auto* upstream = new QTcpSocket(client);
                    client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                    upstream->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                    QObject::connect(client, &QTcpSocket::readyRead, upstream, [=, this] {
                        if (m_armed.exchange(false))
                            m_arrivedAt = nowNs();
                        upstream->write(client->readAll());
                    });
                    QObject::connect(upstream, &QTcpSocket::readyRead, client,
                                     [=] { client->write(upstream->readAll()); });
                    QObject::connect(upstream, &QTcpSocket::connected, client, [=] {
                        if (client->bytesAvailable())
                            upstream->write(client->readAll());
                    });
                    QObject::connect(client, &QTcpSocket::disconnected, client,
                                     &QObject::deleteLater);
                    QObject::connect(upstream, &QTcpSocket::disconnected, client,
                                     &QTcpSocket::disconnectFromHost);
                    upstream->connectToHost(host, port);
                });
            },
            Qt::BlockingQueuedConnection);
    }
    ~WireClock() {
        QMetaObject::invokeMethod(
            &m_context, [this] { qDeleteAll(m_context.children()); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    quint16 port() const { return m_port; }
    void arm() {
        m_arrivedAt = -1;
        m_armed = true;
    }
    qint64 arrivedAt() const { return m_arrivedAt; }

private:
    QThread m_thread;
    QObject m_context;
    quint16 m_port = 0;
    std::atomic<bool> m_armed = false;
    std::atomic<qint64> m_arrivedAt = -1;
};

struct Figures {
    std::vector<double> wireUs;
    std::vector<double> eventUs;
};

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

QCoro::Task<std::optional<Figures>> measure(ObsClient& obs, CommandInterpreter& interpreter,
                                            WireClock& wireClock, const Args& args) {
    // The switch to this scene is the one to confirm; an earlier switch's event may come late.
    QString expected;
    qint64 event = -1;
    const auto listening = QObject::connect(
        &obs, &ObsClient::eventReceived, [&](const QString& type, const QJsonObject& data) {
            if (event < 0 && type == u"CurrentProgramSceneChanged"_s &&
                data.value(u"sceneName"_s).toString() == expected)
                event = nowNs();
        });
    const auto forget = qScopeGuard([&] { QObject::disconnect(listening); });

    Figures figures;
    for (int i = 0; i < args.warmup + args.n; ++i) {
        expected = scenes[i % 2];
        const QString text = scenesPrefix + expected;
        event = -1;
        wireClock.arm();
        const qint64 started = nowNs();
        co_await interpreter.handleCommand(text);
        QElapsedTimer waited;
        waited.start();
        // The command ends inside the client's message handling; waiting there would hold up
        // the next message. The event's time is taken where it arrives.
        while (event < 0 && waited.elapsed() < 5000)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        const qint64 wire = wireClock.arrivedAt();
        if (wire < 0 || event < 0) {
            std::fprintf(stderr, "command_latency: command %d got no %s\n", i,
                         wire < 0 ? "request" : "confirming event");
            co_return std::nullopt;
        }
        if (i >= args.warmup) {
            figures.wireUs.push_back((wire - started) / 1e3);
            figures.eventUs.push_back((event - started) / 1e3);
        }
    }
    co_return figures;
}

// Prints the figures and the RESULT line. (Outside the coroutine: g++ 12 fails on braced
// initializers of nested lists inside one.)
void report(const Figures& figures, const Args& args) {
    const double wireMedian = median(figures.wireUs), wireP99 = percentile(figures.wireUs, 0.99);
    const double eventMedian = median(figures.eventUs);
    const double eventP99 = percentile(figures.eventUs, 0.99);
    std::printf("command_latency (CommandInterpreter + ObsClient, Qt %s) against %s, %d scene "
                "switches after %d to warm up\n",
                qVersion(), args.real ? "a real OBS Studio" : "a fake OBS in its own thread",
                args.n, args.warmup);
    std::printf("  text -> request written to the socket: median %.1f us, p99 %.1f us (goal: "
                "median <= 100 us)\n",
                wireMedian, wireP99);
    std::printf("  text -> CurrentProgramSceneChanged:    median %.1f us, p99 %.1f us\n",
                eventMedian, eventP99);
    const QJsonObject result{{u"median_us"_s, std::round(wireMedian * 10) / 10},
                             {u"p99_us"_s, std::round(wireP99 * 10) / 10},
                             {u"event_median_us"_s, std::round(eventMedian * 10) / 10}};
    std::printf("RESULT %s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
}

QCoro::Task<int> run(Args args) {
    std::unique_ptr<FakeObsThread> fake;
    std::unique_ptr<RealObs> real;
    QString url, password;
    if (args.real) {
        RealObs::Options options;
        options.scenes = scenes;
        real = std::make_unique<RealObs>(options);
        if (!real->start()) {
            std::fprintf(stderr, "command_latency: %s\n", qPrintable(real->error()));
            co_return 1;
        }
        url = real->url();
        password = options.password;
    } else {
        fake = std::make_unique<FakeObsThread>();
        url = fake->url();
        password = u"benchpass"_s;
    }

    const QUrl target(url);
    WireClock wireClock(target.host(), quint16(target.port()));
    ObsClient obs;
    const auto connected =
        co_await obs.connect(u"ws://127.0.0.1:%1"_s.arg(wireClock.port()), password);
    if (!connected) {
        std::fprintf(stderr, "command_latency: connect failed: %s\n",
                     qPrintable(connected.error().message));
        co_return 1;
    }
    // A cut, so that a real OBS confirms the switch at once rather than after a fade.
    const QJsonObject cut{{u"transitionName"_s, u"Cut"_s}};
    co_await obs.call(u"SetCurrentSceneTransition"_s, cut);
    const QJsonObject second{{u"sceneName"_s, scenes[1]}};
    co_await obs.call(u"SetCurrentProgramScene"_s, second);

    FakeHostServices host;
    ActivityLog log;
    CommandInterpreter interpreter(obs, host, log, Timings{});
    const std::optional<Figures> figures = co_await measure(obs, interpreter, wireClock, args);
    co_await obs.disconnect();
    if (!figures)
        co_return 1;

    report(*figures, args);
    co_return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // The interpreter's diagnostics are not part of the figures.
    QLoggingCategory::setFilterRules(u"ondrake.*.debug=false"_s);
    Args args;
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& key = arguments[i];
        if (key == u"--real"_s) {
            args.real = true;
        } else if ((key == u"-n"_s || key == u"--warmup"_s) && i + 1 < arguments.size()) {
            bool ok = false;
            const int value = arguments[++i].toInt(&ok);
            if (!ok || value < (key == u"-n"_s ? 1 : 0)) {
                std::fprintf(stderr, "command_latency: %s needs a whole number\n", qPrintable(key));
                return 2;
            }
            (key == u"-n"_s ? args.n : args.warmup) = value;
        } else {
            std::fprintf(stderr, "usage: command_latency [--real] [-n N] [--warmup N]\n");
            return 2;
        }
    }
    const int code = QCoro::waitFor(run(args));
    return code;
}
