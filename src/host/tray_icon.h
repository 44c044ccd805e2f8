#pragma once

#include "host/tray_actions.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <memory>

// The tray icon with its two-entry menu and its messages, forwarding menu choices and clicks to
// TrayActions.
class TrayIcon final : public TrayMessages {
public:
    TrayIcon(TrayActions& actions, const QIcon& icon);

    void showMessage(const QString& text) override;

    // Maps the system's activation reason to the pointer event it stands for.
    static std::optional<TrayPointerEvent> pointerEvent(QSystemTrayIcon::ActivationReason reason);

    const QMenu& menu() const { return m_menu; }

private:
    QMenu m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};
