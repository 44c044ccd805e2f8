// chat_filter: the chat listener's per-frame work (split at CR LF, answer PINGs, acceptChatLine
// with the listener's id set) over a corpus written by the peer benchmarks' chat-corpus.py,
// measured the way the peer benchmarks measure theirs so that the figures can be put side by side.
//
// Every frame of CORPUS (lengths in CORPUS.frames) becomes one QString before any timing, as
// QWebSocket hands a text frame over. Each of --runs passes then takes all frames in order, with a
// fresh id set, and collects the accepted texts. It prints each pass, the median lines/s, and
// whether the accepted count, their FNV-1a 64 digest and the PONG count agree with CORPUS.json;
// --dump writes the last pass's texts one JSON string a line, comparable with CORPUS.expected.
// Ends with one line "RESULT {json}".
//
//   chat_filter CORPUS.irc [--runs 5] [--channel NAME] [--dump FILE]
#include "measure.h"
#include "process_usage.h"

#include "chat/chat_line_filter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Args {
    QString corpus;
    QString channel;
    QString dump;
    int runs = 5;
};

struct Corpus {
    std::vector<QString> frames;
    qint64 bytes = 0;
    qint64 lines = 0;
    QJsonObject meta;
};

// Reads the corpus frame by frame, so that only the frames' QStrings stay in memory. Lines are
// counted as CR LF pairs in the bytes, as the peers count them.
std::optional<Corpus> loadCorpus(const QString& path) {
    Corpus corpus;
    QFile meta(path + u".json"_s);
    QFile lengths(path + u".frames"_s);
    QFile data(path);
    if (!meta.open(QIODevice::ReadOnly) || !lengths.open(QIODevice::ReadOnly) ||
        !data.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "chat_filter: cannot read %s, .frames or .json\n", qPrintable(path));
        return std::nullopt;
    }
    corpus.meta = QJsonDocument::fromJson(meta.readAll()).object();
    while (!lengths.atEnd()) {
        const QByteArray text = lengths.readLine().trimmed();
        if (text.isEmpty())
            continue;
        const QByteArray frame = data.read(text.toLongLong());
        if (frame.size() != text.toLongLong()) {
            std::fprintf(stderr, "chat_filter: frame lengths exceed the corpus\n");
            return std::nullopt;
        }
        for (qsizetype at = frame.indexOf("\r\n"); at >= 0; at = frame.indexOf("\r\n", at + 2))
            ++corpus.lines;
        corpus.bytes += frame.size();
        corpus.frames.push_back(QString::fromUtf8(frame));
    }
    if (!data.atEnd()) {
        std::fprintf(stderr, "chat_filter: frame lengths do not add up to the corpus size\n");
        return std::nullopt;
    }
    return corpus;
}

struct Pass {
    std::vector<QString> accepted;
    qint64 pongs = 0;
};

// What the listener does with each text frame, without the socket: split at CR LF, skip empty
// pieces, answer PING lines (here: count them), filter the other lines, hand accepted texts on.
void listen(const std::vector<QString>& frames, QStringView lowered, Pass& pass) {
    SeenMessageIds seen;
    for (const QString& frame : frames) {
        qsizetype position = 0;
        while (const auto next = nextChatLine(frame, position)) {
            const QStringView line = *next;
            if (line.isEmpty())
                continue;
            if (line.startsWith(u"PING")) {
                ++pass.pongs;
                continue;
            }
            const auto text = acceptChatLine(line, lowered, seen);
            if (text)
                pass.accepted.push_back(text->toString());
        }
    }
}

QString fnv1a64(const std::vector<QString>& texts) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const QString& text : texts) {
        for (const char byte : text.toUtf8())
            hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3ULL;
        hash = (hash ^ '\n') * 0x100000001b3ULL;
    }
    return u"%1"_s.arg(hash, 16, 16, QLatin1Char('0'));
}

// One JSON string a line, escaped as chat-corpus.py writes CORPUS.expected.
bool writeDump(const QString& path, const std::vector<QString>& texts) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray out;
    for (const QString& text : texts) {
        out += '"';
        for (const char byte : text.toUtf8()) {
            const auto c = static_cast<unsigned char>(byte);
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20)
                    out += u"\\u%1"_s.arg(c, 4, 16, QLatin1Char('0')).toLatin1();
                else
                    out += byte;
            }
        }
        out += "\"\n";
    }
    return file.write(out) == out.size();
}

std::optional<Args> parseArgs(const QStringList& list) {
    Args args;
    for (qsizetype i = 1; i < list.size(); ++i) {
        const QString& key = list[i];
        if (key == "--runs"_L1 || key == "--channel"_L1 || key == "--dump"_L1) {
            if (i + 1 >= list.size()) {
                std::fprintf(stderr, "chat_filter: %s needs a value\n", qPrintable(key));
                return std::nullopt;
            }
            const QString value = list[++i];
            if (key == "--runs"_L1)
                args.runs = value.toInt();
            else if (key == "--channel"_L1)
                args.channel = value;
            else
                args.dump = value;
        } else if (args.corpus.isEmpty() && !key.startsWith(u'-')) {
            args.corpus = key;
        } else {
            std::fprintf(stderr, "chat_filter: unexpected argument %s\n", qPrintable(key));
            return std::nullopt;
        }
    }
    if (args.corpus.isEmpty() || args.runs < 1) {
        std::fprintf(stderr, "usage: chat_filter CORPUS.irc [--runs N] [--channel NAME] "
                             "[--dump FILE]\n");
        return std::nullopt;
    }
    return args;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::optional<Args> args = parseArgs(app.arguments());
    if (!args)
        return 2;

    QElapsedTimer clock;
    clock.start();
    const std::optional<Corpus> corpus = loadCorpus(args->corpus);
    if (!corpus)
        return 2;
    const double loadMs = clock.nsecsElapsed() / 1e6;
    const double rssAfterLoad = residentMiB();
    // The listener lower-cases the channel it joins once, when it starts.
    const QString lowered =
        (args->channel.isEmpty() ? corpus->meta.value("channel"_L1).toString() : args->channel)
            .toLower();
    std::printf("chat_filter (acceptChatLine, Qt %s): %lld lines in %zu frames (%lld bytes), "
                "channel #%s, loaded in %.0f ms, RSS %.0f MiB\n",
                qVersion(), static_cast<long long>(corpus->lines), corpus->frames.size(),
                static_cast<long long>(corpus->bytes), qPrintable(lowered), loadMs, rssAfterLoad);

    std::vector<double> rates;
    Pass last;
    for (int run = 0; run < args->runs; ++run) {
        Pass pass;
        const qint64 started = clock.nsecsElapsed();
        listen(corpus->frames, lowered, pass);
        const double seconds = (clock.nsecsElapsed() - started) / 1e9;
        rates.push_back(corpus->lines / seconds);
        std::printf("  run %d: %.1f ms, %.3f M lines/s, %.0f MiB/s (UTF-8), accepted %zu\n",
                    run + 1, seconds * 1e3, rates.back() / 1e6, corpus->bytes / seconds / 1048576.0,
                    pass.accepted.size());
        last = std::move(pass);
    }

    const QJsonObject& meta = corpus->meta;
    const QString digest = fnv1a64(last.accepted);
    const qint64 expectedAccepted = meta.value("expected_accepted"_L1).toInteger(-1);
    const QString expectedDigest = meta.value("expected_digest_fnv1a64"_L1).toString();
    const qint64 expectedPongs = meta.value("expected_pongs"_L1).toInteger(-1);
    const bool agrees = qint64(last.accepted.size()) == expectedAccepted &&
                        digest == expectedDigest && last.pongs == expectedPongs &&
                        corpus->lines == meta.value("lines"_L1).toInteger(-1);
    if (!args->dump.isEmpty() && !writeDump(args->dump, last.accepted)) {
        std::fprintf(stderr, "chat_filter: cannot write %s\n", qPrintable(args->dump));
        return 2;
    }
    const double medianRate = median(rates);
    const double peakRss = peakResidentMiB();
    std::printf("  median %.3f M lines/s over %d runs; accepted %zu (expected %lld), digest %s "
                "(expected %s), pongs %lld (expected %lld): %s\n",
                medianRate / 1e6, args->runs, last.accepted.size(),
                static_cast<long long>(expectedAccepted), qPrintable(digest),
                qPrintable(expectedDigest), static_cast<long long>(last.pongs),
                static_cast<long long>(expectedPongs), agrees ? "AGREES" : "DISAGREES");
    std::printf("  RSS with corpus loaded %.1f MiB, peak RSS %.1f MiB\n", rssAfterLoad, peakRss);
    const QJsonObject result{{u"peer"_s, u"chat_filter"_s},
                             {u"lines"_s, corpus->lines},
                             {u"frames"_s, qint64(corpus->frames.size())},
                             {u"runs"_s, args->runs},
                             {u"median_lines_per_s"_s, qRound64(medianRate)},
                             {u"first_run_lines_per_s"_s, qRound64(rates.front())},
                             {u"accepted"_s, qint64(last.accepted.size())},
                             {u"expected_accepted"_s, expectedAccepted},
                             {u"digest"_s, digest},
                             {u"expected_digest"_s, expectedDigest},
                             {u"pongs"_s, last.pongs},
                             {u"expected_pongs"_s, expectedPongs},
                             {u"agrees"_s, agrees},
                             {u"rss_after_load_mib"_s, qRound(rssAfterLoad)},
                             {u"peak_rss_mib"_s, qRound(peakRss)}};
    std::printf("RESULT %s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    return agrees ? 0 : 1;
}
