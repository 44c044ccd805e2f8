#pragma once

#include "host_result.h"
#include "session.h"
#include "update_types.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

// Every operation the dashboard calls on the host. Each answers asynchronously; a failure is a
// bare text. The real implementation is DesktopHostServices; tests pass a fake.
class HostServices {
public:
    virtual ~HostServices() = default;

    virtual QCoro::Task<HostResult<>> save_session(Session session) = 0;
    // No stored session answers an empty optional.
    virtual QCoro::Task<HostResult<std::optional<Session>>> load_session() = 0;
    virtual QCoro::Task<HostResult<>> clear_session() = 0;
    virtual QCoro::Task<HostResult<>> launch_obs() = 0;
    virtual QCoro::Task<HostResult<>> shutdown_pc() = 0;

    virtual QCoro::Task<HostResult<QString>> get_app_version() = 0;
    virtual QCoro::Task<HostResult<>> hide_window() = 0;
    // Opens http, https, mailto and tel addresses with the system's default handler.
    virtual QCoro::Task<HostResult<>> open_url(QString url) = 0;

    // An update newer than the running version, or an empty optional.
    virtual QCoro::Task<HostResult<std::optional<UpdateInfo>>> check_for_update() = 0;
    virtual QCoro::Task<HostResult<>>
    download_and_install_update(QString rid,
                                std::function<void(const UpdateProgressEvent&)> onProgress) = 0;
    // Ends the program and starts it again; answers only when that fails.
    virtual QCoro::Task<HostResult<>> restart_app() = 0;
};
