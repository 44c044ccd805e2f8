#pragma once

#include "host_services.h"

#include <QStringList>

// Host operations for tests: records every call by name and answers with what the test set.
// The session lives in memory; launch_obs and shutdown_pc never touch the system.
class FakeHostServices final : public HostServices {
public:
    QStringList calls;
    std::optional<Session> storedSession;
    QString loadFailure;
    QString launchFailure;
    QString shutdownFailure;
    QStringList openedUrls;
    QString version = QStringLiteral("0.5.0");
    std::optional<UpdateInfo> offeredUpdate;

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
};
