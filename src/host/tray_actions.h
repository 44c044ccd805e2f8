#pragma once

#include "host/tray_messages.h"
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

// What the tray menu, tray clicks, tray messages, closing the window and a second start do to the
// window "main" and the program.
class TrayActions {
public:
    // `trayShown`: whether the tray icon is there to bring a hidden window back.
    TrayActions(WindowControl& window, bool trayShown, std::function<void()> quit);

    // "show" shows and focuses the window, "quit" ends the program, other ids do nothing.
    void onMenu(QStringView id);
    // Only a left click whose button has come up acts: it toggles the window.
    void onPointer(const TrayPointerEvent& event);
    // Closing hides the window; without a tray it minimizes it, as a hidden window could not be
    // brought back.
    void onCloseRequest();
    // Another start of the program: the window comes forward, also out of the minimized state.
    void onAnotherStart();

    // Where tray messages go; none while there is no tray icon.
    void setMessages(TrayMessages* messages) { m_messages = messages; }
    // OBS went away while the streamer was live: a tray message says so. The window is left
    // alone, as raising it mid-stream would take the focus from the game.
    void onObsLostWhileLive();
    // A click on a tray message opens the window, like "Open Dashboard".
    void onMessageClicked();

private:
    WindowControl& m_window;
    bool m_trayShown;
    std::function<void()> m_quit;
    TrayMessages* m_messages = nullptr;
};
