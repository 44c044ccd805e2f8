#pragma once

#include <coroutine>
#include <optional>
#include <utility>

// A one-shot result that one coroutine awaits (`co_await completion.wait()`) and other code
// supplies later. It lives in the awaiting coroutine's frame; whoever completes it must drop its
// pointer first, because the awaiting coroutine resumes inside complete() and may end there.
template <typename T> class Completion {
public:
    Completion() = default;
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;

    void complete(T value) {
        m_value = std::move(value);
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }

    struct Awaiter {
        Completion* completion;
        bool await_ready() const noexcept { return completion->m_value.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept {
            completion->m_waiter = waiter;
        }
        T await_resume() { return std::move(*completion->m_value); }
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    std::optional<T> m_value;
    std::coroutine_handle<> m_waiter;
};
