#include "fake_host_services.h"

#include "url_policy.h"

namespace {
HostResult<> failIfSet(const QString& failure) {
    if (failure.isEmpty())
        return {};
    return std::unexpected(failure);
}
} // namespace

QCoro::Task<HostResult<>> FakeHostServices::save_session(Session session) {
    calls << QStringLiteral("save_session");
    storedSession = std::move(session);
    co_return HostResult<>{};
}

QCoro::Task<HostResult<std::optional<Session>>> FakeHostServices::load_session() {
    calls << QStringLiteral("load_session");
    if (!loadFailure.isEmpty())
        co_return std::unexpected(loadFailure);
    co_return storedSession;
}

QCoro::Task<HostResult<>> FakeHostServices::clear_session() {
    calls << QStringLiteral("clear_session");
    storedSession.reset();
    co_return HostResult<>{};
}

QCoro::Task<HostResult<>> FakeHostServices::launch_obs() {
    calls << QStringLiteral("launch_obs");
    co_return failIfSet(launchFailure);
}

QCoro::Task<HostResult<>> FakeHostServices::shutdown_pc() {
    calls << QStringLiteral("shutdown_pc");
    co_return failIfSet(shutdownFailure);
}

QCoro::Task<HostResult<QString>> FakeHostServices::get_app_version() {
    calls << QStringLiteral("get_app_version");
    co_return version;
}

QCoro::Task<HostResult<>> FakeHostServices::hide_window() {
    calls << QStringLiteral("hide_window");
    co_return HostResult<>{};
}

QCoro::Task<HostResult<>> FakeHostServices::open_url(QString url) {
    calls << QStringLiteral("open_url");
    const auto checked = openableUrl(url);
    if (!checked)
        co_return std::unexpected(checked.error());
    openedUrls << url;
    co_return HostResult<>{};
}

QCoro::Task<HostResult<std::optional<UpdateInfo>>> FakeHostServices::check_for_update() {
    calls << QStringLiteral("check_for_update");
    co_return offeredUpdate;
}

QCoro::Task<HostResult<>> FakeHostServices::download_and_install_update(
    QString, std::function<void(const UpdateProgressEvent&)>) {
    calls << QStringLiteral("download_and_install_update");
    co_return HostResult<>{};
}

QCoro::Task<HostResult<>> FakeHostServices::restart_app() {
    calls << QStringLiteral("restart_app");
    co_return HostResult<>{};
}
