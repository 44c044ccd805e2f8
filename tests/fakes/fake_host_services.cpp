/*
 * Answers host operations from plain member fields, so a test sets the fields first and reads the
 * effects afterwards. Each method logs its call before anything can fail, which means refused and
 * failed calls show up in the log too. A non-empty failure string becomes the error, and state
 * changes only after that check. No method awaits anything, so a body runs from start to end
 * without giving way to the event loop.
 */
#include "fake_host_services.h"

#include "host/url_policy.h"

namespace {
// An empty string means success, so a failure needs some text to take effect.
HostResult<> failIfSet(const QString& failure) {
    if (failure.isEmpty())
        return {};
    return std::unexpected(failure);
}
} // namespace

QCoro::Task<HostResult<>> FakeHostServices::saveSession(Session session) {
    calls << QStringLiteral("saveSession");
    if (!saveFailure.isEmpty())
        co_return std::unexpected(saveFailure);
    storedSession = std::move(session);
    co_return HostResult<>{};
}

QCoro::Task<HostResult<std::optional<Session>>> FakeHostServices::loadSession() {
    calls << QStringLiteral("loadSession");
    if (!loadFailure.isEmpty())
        co_return std::unexpected(loadFailure);
    // An empty optional is still a success: it means no session is stored, unlike loadFailure.
    co_return storedSession;
}

QCoro::Task<HostResult<>> FakeHostServices::clearSession() {
    calls << QStringLiteral("clearSession");
    if (!clearFailure.isEmpty())
        co_return std::unexpected(clearFailure);
    storedSession.reset();
    co_return HostResult<>{};
}

QCoro::Task<HostResult<>> FakeHostServices::launchObs() {
    calls << QStringLiteral("launchObs");
    co_return failIfSet(launchFailure);
}

QCoro::Task<HostResult<>> FakeHostServices::shutdownPc() {
    calls << QStringLiteral("shutdownPc");
    co_return failIfSet(shutdownFailure);
}

QCoro::Task<HostResult<QString>> FakeHostServices::appVersion() {
    calls << QStringLiteral("appVersion");
    co_return version;
}

QCoro::Task<HostResult<>> FakeHostServices::hideWindow() {
    calls << QStringLiteral("hideWindow");
    co_return HostResult<>{};
}

QCoro::Task<HostResult<>> FakeHostServices::openUrl(QString url) {
    calls << QStringLiteral("openUrl");
    // The real URL policy runs before openFailure, so a refused URL reports the policy's error
    // even when both apply, and openedUrls holds only URLs that passed.
    const auto checked = openableUrl(url);
    if (!checked)
        co_return std::unexpected(checked.error());
    if (!openFailure.isEmpty())
        co_return std::unexpected(openFailure);
    openedUrls << url;
    co_return HostResult<>{};
}

QCoro::Task<HostResult<std::optional<UpdateInfo>>> FakeHostServices::checkForUpdate() {
    calls << QStringLiteral("checkForUpdate");
    if (!checkFailure.isEmpty())
        co_return std::unexpected(checkFailure);
    // With one queued answer, the first check takes it and the second falls back to offeredUpdate.
    // A check that fails uses up no answer.
    if (!checkAnswers.isEmpty())
        co_return checkAnswers.takeFirst();
    co_return offeredUpdate;
}

QCoro::Task<HostResult<UpdateInstall>> FakeHostServices::downloadAndInstallUpdate(
    QString rid, std::function<void(const UpdateProgressEvent&)> onProgress) {
    // The id is part of the entry: "r1" logs "downloadAndInstallUpdate r1".
    calls << QStringLiteral("downloadAndInstallUpdate ") + rid;
    // Events go out before the failure check, so a download can report progress and then fail. The
    // callback must not change downloadEvents during this loop.
    for (const UpdateProgressEvent& event : std::as_const(downloadEvents))
        onProgress(event);
    if (!downloadFailure.isEmpty())
        co_return std::unexpected(downloadFailure);
    co_return UpdateInstall::Installed;
}

QCoro::Task<HostResult<>> FakeHostServices::restartApp() {
    calls << QStringLiteral("restartApp");
    co_return HostResult<>{};
}
