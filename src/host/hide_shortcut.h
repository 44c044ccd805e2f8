#pragma once

#include <QObject>
#include <functional>

class QKeyEvent;

// Ctrl+W or Meta+W (the key value exactly "w": not with Shift or Caps Lock) closes the window the
// way its close button does, in every stage and also while a text field has the focus. Installed as
// an event filter on the window, so it sees key presses before any item does, and consumes them.
class HideShortcut : public QObject {
    Q_OBJECT
public:
    explicit HideShortcut(std::function<void()> close, QObject* parent = nullptr);

    // `windows` tells where the event's native modifiers keep Caps Lock: Windows' bit or X11's.
    static bool matches(const QKeyEvent& event, bool windows);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_close;
};
