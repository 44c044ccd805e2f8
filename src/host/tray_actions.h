#pragma once

#include "host/window_control.h"

#include <QStringView>
#include <functional>

// A pointer event on the tray icon, as the system reports it.
struct TrayPointerEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    enum class Button { Left, Right, Middle, None };
    enum class State { Down, Up };
    Kind kind = Kind::Click;
    Button button = Button::Left;
    State state = State::Up;
};

// What the tray menu and tray clicks do to the window "main" and the program.
class TrayActions {
public:
    TrayActions(WindowControl& window, std::function<void()> quit);

    // "show" shows and focuses the window, "quit" ends the program, other ids do nothing.
    void onMenu(QStringView id);
    // Only a left click whose button has come up acts: it toggles the window.
    void onPointer(const TrayPointerEvent& event);

private:
    WindowControl& m_window;
    std::function<void()> m_quit;
};
