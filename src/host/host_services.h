#pragma once

#include "host/host_result.h"
#include "host/session.h"
#include "host/update_types.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

// Every operation the dashboard calls on the host. Each answers asynchronously; a failure is a
// bare text. The real implementation is DesktopHostServices; tests pass a fake.
class HostServices {
public:
    virtual ~HostServices() = default;

    virtual QCoro::Task<HostResult<>> saveSession(Session session) = 0;
    // No stored session answers an empty optional.
    virtual QCoro::Task<HostResult<std::optional<Session>>> loadSession() = 0;
    virtual QCoro::Task<HostResult<>> clearSession() = 0;
    virtual QCoro::Task<HostResult<>> launchObs() = 0;
    virtual QCoro::Task<HostResult<>> shutdownPc() = 0;

    virtual QCoro::Task<HostResult<QString>> appVersion() = 0;
    virtual QCoro::Task<HostResult<>> hideWindow() = 0;
    // Opens http, https, mailto and tel addresses with the system's default handler.
    virtual QCoro::Task<HostResult<>> openUrl(QString url) = 0;

    // An update newer than the running version, or an empty optional.
    virtual QCoro::Task<HostResult<std::optional<UpdateInfo>>> checkForUpdate() = 0;
    virtual QCoro::Task<HostResult<UpdateInstall>>
    downloadAndInstallUpdate(QString rid,
                             std::function<void(const UpdateProgressEvent&)> onProgress) = 0;
    // Ends the program and starts it again; answers only when that fails.
    virtual QCoro::Task<HostResult<>> restartApp() = 0;
};
