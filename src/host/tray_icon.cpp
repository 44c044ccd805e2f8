/*
 * Builds the menu and, where the system has a tray, the icon, and passes their signals on to
 * TrayActions. Without a tray m_icon stays null for the object's lifetime, while the menu still
 * exists. The connections hold a reference to the TrayActions, which must therefore outlive this
 * object.
 */
#include "host/tray_icon.h"

#include "host/logging.h"

using namespace Qt::StringLiterals;

TrayIcon::TrayIcon(TrayActions& actions, const QIcon& icon) {
    QAction* quit = new QAction(u"Quit Ondrake Zude"_s, &m_menu);
    // The object name is the id that onMenu compares, so it must stay "quit" or "show" even if the
    // visible label changes.
    quit->setObjectName(u"quit"_s);
    QAction* show = new QAction(u"Open Dashboard"_s, &m_menu);
    show->setObjectName(u"show"_s);
    m_menu.addAction(show);
    m_menu.addAction(quit);
    for (QAction* action : {show, quit}) {
        QObject::connect(action, &QAction::triggered, action,
                         [&actions, action] { actions.onMenu(action->objectName()); });
    }

    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qCInfo(lcHost) << "No system tray is available; running without a tray icon";
        return;
    }
    m_icon = std::make_unique<QSystemTrayIcon>(icon);
    // The icon does not take ownership of the menu. m_menu is declared before m_icon, so the icon
    // is destroyed first and never points to a dead menu.
    m_icon->setContextMenu(&m_menu);
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, m_icon.get(),
                     [&actions](QSystemTrayIcon::ActivationReason reason) {
                         if (const auto event = pointerEvent(reason))
                             actions.onPointer(*event);
                     });
    QObject::connect(m_icon.get(), &QSystemTrayIcon::messageClicked, m_icon.get(),
                     [&actions] { actions.onMessageClicked(); });
    m_icon->show();
}

void TrayIcon::showMessage(const QString& text) {
    if (m_icon)
        m_icon->showMessage(u"Ondrake Zude"_s, text, QSystemTrayIcon::Warning);
}

// The reasons carry no button state, so each event is given as Up, which onPointer requires.
// Trigger becomes a left click and toggles the window; MiddleClick becomes a middle click, which
// onPointer drops.
std::optional<TrayPointerEvent> TrayIcon::pointerEvent(QSystemTrayIcon::ActivationReason reason) {
    using E = TrayPointerEvent;
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return E{E::Kind::Click, E::Button::Left, E::State::Up};
    case QSystemTrayIcon::DoubleClick:
        return E{E::Kind::DoubleClick, E::Button::Left, E::State::Up};
    case QSystemTrayIcon::MiddleClick:
        return E{E::Kind::Click, E::Button::Middle, E::State::Up};
    case QSystemTrayIcon::Context:
        return E{E::Kind::Click, E::Button::Right, E::State::Up};
    case QSystemTrayIcon::Unknown:
        break;
    }
    return std::nullopt;
}
