// chat_pipeline: the whole chat command listener (the WebSocket transport, frame handling,
// acceptChatLine, the command hand-over and the dashboard log) against a local chat server that
// replays a corpus written by the peer benchmarks' chat-corpus.py.
//
// The server runs in its own thread with its own event loop, on 127.0.0.1 and a free port. For
// the one client it expects the three login lines (CAP, NICK, JOIN #channel), then sends the
// corpus's frames as text messages, reading them from the file as it goes and never holding more
// than about a MiB unsent, and counts the PONGs that come back. The server may be megabytes ahead
// of the listener, so it ends the replay with one PING of its own and closes only when every PING
// it sent has been answered: the listener has then read everything (the extra line and its PONG
// are left out of the figures' line and PONG counts). The listener runs in the main thread,
// handing each accepted text to a command handler that counts it and completes at once.
//
// Figures: the main thread's CPU time (user + system, from start() to the disconnect) per 1000
// corpus lines, which is the listener's side alone; the server thread's and the whole process's
// for comparison; wall time; RSS before start and peak. "agrees" means the handled count, their
// FNV-1a 64 digest and the PONG count equal CORPUS.json's and the login was as expected. Ends with
// one line "RESULT {json}".
//
//   chat_pipeline CORPUS.irc [--channel NAME] [--backlog-kib 1024]
#include "process_usage.h"

#include "flows/activity_log.h"
#include "flows/chat_listener.h"
#include "flows/command_handler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Args {
    QString corpus;
    QString channel;
    qint64 backlogBytes = 1024 * 1024;
};

// Figures in RESULT with a sensible number of decimals.
double rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// FNV-1a 64 over each text's UTF-8 bytes and one LF, as the corpus metadata has it.
class Digest {
public:
    void add(const QString& text) {
        for (const char byte : text.toUtf8())
            m_hash = (m_hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3ULL;
        m_hash = (m_hash ^ '\n') * 0x100000001b3ULL;
    }
    QString hex() const { return u"%1"_s.arg(m_hash, 16, 16, QLatin1Char('0')); }

private:
    std::uint64_t m_hash = 0xcbf29ce484222325ULL;
};

// The commands the listener hands on: counted and digested, each done at once.
class CountingCommands final : public CommandHandler {
public:
    QCoro::Task<> handleCommand(QString text) override {
        ++handled;
        digest.add(text);
        co_return;
    }
    qint64 handled = 0;
    Digest digest;
};

// What the server thread reports once its client has gone.
struct ServerReport {
    bool loginOk = false;
    QStringList login;
    qint64 framesSent = 0;
    qint64 bytesSent = 0;
    qint64 corpusPings = 0;
    // PONGs to the corpus's PINGs (the closing PING's answer is not counted).
    qint64 pongs = 0;
    qint64 otherMessages = 0;
    double cpuUs = 0;
    QString failure;
};

// Lives in the server thread. Replays the corpus to the first client that logs in.
class ReplayServer final : public QObject {
    Q_OBJECT
public:
    ReplayServer(QString corpus, std::vector<qint64> frameLengths, QString channel,
                 qint64 backlogBytes)
        : m_corpus(std::move(corpus)), m_frameLengths(std::move(frameLengths)),
          m_channel(std::move(channel)), m_backlogBytes(backlogBytes) {}

    // In the server thread: listens on a free loopback port; 0 when that fails.
    quint16 listen() {
        m_server = new QWebSocketServer(u"chat-replay"_s, QWebSocketServer::NonSecureMode, this);
        connect(m_server, &QWebSocketServer::newConnection, this, &ReplayServer::onConnection);
        if (!m_server->listen(QHostAddress::LocalHost, 0))
            return 0;
        return m_server->serverPort();
    }

signals:
    void finished(const ServerReport& report);

private:
    void onConnection() {
        QWebSocket* socket = m_server->nextPendingConnection();
        if (!socket)
            return;
        if (m_socket) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, u"one client only"_s);
            socket->deleteLater();
            return;
        }
        m_socket = socket;
        m_cpuAtStart = threadCpuUs();
        connect(socket, &QWebSocket::textMessageReceived, this, &ReplayServer::onText);
        connect(socket, &QWebSocket::bytesWritten, this, &ReplayServer::pump);
        connect(socket, &QWebSocket::disconnected, this, [this] {
            m_report.cpuUs = threadCpuUs() - m_cpuAtStart;
            if (!m_closing) {
                m_report.failure = u"the client left early"_s;
                m_report.pongs = m_pongs;
            }
            m_server->close();
            emit finished(m_report);
        });
    }

    void onText(const QString& text) {
        if (m_report.login.size() < 3) {
            m_report.login << text;
            if (m_report.login.size() < 3)
                return;
            const QStringList& lines = m_report.login;
            m_report.loginOk = lines[0] == u"CAP REQ :twitch.tv/tags twitch.tv/commands" &&
                               lines[1].startsWith(u"NICK justinfan") &&
                               lines[2] == u"JOIN #"_s + m_channel;
            m_file = std::make_unique<QFile>(m_corpus);
            if (!m_file->open(QIODevice::ReadOnly)) {
                m_report.failure = u"cannot read "_s + m_corpus;
                finish();
                return;
            }
            pump();
        } else if (text == u"PONG :tmi.twitch.tv") {
            ++m_pongs;
            if (m_closingPingSent && m_pongs == m_report.corpusPings + 1)
                finish();
        } else {
            ++m_report.otherMessages;
        }
    }

    // Sends frames while little is waiting to be written; after the last one, the closing PING.
    void pump() {
        if (!m_file || m_closingPingSent || m_closing)
            return;
        while (m_next < m_frameLengths.size() && m_socket->bytesToWrite() < m_backlogBytes) {
            const QByteArray frame = m_file->read(m_frameLengths[m_next]);
            if (frame.size() != m_frameLengths[m_next]) {
                m_report.failure = u"corpus shorter than its frame lengths"_s;
                finish();
                return;
            }
            if (frame.startsWith("PING"))
                ++m_report.corpusPings;
            for (qsizetype at = frame.indexOf("\r\nPING"); at >= 0;
                 at = frame.indexOf("\r\nPING", at + 2))
                ++m_report.corpusPings;
            m_socket->sendTextMessage(QString::fromUtf8(frame));
            ++m_next;
            ++m_report.framesSent;
            m_report.bytesSent += frame.size();
        }
        if (m_next == m_frameLengths.size()) {
            m_socket->sendTextMessage(u"PING :tmi.twitch.tv\r\n"_s);
            m_closingPingSent = true;
            QTimer::singleShot(60 * 1000, this, [this] {
                if (!m_closing) {
                    m_report.failure = u"PINGs left unanswered"_s;
                    finish();
                }
            });
        }
    }

    void finish() {
        if (m_closing)
            return;
        m_closing = true;
        m_report.pongs = m_pongs - (m_pongs > m_report.corpusPings ? 1 : 0);
        m_socket->close();
    }

    QString m_corpus;
    std::vector<qint64> m_frameLengths;
    QString m_channel;
    qint64 m_backlogBytes;
    QWebSocketServer* m_server = nullptr;
    QWebSocket* m_socket = nullptr;
    std::unique_ptr<QFile> m_file;
    size_t m_next = 0;
    qint64 m_pongs = 0;
    bool m_closingPingSent = false;
    bool m_closing = false;
    double m_cpuAtStart = 0;
    ServerReport m_report;
};

struct Corpus {
    std::vector<qint64> frameLengths;
    qint64 bytes = 0;
    qint64 lines = 0;
    QJsonObject meta;
};

// The frame lengths and the metadata; the lines are counted as CR LF pairs, as the peers count
// them, reading the corpus once in chunks (no line straddles two frames).
std::optional<Corpus> loadCorpus(const QString& path) {
    Corpus corpus;
    QFile meta(path + u".json"_s);
    QFile lengths(path + u".frames"_s);
    QFile data(path);
    if (!meta.open(QIODevice::ReadOnly) || !lengths.open(QIODevice::ReadOnly) ||
        !data.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "chat_pipeline: cannot read %s, .frames or .json\n", qPrintable(path));
        return std::nullopt;
    }
    corpus.meta = QJsonDocument::fromJson(meta.readAll()).object();
    while (!lengths.atEnd()) {
        const QByteArray text = lengths.readLine().trimmed();
        if (!text.isEmpty()) {
            corpus.frameLengths.push_back(text.toLongLong());
            corpus.bytes += corpus.frameLengths.back();
        }
    }
    if (corpus.bytes != data.size()) {
        std::fprintf(stderr, "chat_pipeline: frame lengths do not add up to the corpus size\n");
        return std::nullopt;
    }
    bool carriageReturn = false;
    while (!data.atEnd()) {
        const QByteArray chunk = data.read(16 * 1024 * 1024);
        for (const char c : chunk) {
            if (carriageReturn && c == '\n')
                ++corpus.lines;
            carriageReturn = c == '\r';
        }
    }
    return corpus;
}

std::optional<Args> parseArgs(const QStringList& list) {
    Args args;
    for (qsizetype i = 1; i < list.size(); ++i) {
        const QString& key = list[i];
        if (key == "--channel"_L1 || key == "--backlog-kib"_L1) {
            if (i + 1 >= list.size()) {
                std::fprintf(stderr, "chat_pipeline: %s needs a value\n", qPrintable(key));
                return std::nullopt;
            }
            const QString value = list[++i];
            if (key == "--channel"_L1)
                args.channel = value;
            else
                args.backlogBytes = value.toLongLong() * 1024;
        } else if (args.corpus.isEmpty() && !key.startsWith(u'-')) {
            args.corpus = key;
        } else {
            std::fprintf(stderr, "chat_pipeline: unexpected argument %s\n", qPrintable(key));
            return std::nullopt;
        }
    }
    if (args.corpus.isEmpty() || args.backlogBytes < 1) {
        std::fprintf(stderr,
                     "usage: chat_pipeline CORPUS.irc [--channel NAME] [--backlog-kib N]\n");
        return std::nullopt;
    }
    return args;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The listener's connection diagnostics would only clutter the figures.
    QLoggingCategory::setFilterRules(u"ondrake.*.debug=false"_s);
    const std::optional<Args> args = parseArgs(app.arguments());
    if (!args)
        return 2;
    std::optional<Corpus> corpus = loadCorpus(args->corpus);
    if (!corpus)
        return 2;
    const QJsonObject meta = corpus->meta;
    const QString channel =
        args->channel.isEmpty() ? meta.value("channel"_L1).toString() : args->channel;
    const qint64 lines = corpus->lines;
    const qint64 bytes = corpus->bytes;
    const size_t frames = corpus->frameLengths.size();

    qRegisterMetaType<ServerReport>();
    QThread serverThread;
    serverThread.setObjectName(u"chat-replay"_s);
    auto* server = new ReplayServer(args->corpus, std::move(corpus->frameLengths),
                                    channel.toLower(), args->backlogBytes);
    corpus.reset();
    server->moveToThread(&serverThread);
    QObject::connect(&serverThread, &QThread::finished, server, &QObject::deleteLater);
    serverThread.start();
    quint16 port = 0;
    QMetaObject::invokeMethod(
        server, [&] { port = server->listen(); }, Qt::BlockingQueuedConnection);
    if (port == 0) {
        std::fprintf(stderr, "chat_pipeline: the replay server cannot listen\n");
        serverThread.quit();
        serverThread.wait();
        return 2;
    }
    const QString url = u"ws://127.0.0.1:%1"_s.arg(port);

    ActivityLog log;
    CountingCommands commands;
    ChatListener listener(commands, log, url, [] { return 4242; });
    std::shared_ptr<ChatConnection> connection;

    std::optional<ServerReport> report;
    bool clientDone = false;
    double clientCpuAtStart = 0, processCpuAtStart = 0;
    double clientCpuUs = 0, processCpu = 0, wallS = 0;
    QElapsedTimer clock;
    const auto finishWhenBothDone = [&] {
        if (clientDone && report)
            QCoreApplication::exit(0);
    };
    QObject::connect(server, &ReplayServer::finished, &app, [&](const ServerReport& r) {
        report = r;
        finishWhenBothDone();
    });
    // The listener's own log line tells when its connection has ended.
    QObject::connect(&log, &ActivityLog::added, &app, [&] {
        const QList<ActivityLog::Entry>& entries = log.entries();
        if (clientDone || entries.isEmpty() || entries.last().kind != ActivityLog::Kind::Error)
            return;
        clientCpuUs = threadCpuUs() - clientCpuAtStart;
        processCpu = processCpuUs() - processCpuAtStart;
        wallS = clock.nsecsElapsed() / 1e9;
        clientDone = true;
        std::printf("  listener: %s\n", qPrintable(entries.last().text));
        finishWhenBothDone();
        QTimer::singleShot(10000, &app, [&] {
            if (!report) {
                std::fprintf(stderr, "chat_pipeline: the listener ended, the server did not\n");
                QCoreApplication::exit(1);
            }
        });
    });
    QTimer::singleShot(30 * 60 * 1000, &app, [] {
        std::fprintf(stderr, "chat_pipeline: no end after 30 minutes\n");
        QCoreApplication::exit(1);
    });

    const double rssBefore = residentMiB();
    std::printf("chat_pipeline (ChatListener over QWebSocket, Qt %s): %lld lines in %zu frames "
                "(%lld bytes) from %s, channel #%s, RSS before start %.1f MiB\n",
                qVersion(), static_cast<long long>(lines), frames, static_cast<long long>(bytes),
                qPrintable(url), qPrintable(channel), rssBefore);
    std::fflush(stdout);
    QTimer::singleShot(0, &app, [&] {
        clock.start();
        clientCpuAtStart = threadCpuUs();
        processCpuAtStart = processCpuUs();
        connection = listener.open(channel);
    });
    const int code = app.exec();
    serverThread.quit();
    serverThread.wait();
    if (code != 0 || !report)
        return code ? code : 1;

    const double peakRss = peakResidentMiB();
    const qint64 expectedAccepted = meta.value("expected_accepted"_L1).toInteger(-1);
    const QString expectedDigest = meta.value("expected_digest_fnv1a64"_L1).toString();
    const qint64 expectedPongs = meta.value("expected_pongs"_L1).toInteger(-1);
    const QString digest = commands.digest.hex();
    const bool complete = report->failure.isEmpty() && report->framesSent == qint64(frames);
    const bool agrees = complete && report->loginOk && commands.handled == expectedAccepted &&
                        digest == expectedDigest && report->pongs == expectedPongs &&
                        lines == meta.value("lines"_L1).toInteger(-1);
    const double perThousand = clientCpuUs / lines * 1000;
    std::printf("  login %s; frames sent %lld of %zu, with %lld PING lines%s%s\n",
                report->loginOk ? "as expected"
                                : qPrintable(u"UNEXPECTED: "_s + report->login.join(u" | ")),
                static_cast<long long>(report->framesSent), frames,
                static_cast<long long>(report->corpusPings), report->failure.isEmpty() ? "" : ", ",
                qPrintable(report->failure));
    std::printf("  wall %.2f s, %.3f M lines/s, %.0f MiB/s\n", wallS, lines / wallS / 1e6,
                bytes / wallS / 1048576.0);
    std::printf("  listener thread CPU %.2f s: %.1f us per 1000 lines (%.3f M lines per CPU "
                "second); server thread CPU %.2f s; whole process %.2f s\n",
                clientCpuUs / 1e6, perThousand, lines / clientCpuUs, report->cpuUs / 1e6,
                processCpu / 1e6);
    std::printf("  handled %lld (expected %lld), digest %s (expected %s), pongs %lld (expected "
                "%lld), other client messages %lld: %s\n",
                static_cast<long long>(commands.handled), static_cast<long long>(expectedAccepted),
                qPrintable(digest), qPrintable(expectedDigest),
                static_cast<long long>(report->pongs), static_cast<long long>(expectedPongs),
                static_cast<long long>(report->otherMessages), agrees ? "AGREES" : "DISAGREES");
    std::printf("  RSS before start %.1f MiB, peak RSS %.1f MiB\n", rssBefore, peakRss);
    const QJsonObject result{{u"peer"_s, u"chat_pipeline"_s},
                             {u"lines"_s, lines},
                             {u"frames"_s, qint64(frames)},
                             {u"cpu_us_per_1000_lines"_s, rounded(perThousand, 1)},
                             {u"listener_cpu_s"_s, rounded(clientCpuUs / 1e6, 3)},
                             {u"server_cpu_s"_s, rounded(report->cpuUs / 1e6, 3)},
                             {u"process_cpu_s"_s, rounded(processCpu / 1e6, 3)},
                             {u"wall_s"_s, rounded(wallS, 3)},
                             {u"accepted"_s, commands.handled},
                             {u"expected_accepted"_s, expectedAccepted},
                             {u"digest"_s, digest},
                             {u"pongs"_s, report->pongs},
                             {u"expected_pongs"_s, expectedPongs},
                             {u"agrees"_s, agrees},
                             {u"rss_before_start_mib"_s, rounded(rssBefore, 1)},
                             {u"peak_rss_mib"_s, rounded(peakRss, 1)}};
    std::printf("RESULT %s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    return agrees ? 0 : 1;
}

#include "chat_pipeline.moc"
