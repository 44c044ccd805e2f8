#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

// Starts a coroutine that nobody awaits. It runs to its end on the event loop; what it hands on
// when it ends is dropped once `owner` is gone.
template <typename T> void launch(QObject* owner, QCoro::Task<T>&& task) {
    QCoro::connect(std::move(task), owner, [](auto&&...) {});
}
