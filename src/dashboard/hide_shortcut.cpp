/*
 * Watches the key events of the objects it is installed on and calls the given function when W is
 * pressed with Ctrl or Meta. Such a press is taken in two steps, first Qt's shortcut query and
 * then the key press itself, and neither reaches the watched object.
 */
#include "dashboard/hide_shortcut.h"

#include <QKeyEvent>

namespace {

// Caps Lock turns the key value into "W"; Qt reports it only in the native modifiers.
bool capsLockOn(const QKeyEvent& event) {
#ifdef Q_OS_WIN
    constexpr quint32 capsLock = 0x100;
#else
    constexpr quint32 capsLock = 0x2; // X11 LockMask
#endif
    return event.nativeModifiers() & capsLock;
}

} // namespace

HideShortcut::HideShortcut(std::function<void()> hide, QObject* parent)
    : QObject(parent), m_hide(std::move(hide)) {}

bool HideShortcut::matches(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // Qt gives Key_W for small and capital letters alike, so Shift and Caps Lock have to be ruled
    // out separately.
    return event.key() == Qt::Key_W && (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) &&
           !(modifiers & Qt::ShiftModifier) && !capsLockOn(event);
}

bool HideShortcut::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (matches(*key)) {
            // Qt sends ShortcutOverride ahead of the KeyPress for the same stroke. Acting on both
            // would hide twice, so the first is only claimed.
            if (event->type() == QEvent::KeyPress)
                m_hide();
            // Accepting the ShortcutOverride makes Qt deliver the stroke as an ordinary KeyPress
            // instead of triggering a shortcut bound to the same keys.
            event->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
