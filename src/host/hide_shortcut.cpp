/*
 * Turns a matching key press on the watched object into one call of the close callback. matches()
 * decides from the event and a platform flag alone; eventFilter() passes it the flag of the
 * platform built for.
 */
#include "host/hide_shortcut.h"

#include <QKeyEvent>

namespace {

#ifdef Q_OS_WIN
constexpr bool onWindows = true;
#else
constexpr bool onWindows = false;
#endif

// Caps Lock turns the key value into "W"; Qt reports it only in the native modifiers.
bool capsLockOn(const QKeyEvent& event, bool windows) {
    constexpr quint32 windowsCapsLock = 0x100; // Qt's Windows key mapper
    constexpr quint32 x11LockMask = 0x2;
    return event.nativeModifiers() & (windows ? windowsCapsLock : x11LockMask);
}

} // namespace

HideShortcut::HideShortcut(std::function<void()> close, QObject* parent)
    : QObject(parent), m_close(std::move(close)) {}

bool HideShortcut::matches(const QKeyEvent& event, bool windows) {
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    return event.key() == Qt::Key_W && (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) &&
           !(modifiers & Qt::ShiftModifier) && !capsLockOn(event, windows);
}

bool HideShortcut::eventFilter(QObject* watched, QEvent* event) {
    // Qt sends ShortcutOverride ahead of KeyPress. Accepting it claims the key, so that it arrives
    // as an ordinary press; only that press closes, so the pair does not close twice.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (matches(*key, onWindows)) {
            if (event->type() == QEvent::KeyPress)
                m_close();
            event->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
