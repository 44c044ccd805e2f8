// obs_roundtrip: ObsClient's round trips against an obs-websocket 5 server (meant for the peer
// benchmarks' fake server), measured the way the peer benchmarks measure theirs so that the
// figures can be put side by side:
//   connect     20 x (connect + Hello + Identify with authentication + Identified, disconnect)
//   warm-up     2000 sequential calls
//   3 rounds of n sequential calls and n calls with --inflight of them outstanding
// Per call phase: latency median and p99, calls/s, this process's CPU time per call and, with
// --server-pid, the server's. Ends with one line "RESULT {json}".
//
//   obs_roundtrip [--url ws://127.0.0.1:4456] [--password benchpass] [-n 20000]
//                 [--inflight 32] [--request GetStreamStatus] [--rounds 3] [--connects 20]
//                 [--warmup 2000] [--server-pid PID]
#include "common/launch.h"
#include "measure.h"
#include "process_usage.h"

#include "obs/obs_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Args {
    QString url = u"ws://127.0.0.1:4456"_s;
    QString password = u"benchpass"_s;
    QString request = u"GetStreamStatus"_s;
    int n = 20000;
    int inflight = 32;
    int rounds = 3;
    int connects = 20;
    int warmup = 2000;
    qint64 serverPid = 0;
};

struct Phase {
    double medianUs = 0, p99Us = 0, callsPerS = 0, clientCpuUs = 0, serverCpuUs = 0;
};

// One batch of calls shared by the coroutines that issue them.
struct Batch {
    ObsClient& client;
    const QString& request;
    const QElapsedTimer& clock;
    int count;
    int sent = 0;
    std::vector<double> latenciesUs;
    std::optional<ObsError> error;
};

// Issues calls one after the other until the batch has sent all of them.
QCoro::Task<> callLoop(Batch& batch) {
    while (batch.sent < batch.count && !batch.error) {
        ++batch.sent;
        const qint64 started = batch.clock.nsecsElapsed();
        const ObsResult<QJsonObject> response = co_await batch.client.call(batch.request);
        if (!response) {
            batch.error = response.error();
            co_return;
        }
        batch.latenciesUs.push_back((batch.clock.nsecsElapsed() - started) / 1000.0);
    }
}

// Runs `count` calls with `window` of them outstanding; the latencies, or the first failure.
QCoro::Task<std::expected<std::vector<double>, ObsError>>
runCalls(ObsClient& client, const Args& args, const QElapsedTimer& clock, int count, int window) {
    Batch batch{client, args.request, clock, count};
    batch.latenciesUs.reserve(static_cast<size_t>(count));
    // Tasks start at once: each sends its first call before the next loop is created.
    std::vector<QCoro::Task<>> loops;
    for (int i = 0; i < std::min(window, count); ++i)
        loops.push_back(callLoop(batch));
    for (auto& loop : loops)
        co_await loop;
    if (batch.error)
        co_return std::unexpected(*batch.error);
    co_return std::move(batch.latenciesUs);
}

void fail(const char* what, const ObsError& error) {
    std::fprintf(stderr, "obs_roundtrip: %s: %d %s\n", what, error.code.value_or(0),
                 qPrintable(error.text()));
}

// Each figure's median over the rounds.
Phase medianPhase(const std::vector<Phase>& phases) {
    const auto med = [&](double Phase::*field) {
        std::vector<double> values;
        for (const Phase& phase : phases)
            values.push_back(phase.*field);
        return median(values);
    };
    return {med(&Phase::medianUs), med(&Phase::p99Us), med(&Phase::callsPerS),
            med(&Phase::clientCpuUs), med(&Phase::serverCpuUs)};
}

QJsonObject summarize(const char* name, const std::vector<Phase>& phases) {
    const Phase p = medianPhase(phases);
    std::printf("  %-10s (median of %zu): latency median %.1f us, p99 %.1f us, %.0f calls/s, "
                "client CPU %.1f us/call, server CPU %.1f us/call\n",
                name, phases.size(), p.medianUs, p.p99Us, p.callsPerS, p.clientCpuUs,
                p.serverCpuUs);
    return {{u"median_us"_s, p.medianUs},
            {u"p99_us"_s, p.p99Us},
            {u"calls_per_s"_s, p.callsPerS},
            {u"client_cpu_us_per_call"_s, p.clientCpuUs},
            {u"server_cpu_us_per_call"_s, p.serverCpuUs}};
}

void printResult(double connectMs, const std::vector<Phase>& sequential,
                 const std::vector<Phase>& inflight, double rssAfterWarmup) {
    const QJsonObject sequentialJson = summarize("sequential", sequential);
    const QJsonObject inflightJson = summarize("inflight", inflight);
    const double peakRss = peakResidentMiB();
    std::printf("  RSS after warm-up %.1f MiB, peak RSS %.1f MiB\n", rssAfterWarmup, peakRss);
    const QJsonObject result{{u"peer"_s, u"obs_roundtrip"_s},
                             {u"connect_ms_median"_s, connectMs},
                             {u"sequential"_s, sequentialJson},
                             {u"inflight"_s, inflightJson},
                             {u"rss_after_warmup_mib"_s, rssAfterWarmup},
                             {u"peak_rss_mib"_s, peakRss}};
    std::printf("RESULT %s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

QCoro::Task<int> runBench(const Args args) {
    ObsClient client;
    QElapsedTimer clock;
    clock.start();

    std::vector<double> connectMs;
    for (int i = 0; i <= args.connects; ++i) {
        const qint64 started = clock.nsecsElapsed();
        // rpcVersion 1; named first, as g++ 12 cannot compile a braced list inside a co_await.
        const QJsonObject identification{{u"rpcVersion"_s, 1}};
        const ObsResult<> connected =
            co_await client.connect(args.url, args.password, identification);
        if (!connected) {
            fail("connect", connected.error());
            co_return 1;
        }
        // The last connection stays open for the calls.
        if (i == args.connects)
            break;
        connectMs.push_back((clock.nsecsElapsed() - started) / 1e6);
        co_await client.disconnect();
    }

    const auto warm = co_await runCalls(client, args, clock, args.warmup, 1);
    if (!warm) {
        fail("warm-up", warm.error());
        co_return 1;
    }
    const double rssAfterWarmup = residentMiB();
    std::printf("obs_roundtrip (ObsClient, Qt %s) -> %s, %s, n=%d, inflight=%d, rounds=%d\n",
                qVersion(), qPrintable(args.url), qPrintable(args.request), args.n, args.inflight,
                args.rounds);
    std::printf("  connect+identify (auth): median %.2f ms over %d\n", median(connectMs),
                args.connects);

    std::vector<Phase> sequential, inflight;
    for (int round = 0; round < args.rounds; ++round) {
        for (const bool pipelined : {false, true}) {
            const double cpu0 = processCpuUs();
            const double server0 = processCpuUs(args.serverPid);
            const qint64 t0 = clock.nsecsElapsed();
            auto latencies =
                co_await runCalls(client, args, clock, args.n, pipelined ? args.inflight : 1);
            const double wallS = (clock.nsecsElapsed() - t0) / 1e9;
            const double cpu1 = processCpuUs();
            const double server1 = processCpuUs(args.serverPid);
            if (!latencies) {
                fail("call", latencies.error());
                co_return 1;
            }
            std::vector<double>& lat = *latencies;
            std::sort(lat.begin(), lat.end());
            Phase p;
            p.medianUs = lat[lat.size() / 2];
            p.p99Us = lat[std::min(lat.size() - 1, static_cast<size_t>(0.99 * lat.size()))];
            p.callsPerS = args.n / wallS;
            p.clientCpuUs = (cpu1 - cpu0) / args.n;
            p.serverCpuUs = (server0 < 0 || server1 < 0) ? -1 : (server1 - server0) / args.n;
            (pipelined ? inflight : sequential).push_back(p);
            std::printf("  round %d %-10s median %.1f us, p99 %.1f us, %.0f calls/s, client CPU "
                        "%.1f us/call, server CPU %.1f us/call\n",
                        round + 1, pipelined ? "inflight" : "sequential", p.medianUs, p.p99Us,
                        p.callsPerS, p.clientCpuUs, p.serverCpuUs);
        }
    }
    co_await client.disconnect();

    printResult(median(connectMs), sequential, inflight, rssAfterWarmup);
    co_return 0;
}

std::optional<Args> parseArgs(const QStringList& list) {
    Args args;
    for (qsizetype i = 1; i < list.size(); ++i) {
        const QString& key = list[i];
        if (i + 1 >= list.size()) {
            std::fprintf(stderr, "obs_roundtrip: %s needs a value\n", qPrintable(key));
            return std::nullopt;
        }
        const QString value = list[++i];
        if (key == "--url"_L1)
            args.url = value;
        else if (key == "--password"_L1)
            args.password = value;
        else if (key == "--request"_L1)
            args.request = value;
        else if (key == "-n"_L1)
            args.n = value.toInt();
        else if (key == "--inflight"_L1)
            args.inflight = value.toInt();
        else if (key == "--rounds"_L1)
            args.rounds = value.toInt();
        else if (key == "--connects"_L1)
            args.connects = value.toInt();
        else if (key == "--warmup"_L1)
            args.warmup = value.toInt();
        else if (key == "--server-pid"_L1)
            args.serverPid = value.toLongLong();
        else {
            std::fprintf(stderr, "obs_roundtrip: unknown argument %s\n", qPrintable(key));
            return std::nullopt;
        }
    }
    if (args.n < 1 || args.inflight < 1 || args.rounds < 1 || args.connects < 1 ||
        args.warmup < 1) {
        std::fprintf(stderr, "obs_roundtrip: -n, --inflight, --rounds, --connects and --warmup "
                             "must be at least 1\n");
        return std::nullopt;
    }
    return args;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The client's connection diagnostics would only clutter the figures.
    QLoggingCategory::setFilterRules(u"ondrake.*.debug=false"_s);
    const std::optional<Args> args = parseArgs(app.arguments());
    if (!args)
        return 2;
    // Driven by the application's own event loop, as in the program.
    QTimer::singleShot(0, &app, [&] {
        launch(&app, runBench(*args), [](int code) { QCoreApplication::exit(code); });
    });
    return app.exec();
}
