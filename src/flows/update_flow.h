#pragma once

#include "common/timings.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>

class ActivityLog;
class HostServices;
class UpdateStatus;

// The dashboard's side of self-updating: the silent check at start, the check the user asks for,
// and installing with the download's progress. The host finds, downloads, verifies and starts
// the update; this flow keeps the update status and writes the log. It is the one writer of the
// update status.
class UpdateFlow : public QObject {
    Q_OBJECT
public:
    UpdateFlow(UpdateStatus& status, HostServices& host, ActivityLog& log, Timings timings,
               QObject* parent = nullptr);

    // Logs only when the user asked for the check.
    QCoro::Task<> checkForUpdates(bool userInitiated);
    QCoro::Task<> installUpdate();

    // The download's progress in whole percent, halves rounding up.
    static int percent(qint64 received, qint64 total);

private:
    UpdateStatus& m_status;
    HostServices& m_host;
    ActivityLog& m_log;
    Timings m_timings;
};
