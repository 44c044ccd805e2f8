#include "host/quit_on_signal.h"

#include "host/logging.h"

#include <QSocketNotifier>

#include <array>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::array quitSignals{SIGTERM, SIGINT, SIGHUP};
std::array<struct sigaction, quitSignals.size()> previousActions{};
// A handler may do next to nothing: it writes the signal's number into a socket pair, and the
// event loop reads it from the other end (the self-pipe pattern).
int signalWriteEnd = -1;
int signalReadEnd = -1;

void onSignal(int number) {
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(signalWriteEnd, &byte, 1);
}

} // namespace

QuitOnSignal::QuitOnSignal(std::function<void()> quit) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        qCWarning(lcHost) << "No socket pair for signals; SIGTERM will end the program abruptly";
        return;
    }
    signalWriteEnd = ends[0];
    signalReadEnd = ends[1];
    // A full pair must not block the handler; the first byte already asks to quit.
    ::fcntl(signalWriteEnd, F_SETFL, ::fcntl(signalWriteEnd, F_GETFL) | O_NONBLOCK);

    auto* notifier = new QSocketNotifier(signalReadEnd, QSocketNotifier::Read);
    m_watch.reset(notifier);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [quit = std::move(quit)] {
        char byte = 0;
        if (::read(signalReadEnd, &byte, 1) != 1)
            return;
        qCInfo(lcHost) << "Quitting on signal" << int(byte);
        quit();
    });

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < quitSignals.size(); ++i)
        ::sigaction(quitSignals[i], &action, &previousActions[i]);
}

QuitOnSignal::~QuitOnSignal() {
    if (!m_watch)
        return;
    for (size_t i = 0; i < quitSignals.size(); ++i)
        ::sigaction(quitSignals[i], &previousActions[i], nullptr);
    m_watch.reset();
    ::close(signalWriteEnd);
    ::close(signalReadEnd);
    signalWriteEnd = signalReadEnd = -1;
}
