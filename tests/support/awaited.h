#pragma once

#include <QCoro/QCoroTask>
#include <QTimer>
#include <QtGlobal>
#include <chrono>
#include <source_location>

// Awaits a task in a nested event loop, as QCoro::waitFor does, but a step that never ends fails
// the test program after `limit` with the place it waited at, instead of hanging until CTest's
// limit without a word.
template <typename T>
T awaited(QCoro::Task<T>&& task, std::chrono::milliseconds limit = std::chrono::seconds(60),
          std::source_location where = std::source_location::current()) {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [where, limit] {
        qFatal("%s:%u: the awaited step did not end within %lld ms", where.file_name(),
               unsigned(where.line()), qlonglong(limit.count()));
    });
    watchdog.start(limit);
    return QCoro::waitFor(std::move(task));
}
