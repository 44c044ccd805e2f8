#pragma once

#include "flows/activity_log.h"

#include <QStringList>

// The activity log as tests compare it, oldest line first: "type: text" per line.
inline QStringList logLines(const ActivityLog& log) {
    QStringList lines;
    for (const LogEntry& entry : log.entries())
        lines << entry.type + QStringLiteral(": ") + entry.text;
    return lines;
}

// Only the lines' texts.
inline QStringList logTexts(const ActivityLog& log) {
    QStringList texts;
    for (const LogEntry& entry : log.entries())
        texts << entry.text;
    return texts;
}
