// update_download: the memory an update's download costs. The sandbox, a program of its own,
// offers a large installer signed by the minisign command; the updater of this process finds it,
// downloads and verifies it and starts it (a starter that only notes the file). Reported: how far
// this process's resident memory rose above where it stood before the download, at its peak.
//
//   update_download [--mib 300]
//
// Ends with one line RESULT {"download_mib": …, "peak_rss_growth_mib": …, "seconds": …}.
#include "host/updater.h"
#include "minisign_tool.h"
#include "process_usage.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Pseudo-random bytes, written a piece at a time so that this process never holds the file.
bool writeInstaller(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray piece(1 << 20, Qt::Uninitialized);
    quint32 state = 2463534242u;
    for (qint64 written = 0; written < size; written += piece.size()) {
        for (char& c : piece) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            c = char(state);
        }
        if (file.write(piece.first(std::min<qint64>(piece.size(), size - written))) < 0)
            return false;
    }
    return true;
}

// Lets the peak resident size start again from the current one (Linux: "5" to clear_refs).
void resetPeak() {
    QFile file(u"/proc/self/clear_refs"_s);
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

int fail(const char* what) {
    std::fprintf(stderr, "update_download: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    qint64 mib = 300;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(u"--mib"_s); at >= 0 && at + 1 < args.size())
        mib = args[at + 1].toLongLong();

    QTemporaryDir dir;
    MinisignTool minisign(dir.path());
    const QString key = minisign.generateKey(u"bench"_s);
    const QString installer = dir.filePath(u"ondrake-installer"_s);
    if (key.isEmpty() || !writeInstaller(installer, mib << 20))
        return fail("cannot make the signed installer (is minisign installed?)");
    const QString installers = dir.filePath(u"installers"_s);
    QDir().mkpath(installers);

    QProcess sandbox;
    sandbox.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sandbox.start(QStringLiteral(ZUDE_SANDBOX_PROGRAM),
                  {u"--port"_s, u"0"_s, u"--update-key"_s, minisign.path(u"bench.key"_s),
                   u"--update-version"_s, u"0.5.1"_s, u"--update-installer"_s, installer});
    QString url;
    const QRegularExpression listening(u"listening on (http://\\S+)"_s);
    while (url.isEmpty() && sandbox.waitForReadyRead(120000)) {
        while (sandbox.canReadLine()) {
            const auto match = listening.match(QString::fromUtf8(sandbox.readLine()));
            if (match.hasMatch())
                url = match.captured(1);
        }
    }
    if (url.isEmpty())
        return fail("the sandbox did not start");

    QString started;
    Updater updater({.manifestUrl = url + u"/api/link/updates/latest.json"_s,
                     .publicKey = key,
                     .currentVersion = u"0.5.0"_s,
                     .platformKeys = {u"linux-x86_64"_s},
                     .requireHttps = false,
                     .programPath = u"/usr/bin/ondrake-link"_s,
                     .installerFolder = installers},
                    [&started](const CommandLine& command) -> HostResult<> {
                        started = command.program;
                        return {};
                    });
    const auto found = QCoro::waitFor(updater.check());
    if (!found || !*found)
        return fail("the sandbox offered no update");

    const double before = residentMiB();
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    const auto installed =
        QCoro::waitFor(updater.downloadAndInstall((*found)->rid, [](const auto&) {}));
    const double seconds = clock.elapsed() / 1000.0;
    const double growth = peakResidentMiB() - before;
    sandbox.kill();
    sandbox.waitForFinished();
    if (!installed) {
        std::fprintf(stderr, "update_download: %s\n", qPrintable(installed.error()));
        return 1;
    }
    if (QFileInfo(started).size() != (mib << 20))
        return fail("the started installer is not the whole download");

    std::printf("download: %lld MiB in %.1f s\n", mib, seconds);
    std::printf("resident memory before the download: %.1f MiB\n", before);
    std::printf("peak resident growth during it: %.1f MiB\n", growth);
    const QJsonObject result{{u"download_mib"_s, mib},
                             {u"peak_rss_growth_mib"_s, std::round(growth * 10) / 10},
                             {u"seconds"_s, std::round(seconds * 10) / 10}};
    std::printf("RESULT %s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}
