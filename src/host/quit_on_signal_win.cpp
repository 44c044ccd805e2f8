#include "host/quit_on_signal.h"

#include "host/logging.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <windows.h>

namespace {

// Hears the end of the session among the window messages. The query before it
// (WM_QUERYENDSESSION, Qt's commitDataRequest) is not acted on: another program may still cancel
// the end, and the program would then be gone from a session that goes on.
class SessionEndFilter final : public QObject, public QAbstractNativeEventFilter {
public:
    explicit SessionEndFilter(std::function<void()> quit) : m_quit(std::move(quit)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~SessionEndFilter() override {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        // Every top-level window gets the message; one quit is enough.
        if (!m_quitting && windowsSessionEnds(msg->message, quintptr(msg->wParam))) {
            m_quitting = true;
            qCInfo(lcHost) << "Quitting at the end of the session";
            m_quit();
        }
        return false; // Qt goes on with its own handling of the message
    }

private:
    std::function<void()> m_quit;
    bool m_quitting = false;
};

} // namespace

// Leaves through the normal quit path. Windows may end the process at any moment once every
// program has handled WM_ENDSESSION, so the quit starts while the message is handled.
QuitOnSignal::QuitOnSignal(std::function<void()> quit)
    : m_watch(std::make_unique<SessionEndFilter>(std::move(quit))) {}

QuitOnSignal::~QuitOnSignal() = default;
