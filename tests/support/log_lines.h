#pragma once

#include "flows/activity_log.h"

#include <QMetaEnum>
#include <QStringList>

// The activity log as tests compare it, oldest line first: "kind: text" per line, the kind in
// lower case ("success: Connected to OBS Studio").
inline QStringList logLines(const ActivityLog& log) {
    const QMetaEnum kinds = QMetaEnum::fromType<ActivityLog::Kind>();
    QStringList lines;
    for (const ActivityLog::Entry& entry : log.entries())
        lines << QString::fromLatin1(kinds.valueToKey(int(entry.kind))).toLower() +
                     QStringLiteral(": ") + entry.text;
    return lines;
}

// Only the lines' texts.
inline QStringList logTexts(const ActivityLog& log) {
    QStringList texts;
    for (const ActivityLog::Entry& entry : log.entries())
        texts << entry.text;
    return texts;
}
