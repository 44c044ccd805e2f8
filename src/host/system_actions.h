#pragma once

#include "host/host_result.h"

// The two operations that need the operating system rather than OBS. Both start a program and
// return as soon as it has started, without waiting for it.
class SystemActions {
public:
    // Fails with exactly "Could not find or launch OBS Studio".
    HostResult<> launchObs();
    // Fails with the system's message when the power-off command cannot be started.
    HostResult<> shutdownPc();
};

// Starts a detached process; on failure fills `error` with the system's message.
bool startDetachedProcess(const QString& program, const QStringList& arguments,
                          const QString& workingFolder, QString* error = nullptr);
