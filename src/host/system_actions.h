#pragma once

#include "host/host_result.h"
#include "host/launch_candidates.h"

#include <chrono>
#include <functional>
#include <optional>

class QProcess;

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

// Runs a program to its end on the calling thread (the event thread: it waits there), for at most
// `limit`; a program still running then is ended. Nullopt when it could not start, crashed or ran
// too long. `prepare` adjusts the process before the start.
std::optional<WhereOutcome> runWithin(const CommandLine& command, std::chrono::milliseconds limit,
                                      const std::function<void(QProcess&)>& prepare = {});
