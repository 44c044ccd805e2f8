#include "host/quit_on_signal.h"

#include "host/logging.h"

#include <QGuiApplication>
#include <QSessionManager>

// Windows asks every program before the session ends (WM_QUERYENDSESSION), which Qt passes on as
// commitDataRequest. Leave then through the normal quit path: by WM_ENDSESSION the process may be
// ended at any moment.
QuitOnSignal::QuitOnSignal(std::function<void()> quit) : m_watch(std::make_unique<QObject>()) {
    QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, m_watch.get(),
                     [quit = std::move(quit)](QSessionManager&) {
                         qCInfo(lcHost) << "Quitting at the end of the session";
                         quit();
                     });
}

QuitOnSignal::~QuitOnSignal() = default;
