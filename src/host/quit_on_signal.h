#pragma once

#include <QObject>
#include <QtGlobal>
#include <functional>
#include <memory>

// Ends the program through the normal quit path (as the tray's quit entry does) when the system
// ends it: SIGTERM, SIGINT or SIGHUP on Unix (logout, kill, Ctrl+C in a terminal), the end of the
// session on Windows. One per process: signal handlers are process-wide.
class QuitOnSignal {
public:
    explicit QuitOnSignal(std::function<void()> quit);
    ~QuitOnSignal();
    QuitOnSignal(const QuitOnSignal&) = delete;
    QuitOnSignal& operator=(const QuitOnSignal&) = delete;

private:
    std::unique_ptr<QObject> m_watch; // what hears the system's request on the event loop
};

// Windows: whether a window message ends the session now: WM_ENDSESSION (0x16) with wParam TRUE.
// WM_QUERYENDSESSION (0x11) only asks, and another program may still cancel the end; WM_ENDSESSION
// with FALSE says it was cancelled.
constexpr bool windowsSessionEnds(unsigned message, quintptr wParam) {
    return message == 0x0016 && wParam != 0;
}
