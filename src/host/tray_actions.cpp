/*
 * Translates tray, close and second-start events into calls on the window, holding no window state
 * of its own: a click asks isVisible each time.
 */
#include "host/tray_actions.h"

TrayActions::TrayActions(WindowControl& window, bool trayShown, std::function<void()> quit)
    : m_window(window), m_trayShown(trayShown), m_quit(std::move(quit)) {}

void TrayActions::onMenu(QStringView id) {
    if (id == u"quit") {
        m_quit();
    } else if (id == u"show") {
        m_window.show();
        m_window.focus();
    }
}

void TrayActions::onPointer(const TrayPointerEvent& event) {
    using E = TrayPointerEvent;
    // A double click has its own kind and is dropped here, so it does not toggle the window.
    if (event.kind != E::Kind::Click || event.button != E::Button::Left ||
        event.state != E::State::Up)
        return;
    if (m_window.isVisible()) {
        m_window.hide();
    } else {
        m_window.show();
        m_window.focus();
    }
}

void TrayActions::onCloseRequest() {
    if (m_trayShown)
        m_window.hide();
    else
        m_window.minimize();
}

void TrayActions::onAnotherStart() {
    m_window.show();
    m_window.restore();
    m_window.focus();
}

// Without a message target the notice is dropped.
void TrayActions::onObsLostWhileLive() {
    if (m_messages)
        m_messages->showMessage(obsLostWhileLiveMessage);
}

void TrayActions::onMessageClicked() {
    // Goes through the menu's path and not the click's, so a visible window is focused, never
    // hidden.
    onMenu(u"show");
}
