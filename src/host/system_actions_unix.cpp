/*
 * Launches OBS from a list of candidate paths and starts the power-off command, both detached.
 */
#include "host/system_actions.h"

#include "host/launch_candidates.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

HostResult<> SystemActions::launchObs() {
    const auto exists = [](const QString& path) { return QFileInfo::exists(path); };
    // findExecutable searches PATH and gives an empty string when there is no "obs" there.
    const QStringList candidates =
        unixObsCandidates(exists, QStandardPaths::findExecutable(QStringLiteral("obs")));
    return launchFirst(candidates, [](const QString& program, const QString& folder) {
        return startDetachedProcess(program, {}, folder);
    });
}

HostResult<> SystemActions::shutdownPc() {
    const CommandLine command = unixShutdownCommand();
    QString error;
    if (!startDetachedProcess(command.program, command.arguments, {}, &error))
        return std::unexpected(error);
    // Success means that the command started, not that the machine is going down.
    return {};
}
