#pragma once

#include <QObject>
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
