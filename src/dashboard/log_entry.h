#pragma once

#include <QString>

// One line of the activity log; the type ("info", "success", "error", "incoming") picks its colour.
struct LogEntry {
    QString text;
    QString type = QStringLiteral("info");
    bool operator==(const LogEntry&) const = default;
};
