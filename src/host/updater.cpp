/*
 * Looks for a newer release, downloads its installer and starts it. check() reads the release
 * JSON, compares versions and keeps the offer in m_found under a random handle.
 * downloadAndInstall() works from that handle, so a check that found an update has to come first.
 * The download runs once through hooks that write the file, feed the signature check and report
 * progress. The installer is started after the signature holds and checkedRelease() has matched
 * its signed comment to the offer. Failures come back as texts in the result.
 */
#include "host/updater.h"

#include "common/bounded_request.h"
#include "common/http_status.h"
#include "host/installer_launch.h"
#include "host/logging.h"
#include "host/release_comment.h"
#include "host/semantic_version.h"
#include "host/signature_check.h"
#include "host/system_actions.h"
#include "host/update_leftovers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// The redirect policy is a parameter because the two requests differ: the manifest's does not
// follow redirects, the installer's may.
QNetworkRequest requestFor(const QUrl& url, QNetworkRequest::RedirectPolicy redirects) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, redirects);
    request.setHeader(QNetworkRequest::UserAgentHeader, u"Ondrake Zude updater"_s);
    return request;
}

// In a release build every update address is HTTPS; the sandbox build also takes plain HTTP, from
// this machine only.
HostResult<QUrl> checkedUrl(const QString& address, bool requireHttps) {
    // StrictMode makes a malformed address invalid, where QUrl's default mode would try to repair
    // it.
    const QUrl url(address, QUrl::StrictMode);
    // QHostAddress parses numeric addresses and looks up no names, so "localhost" needs its own
    // comparison.
    const bool plainFromHere =
        !requireHttps && url.scheme() == u"http"_s &&
        (QHostAddress(url.host()).isLoopback() || url.host() == u"localhost"_s);
    // A QUrl can be valid without a host, hence the separate host test.
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"https"_s && !plainFromHere))
        return std::unexpected(u"The update address is not an HTTPS address: %1"_s.arg(address));
    return url;
}

} // namespace

Updater::Updater(UpdaterSettings settings, Starter start)
    : m_settings(std::move(settings)), m_start(std::move(start)) {
    // Calling an empty std::function throws, so the default is filled in here and later code can
    // call m_start untested.
    if (!m_start) {
        m_start = [](const CommandLine& command) -> HostResult<> {
            QString error;
            if (!startDetachedProcess(command.program, command.arguments, {}, &error))
                return std::unexpected(u"The installer could not be started: %1"_s.arg(error));
            return {};
        };
    }
}

QCoro::Task<HostResult<std::optional<UpdateInfo>>> Updater::check() {
    const auto url = checkedUrl(m_settings.manifestUrl, m_settings.requireHttps);
    if (!url)
        co_return std::unexpected(url.error());

    // The manifest comes from the service itself: a redirect counts as no manifest.
    RequestHooks hooks;
    // With ManualRedirectPolicy Qt hands a redirect back as the answer instead of following it, so
    // its status reaches this test.
    hooks.onHeaders = [](int status, std::optional<qint64>) -> std::optional<QString> {
        if (isSuccessStatus(status))
            return std::nullopt;
        return u"Could not fetch a valid release JSON from the remote"_s;
    };
    // The download passes a stall limit and then a total limit in the last two places; the
    // manifest uses one value for both.
    const RequestOutcome fetched = co_await boundedRequest(
        m_network, requestFor(*url, QNetworkRequest::ManualRedirectPolicy), "GET", std::nullopt,
        {m_settings.manifestSizeLimit, m_settings.manifestTimeLimit, m_settings.manifestTimeLimit},
        hooks);
    if (fetched.failure)
        co_return std::unexpected(*fetched.failure);

    const auto manifest = UpdateManifest::read(fetched.body);
    if (!manifest)
        co_return std::unexpected(manifest.error());
    const auto running = SemanticVersion::parse(m_settings.currentVersion);
    if (!running)
        co_return std::unexpected(
            u"The running version is not a semantic version: %1"_s.arg(m_settings.currentVersion));
    // An equal version counts as up to date. With 1.4.0 running, an offered 1.4.0 or 1.3.9 ends
    // here with an empty optional, which is a success; 1.4.1 goes on.
    if (*SemanticVersion::parse(manifest->version) <= *running)
        co_return std::nullopt;

    // Looked up after the version test, so a release without this platform is an error just when
    // it is newer than the running version.
    const auto entry = manifest->entryFor(m_settings.platformKeys);
    if (!entry)
        co_return std::unexpected(entry.error());

    // The handle lets downloadAndInstall take the address and signature from m_found, not from its
    // caller. Entries are not removed after an attempt, so a failed download can be tried again
    // with the same handle.
    const QString rid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_found.insert(rid, {manifest->version, *entry});
    co_return UpdateInfo{rid,
                         m_settings.currentVersion,
                         manifest->version,
                         manifest->pubDate,
                         manifest->notes,
                         manifest->rawJson};
}

// Checks the offer and its signature text first, then creates the folder, downloads, verifies and
// starts. The parameters are taken by value because the coroutine still uses them after it has
// been suspended, when the caller's own objects may be gone.
QCoro::Task<HostResult<>>
Updater::downloadAndInstall(QString rid,
                            std::function<void(const UpdateProgressEvent&)> onProgress) {
    const auto found = m_found.constFind(rid);
    if (found == m_found.constEnd())
        co_return std::unexpected(u"No update was found under this handle"_s);
    // Copied, not referenced: a check() that runs while the download is suspended may insert into
    // m_found, and that can invalidate the iterator.
    const Found update = *found;
    const auto url = checkedUrl(update.entry.url, m_settings.requireHttps);
    if (!url)
        co_return std::unexpected(url.error());
    // An unreadable signature or another key's fails before anything is fetched.
    auto signature = MinisignCheck::start(update.entry.signature, m_settings.publicKey,
                                          m_settings.legacySignatureSizeLimit);
    if (!signature)
        co_return std::unexpected(signature.error());

    // The installer goes straight into a fresh folder only this user can enter, hashed as it
    // comes; a failure removes the folder with whatever it holds.
    const InstallerKind kind =
        installerKindOf(m_settings.installerKind, update.entry.url, m_settings.windows);
    QTemporaryDir folder(
        QDir(m_settings.installerFolder).filePath(QString::fromLatin1(updateFolderTemplate)));
    if (!folder.isValid())
        co_return std::unexpected(
            u"The installer could not be saved: %1"_s.arg(folder.errorString()));
    // Declared after the folder and so destroyed before it: on an early return the file is closed
    // first, and Windows would not remove a folder that holds an open file.
    QFile file(folder.filePath(installerFileName(kind, update.version)));
    // NewOnly makes open() fail if the name already exists, so nothing is written over or through
    // an existing file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        co_return std::unexpected(
            u"The installer could not be saved: %1"_s.arg(file.errorString()));
    // The package route's administrator step checks its copy against this.
    QCryptographicHash sha256(QCryptographicHash::Sha256);

    const qint64 ceiling = m_settings.downloadSizeLimit;
    std::optional<qint64> announced;
    RequestHooks hooks;
    // The hooks capture locals by reference. Those live in the coroutine frame, which lasts
    // through the request awaited below.
    hooks.onHeaders = [&](int status,
                          std::optional<qint64> contentLength) -> std::optional<QString> {
        if (!isSuccessStatus(status))
            return u"Download request failed with status: %1"_s.arg(status);
        // An announced size is refused before any data is written. With the default ceiling of
        // 536870912 bytes, exactly that many pass and one more fails. Without an announced size,
        // the same ceiling given to boundedRequest has to hold.
        if (contentLength && *contentLength > ceiling)
            return u"The update is larger than %1 bytes"_s.arg(ceiling);
        announced = contentLength;
        onProgress({UpdateProgressEvent::Kind::Started, contentLength, 0});
        return std::nullopt;
    };
    hooks.onChunk = [&](qint64 chunk, qint64 received) -> std::optional<QString> {
        // `received` is the running total, `chunk` just this step: with 1000 bytes announced, a
        // total of 1001 ends the download.
        if (announced && received > *announced)
            return u"The download is larger than the server announced (%1 bytes)"_s.arg(*announced);
        onProgress({UpdateProgressEvent::Kind::Progress, std::nullopt, chunk});
        return std::nullopt;
    };
    hooks.onData = [&](QByteArrayView piece) -> std::optional<QString> {
        // A short write counts as a failure too, since the signature would otherwise cover bytes
        // that are not in the file.
        if (file.write(piece.data(), piece.size()) != piece.size())
            return u"The installer could not be saved: %1"_s.arg(file.errorString());
        // For other kinds nothing is added, so the digest given to installerCommand below is that
        // of empty input and says nothing about the file.
        if (kind == InstallerKind::Deb)
            sha256.addData(piece);
        if (const auto added = signature->add(piece); !added)
            return added.error();
        return std::nullopt;
    };
    // The download may come from another host; the signature, not the address, vouches for it.
    const auto redirects = m_settings.requireHttps ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                   : QNetworkRequest::SameOriginRedirectPolicy;
    // NoLessSafeRedirectPolicy allows a move to another HTTPS host but not down to HTTP. The
    // sandbox policy stays on the first origin, so a loopback address accepted above cannot lead
    // to another machine.
    const RequestOutcome fetched = co_await boundedRequest(
        m_network, requestFor(*url, redirects), "GET", std::nullopt,
        {ceiling, m_settings.downloadStallLimit, m_settings.downloadTimeLimit}, hooks);
    if (fetched.failure)
        co_return std::unexpected(*fetched.failure);
    // Catches a connection that closed early, such as 900 of 1000 bytes. Without an announced
    // length, a cut-off file is left to the signature check.
    if (announced && fetched.received != *announced)
        co_return std::unexpected(
            u"The download ended after %1 of %2 bytes"_s.arg(fetched.received).arg(*announced));
    // Finished means that the bytes have arrived; saving, verification or the start can still fail
    // after it.
    onProgress({UpdateProgressEvent::Kind::Finished, std::nullopt, 0});
    // QFile buffers its writes, so a full disk may show up only here.
    if (!file.flush())
        co_return std::unexpected(
            u"The installer could not be saved: %1"_s.arg(file.errorString()));
    // Closed before the start because Windows does not run a program file that is still open for
    // writing.
    file.close();

    const auto comment = signature->finish();
    if (!comment)
        co_return std::unexpected(comment.error());
    if (const auto release = checkedRelease(*comment, update.version); !release)
        co_return std::unexpected(release.error());

    // The execute permission is added after both checks, so a file that failed them does not get
    // it.
    if (kind == InstallerKind::Executable)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const CommandLine command =
        installerCommand(kind, QDir::toNativeSeparators(file.fileName()), m_settings.programPath,
                         QString::fromLatin1(sha256.result().toHex()));
    qCInfo(lcHost).noquote() << "Starting the installer of" << update.version
                             << "verified:" << command.program << command.arguments.join(u' ');
    const auto started = m_start(command);
    // It stays for the installer, which runs after the program has ended.
    if (started)
        folder.setAutoRemove(false);
    co_return started;
}

// The signed comment, not the release JSON, says what the file is: only the version on offer, for
// this platform and newer than the running one, is installed.
HostResult<> Updater::checkedRelease(const QString& trustedComment, const QString& offered) const {
    // With 1.4.0 running, 1.5.0 on offer and "windows-x86_64" among the keys, a comment naming
    // 1.5.0 and that platform passes. A genuine signature on 1.4.0, or on another platform's file,
    // does not.
    const auto release = ReleaseComment::read(trustedComment);
    const auto running = SemanticVersion::parse(m_settings.currentVersion);
    // The versions are compared as text, so even a difference in build metadata is a mismatch. The
    // tests on `release` and `running` come before the expressions that dereference them.
    if (release && release->version == offered &&
        m_settings.platformKeys.contains(release->platform) && running &&
        *SemanticVersion::parse(release->version) > *running)
        return {};
    // The comment is cut to 200 characters to keep the message short.
    return std::unexpected(
        u"The signature verification failed: the file is signed as \"%1\", "
        u"not as version %2 for %3"_s.arg(trustedComment.left(200), offered,
                                          m_settings.platformKeys.join(u" or "_s)));
}
