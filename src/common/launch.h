#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <type_traits>

namespace launch_detail {

// The frame of this coroutine owns the task until it ends. (QCoro::connect would keep only a
// reference to a task object that is gone by then.)
template <typename T, typename Then>
QCoro::Task<> run(QCoro::Task<T> task, QPointer<QObject> owner, Then then) {
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        if (owner)
            then();
    } else {
        T value = co_await std::move(task);
        if (owner)
            then(std::move(value));
    }
}

} // namespace launch_detail

// Starts a coroutine that nobody awaits; it runs to its end on the event loop. `then` receives its
// result afterwards, but only while `owner` exists.
template <typename T, typename Then> void launch(QObject* owner, QCoro::Task<T>&& task, Then then) {
    // A started coroutine goes on when its task object is dropped.
    [[maybe_unused]] QCoro::Task<> running =
        launch_detail::run(std::move(task), QPointer<QObject>(owner), std::move(then));
}

// Starts a coroutine that nobody awaits and whose result nobody needs.
template <typename T> void launch(QObject* owner, QCoro::Task<T>&& task) {
    launch(owner, std::move(task), [](auto&&...) {});
}
