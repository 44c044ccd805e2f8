#pragma once

#include "host_services.h"
#include "session_store.h"
#include "system_actions.h"
#include "window_control.h"

#include <QUrl>

// The host operations of the running program.
class DesktopHostServices final : public HostServices {
public:
    using UrlOpener = std::function<bool(const QUrl&)>;

    // `openUrl` hands an address to the system (QDesktopServices by default).
    DesktopHostServices(SessionStore& store, SystemActions& actions, WindowControl& window,
                        UrlOpener openUrl = {});

    QCoro::Task<HostResult<>> save_session(Session session) override;
    QCoro::Task<HostResult<std::optional<Session>>> load_session() override;
    QCoro::Task<HostResult<>> clear_session() override;
    QCoro::Task<HostResult<>> launch_obs() override;
    QCoro::Task<HostResult<>> shutdown_pc() override;
    QCoro::Task<HostResult<QString>> get_app_version() override;
    QCoro::Task<HostResult<>> hide_window() override;
    QCoro::Task<HostResult<>> open_url(QString url) override;
    QCoro::Task<HostResult<std::optional<UpdateInfo>>> check_for_update() override;
    QCoro::Task<HostResult<>>
    download_and_install_update(QString rid,
                                std::function<void(const UpdateProgressEvent&)> onProgress) override;
    QCoro::Task<HostResult<>> restart_app() override;

private:
    SessionStore& m_store;
    SystemActions& m_actions;
    WindowControl& m_window;
    UrlOpener m_openUrl;
};
