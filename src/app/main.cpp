#include "app/dashboard.h"
#include "build_config.h"
#include "dashboard/hide_shortcut.h"
#include "host/desktop_host_services.h"
#include "host/main_window.h"
#include "host/session_store.h"
#include "host/system_actions.h"
#include "host/tray_actions.h"
#include "host/tray_icon.h"

#include <QApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Ondrake_DashboardPlugin)

using namespace Qt::StringLiterals;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The application identifier names the per-user data folder (no organization folder above it).
    QApplication::setApplicationName(QString::fromLatin1(BuildConfig::applicationId));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildConfig::version));
    QApplication::setQuitOnLastWindowClosed(false);
    const QIcon icon(u":/qt/qml/Ondrake/Dashboard/logo.png"_s);
    QApplication::setWindowIcon(icon);
    QQuickStyle::setStyle(u"Basic"_s);

    // Host services first, then the window (closing it only hides it), then the dashboard.
    SessionStore store(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    SystemActions systemActions;
    QQmlEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    MainWindow window(&engine);
    QWindowControl windowControl(&window);
    DesktopHostServices host(store, systemActions, windowControl);

    Dashboard dashboard(host);
    HideShortcut shortcut([&dashboard] { dashboard.controller().hideWindow(); });
    window.installEventFilter(&shortcut);
    window.setInitialProperties({{u"controller"_s, QVariant::fromValue(&dashboard.controller())}});
    window.setSource(QUrl(u"qrc:/qt/qml/Ondrake/Dashboard/Main.qml"_s));
    if (window.status() == QQuickView::Error)
        return 1;
    window.show();
    window.requestActivate();
    dashboard.start();

    TrayActions trayActions(windowControl, [] { QApplication::exit(0); });
    TrayIcon tray(trayActions, icon);

    return app.exec();
}
