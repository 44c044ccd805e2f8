/*
 * Implements the host operations by passing them to the session store, system actions, window and
 * updater it was given. Many finish without suspending and are coroutines only to fit the common
 * interface; the update calls really wait. Failures come back as error values for the caller to
 * show.
 */
#include "host/desktop_host_services.h"

#include "host/url_policy.h"

#include <QCoreApplication>
#include <QDesktopServices>

using namespace Qt::StringLiterals;

DesktopHostServices::DesktopHostServices(SessionStore& store, SystemActions& actions,
                                         WindowControl& window, Updater& updater, UrlOpener openUrl,
                                         Quit quit)
    : m_store(store), m_actions(actions), m_window(window), m_updater(updater),
      m_openUrl(std::move(openUrl)), m_quit(std::move(quit)) {
    // An empty function is replaced here, so later calls need no test; calling an empty
    // std::function would throw.
    if (!m_openUrl)
        m_openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    if (!m_quit)
        m_quit = [] { QCoreApplication::exit(0); };
}

QCoro::Task<HostResult<>> DesktopHostServices::saveSession(Session session) {
    co_return m_store.save(session);
}

QCoro::Task<HostResult<std::optional<Session>>> DesktopHostServices::loadSession() {
    co_return m_store.load();
}

QCoro::Task<HostResult<>> DesktopHostServices::clearSession() {
    co_return m_store.clear();
}

QCoro::Task<HostResult<>> DesktopHostServices::launchObs() {
    co_return m_actions.launchObs();
}

QCoro::Task<HostResult<>> DesktopHostServices::shutdownPc() {
    co_return m_actions.shutdownPc();
}

QCoro::Task<HostResult<QString>> DesktopHostServices::appVersion() {
    co_return QCoreApplication::applicationVersion();
}

QCoro::Task<HostResult<>> DesktopHostServices::hideWindow() {
    m_window.hide();
    co_return HostResult<>{};
}

QCoro::Task<HostResult<>> DesktopHostServices::openUrl(QString address) {
    // An address that openableUrl() refuses never reaches the system, and its error goes back to
    // the caller.
    const auto url = openableUrl(address);
    if (!url)
        co_return std::unexpected(url.error());
    if (!m_openUrl(*url))
        co_return std::unexpected(u"No program could open %1"_s.arg(url->toDisplayString()));
    co_return HostResult<>{};
}

QCoro::Task<HostResult<std::optional<UpdateInfo>>> DesktopHostServices::checkForUpdate() {
    co_return co_await m_updater.check();
}

QCoro::Task<HostResult<UpdateInstall>> DesktopHostServices::downloadAndInstallUpdate(
    QString rid, std::function<void(const UpdateProgressEvent&)> onProgress) {
    const HostResult<> installing = co_await m_updater.downloadAndInstall(rid, onProgress);
    if (!installing)
        co_return std::unexpected(installing.error());
    // The installer takes over and starts the program again.
    m_quit();
    co_return UpdateInstall::InstallerStarted;
}

QCoro::Task<HostResult<>> DesktopHostServices::restartApp() {
    QStringList arguments = QCoreApplication::arguments();
    const QString program = QCoreApplication::applicationFilePath();
    // The first argument is the program's own name, which is passed separately; left in, the new
    // process would get it as an extra argument.
    arguments.removeFirst();
    QString error;
    if (!startDetachedProcess(program, arguments, {}, &error))
        co_return std::unexpected(error);
    // The new process is started first: if that fails, this one keeps running and reports the
    // error.
    QCoreApplication::exit(0);
    co_return HostResult<>{};
}
