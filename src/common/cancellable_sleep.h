#pragma once

#include <QCoro/QCoroTask>
#include <chrono>

class CancelToken;

// Sleeps for `duration`, or until `cancel` is cancelled (at once when it already is): a stopped
// operation must not stay suspended on a timer nobody will run. A null token never cancels.
QCoro::Task<> sleepUnlessCancelled(std::chrono::milliseconds duration, CancelToken* cancel);
