/*
 * Launches OBS from candidates found by path checks or a "where" search, and starts the power-off
 * command, both detached. The search is handed over as a callable, so its wait of up to five
 * seconds on the event thread is paid only if windowsObsCandidates calls it.
 */
#include "host/system_actions.h"

#include "host/launch_candidates.h"

#include <QFileInfo>
#include <QProcess>

#include <windows.h>

namespace {
// "where" runs on the event thread: the window stands still while it searches.
constexpr std::chrono::seconds whereLimit{5};
} // namespace

HostResult<> SystemActions::launchObs() {
    const auto exists = [](const QString& path) { return QFileInfo::exists(path); };
    const auto runWhere = [] {
        const CommandLine where{windowsSystemProgram(QStringLiteral("where.exe")),
                                {QStringLiteral("obs64.exe")}};
        // No console window may flash up for the search.
        return runWithin(where, whereLimit, [](QProcess& process) {
            // The flag is added with |= because Qt has already put flags of its own there, which
            // the start needs.
            process.setCreateProcessArgumentsModifier(
                [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
        });
    };
    return launchFirst(windowsObsCandidates(exists, runWhere),
                       [](const QString& program, const QString& folder) {
                           return startDetachedProcess(program, {}, folder);
                       });
}

HostResult<> SystemActions::shutdownPc() {
    const CommandLine command = windowsShutdownCommand(qEnvironmentVariable("SystemRoot"));
    QString error;
    if (!startDetachedProcess(command.program, command.arguments, {}, &error))
        return std::unexpected(error);
    return {};
}
