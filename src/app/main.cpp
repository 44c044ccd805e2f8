#include "app/build_flavour.h"
#include "app/dashboard.h"
#include "build_config.h"
#include "host/desktop_host_services.h"
#include "host/logging.h"
#include "host/main_window.h"
#include "host/quit_on_signal.h"
#include "host/session_store.h"
#include "host/single_instance.h"
#include "host/single_instance_rules.h"
#include "host/system_actions.h"
#include "host/tray_actions.h"
#include "host/tray_icon.h"
#include "host/update_leftovers.h"
#include "host/update_manifest.h"
#include "host/updater.h"
#include "host/window_placement.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <chrono>

Q_IMPORT_QML_PLUGIN(Ondrake_DashboardPlugin)

using namespace Qt::StringLiterals;

namespace {

UpdaterSettings updaterSettings() {
#ifdef Q_OS_WIN
    const bool windows = true;
#else
    const bool windows = false;
#endif
    const QString kind = QString::fromLatin1(BuildConfig::installerKind);
    return {.manifestUrl = BuildFlavour::endpoints().apiUrl + u"/api/link/updates/latest.json"_s,
            .publicKey = BuildFlavour::updatePublicKey(),
            .currentVersion = BuildFlavour::programVersion(),
            .platformKeys = updatePlatformKeys(windows, QSysInfo::buildCpuArchitecture(), kind),
            .installerKind = kind,
            .windows = windows,
            .requireHttps = BuildFlavour::updatesRequireHttps(),
            .programPath = QCoreApplication::applicationFilePath(),
            .installerFolder = QDir::tempPath()};
}

// Says why the program does not start, in a window of its own: there is no other yet. Where no
// window can be seen (the offscreen platform of tests), the log line is all.
void tellGuardUnavailable(const QString& reason) {
    const QString text = guardUnavailableText(reason);
    qCCritical(lcHost).noquote() << text;
    const QString platform = QGuiApplication::platformName();
    if (platform != u"offscreen"_s && platform != u"minimal"_s)
        QMessageBox::critical(nullptr, u"Ondrake Zude"_s, text);
}

} // namespace

int main(int argc, char* argv[]) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication app(argc, argv);
    // The application identifier names the per-user data folder (no organization folder above it).
    const QString applicationId = BuildFlavour::applicationId();
    QApplication::setApplicationName(applicationId);
    QApplication::setApplicationVersion(BuildFlavour::programVersion());
    qCInfo(lcHost).noquote() << "Ondrake Zude" << BuildFlavour::programVersion();
    // The window system matches the window to the installed desktop entry (com.zude.link.desktop).
    QApplication::setDesktopFileName(applicationId);
    QApplication::setQuitOnLastWindowClosed(false);
    const QIcon icon(u":/qt/qml/Ondrake/Dashboard/logo.png"_s);
    QApplication::setWindowIcon(icon);
    QQuickStyle::setStyle(u"Basic"_s);

    // One copy per user: a second start brings the first one's window forward and ends here,
    // before it has a window or reads the session. Without a guard it can trust, no start runs.
    SingleInstance instance(SingleInstance::nameFor(applicationId));
    const auto claimed = instance.claim();
    if (!claimed) {
        tellGuardUnavailable(claimed.error());
        return 1;
    }
    if (!*claimed)
        return 0;
    // Every end the program itself chooses, and a logout or kill, go the same way.
    const auto quit = [] { QApplication::exit(0); };
    QuitOnSignal quitOnSignal(quit);

    // Host services first, then the window (closing it only hides or minimizes it), then the
    // dashboard.
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // What the program remembers besides the session (the relay's OBS source, the window's
    // place), beside it in the per-user data folder.
    const QString settingsFile = dataFolder + u"/settings.ini"_s;
    SessionStore store(dataFolder);
    SystemActions systemActions;
    QQmlEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    MainWindow window(&engine);
    QWindowControl windowControl(&window);
    const UpdaterSettings updates = updaterSettings();
    Updater updater(updates);
    DesktopHostServices host(store, systemActions, windowControl, updater);

    Dashboard dashboard(host, BuildFlavour::endpoints(), {}, systemNow, settingsFile);
    // What earlier updates left goes; a package install that failed after the program had ended
    // is told now.
    for (const QString& failure : removeUpdateLeftovers(updates.installerFolder)) {
        qCWarning(lcHost).noquote() << failure;
        dashboard.log().add(failure, ActivityLog::Kind::Error);
    }
    window.setInitialProperties({{u"controller"_s, QVariant::fromValue(&dashboard.controller())}});
    window.setSource(QUrl(u"qrc:/qt/qml/Ondrake/Dashboard/Main.qml"_s));
    if (window.status() == QQuickView::Error)
        return 1;
    // For measuring start-up: the moment the window first shows the dashboard, also on the
    // monotonic clock, so that whoever started the program can tell the time since exec.
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&sinceStart] {
            const auto monotonic = std::chrono::steady_clock::now().time_since_epoch();
            qCInfo(lcHost).nospace()
                << "First frame shown after " << sinceStart.elapsed()
                << " ms (monotonic_ns=" << std::chrono::nanoseconds(monotonic).count() << ")";
        },
        Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    const WindowPlacement placement(settingsFile);
    placement.restore(window);
    // Also before an update's restart, which ends the program the same way.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window,
                     [&placement, &window] { placement.save(window); });
    window.show();
    window.requestActivate();
    dashboard.start(Dashboard::UpdateCheck::Later);
    // The update check waits for the first frame, or two seconds when a window that starts
    // minimized draws none.
    QTimer updateCheckSoon;
    updateCheckSoon.setSingleShot(true);
    QObject::connect(&updateCheckSoon, &QTimer::timeout, &window,
                     [&dashboard] { dashboard.checkForUpdates(); });
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &updateCheckSoon,
        [&updateCheckSoon] {
            if (updateCheckSoon.isActive())
                updateCheckSoon.start(0);
        },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    updateCheckSoon.start(2000);

    const bool trayShown = QSystemTrayIcon::isSystemTrayAvailable();
    TrayActions trayActions(windowControl, trayShown, quit);
    dashboard.controller().setTrayShown(trayShown);
    QObject::connect(&dashboard.controller(), &DashboardController::quitRequested, &app, quit);
    TrayIcon tray(trayActions, icon);
    trayActions.setMessages(&tray);
    QObject::connect(&dashboard.supervisor(), &ObsSupervisor::obsLostWhileLive, &window,
                     [&trayActions] { trayActions.onObsLostWhileLive(); });
    // The screens follow the program's state, and the live line's timer moves, only while the
    // window can be seen.
    QObject::connect(&window, &MainWindow::seenChanged, &dashboard.controller(),
                     &DashboardController::setWindowVisible);
    dashboard.controller().setWindowVisible(window.seen());
    QObject::connect(&window, &MainWindow::closeRequested, &window,
                     [&trayActions] { trayActions.onCloseRequest(); });
    QObject::connect(&instance, &SingleInstance::showRequested, &window,
                     [&trayActions] { trayActions.onAnotherStart(); });

    const int exitCode = app.exec();
    // The screens go before the dashboard they show.
    window.setSource({});
    return exitCode;
}
