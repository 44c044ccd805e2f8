/*
 * Suspends on a Completion that the timer or the token's signal fulfils, whichever comes first.
 */
#include "common/cancellable_sleep.h"

#include "common/cancel_token.h"
#include "common/completion.h"

#include <QTimer>

QCoro::Task<> sleepUnlessCancelled(std::chrono::milliseconds duration, CancelToken* cancel) {
    if (cancel && cancel->isCancelled())
        co_return;
    Completion<bool> woken;
    // Declared after `woken` and so destroyed before it, which drops both callbacks while their
    // target still exists.
    QObject scope;
    QTimer::singleShot(duration, &scope, [&woken] { woken.complete(true); });
    if (cancel)
        QObject::connect(cancel, &CancelToken::cancelled, &scope,
                         [&woken] { woken.complete(false); });
    co_await woken.wait();
}
