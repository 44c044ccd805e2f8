/*
 * Declares the desktop form of the host interface, built from four helpers plus two replaceable
 * functions for opening addresses and quitting. Passing other functions lets a caller run these
 * operations without opening a browser or ending the process.
 */
#pragma once

#include "host/host_services.h"
#include "host/session_store.h"
#include "host/system_actions.h"
#include "host/updater.h"
#include "host/window_control.h"

#include <QUrl>

// The host operations of the running program.
class DesktopHostServices final : public HostServices {
public:
    using UrlOpener = std::function<bool(const QUrl&)>;
    using Quit = std::function<void()>;

    // `openUrl` hands an address to the system (QDesktopServices by default); `quit` ends the
    // program once an update's installer has started (QCoreApplication::exit(0) by default).
    DesktopHostServices(SessionStore& store, SystemActions& actions, WindowControl& window,
                        Updater& updater, UrlOpener openUrl = {}, Quit quit = {});

    QCoro::Task<HostResult<>> saveSession(Session session) override;
    QCoro::Task<HostResult<std::optional<Session>>> loadSession() override;
    QCoro::Task<HostResult<>> clearSession() override;
    QCoro::Task<HostResult<>> launchObs() override;
    QCoro::Task<HostResult<>> shutdownPc() override;
    QCoro::Task<HostResult<QString>> appVersion() override;
    QCoro::Task<HostResult<>> hideWindow() override;
    QCoro::Task<HostResult<>> openUrl(QString url) override;
    QCoro::Task<HostResult<std::optional<UpdateInfo>>> checkForUpdate() override;
    // Success is reported as InstallerStarted, after quitting has been requested, so callers
    // should not restart the program themselves.
    QCoro::Task<HostResult<UpdateInstall>>
    downloadAndInstallUpdate(QString rid,
                             std::function<void(const UpdateProgressEvent&)> onProgress) override;
    QCoro::Task<HostResult<>> restartApp() override;

private:
    // Held by reference and not owned: these four must outlive this object and any operation still
    // waiting on them.
    SessionStore& m_store;
    SystemActions& m_actions;
    WindowControl& m_window;
    Updater& m_updater;
    // Neither function is empty after construction, since the constructor fills in the defaults.
    UrlOpener m_openUrl;
    Quit m_quit;
};
