#include "host/system_actions.h"

#include "host/launch_candidates.h"

#include <QFileInfo>
#include <QProcess>

#include <windows.h>

HostResult<> SystemActions::launchObs() {
    const auto exists = [](const QString& path) { return QFileInfo::exists(path); };
    const auto runWhere = []() -> std::optional<WhereOutcome> {
        QProcess where;
        // No console window may flash up for the search.
        where.setCreateProcessArgumentsModifier(
            [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
        where.start(QStringLiteral("where"), {QStringLiteral("obs64.exe")});
        if (!where.waitForFinished(-1) || where.exitStatus() != QProcess::NormalExit)
            return std::nullopt;
        return WhereOutcome{where.exitCode(), where.readAllStandardOutput()};
    };
    return launchFirst(windowsObsCandidates(exists, runWhere),
                       [](const QString& program, const QString& folder) {
                           return startDetachedProcess(program, {}, folder);
                       });
}

HostResult<> SystemActions::shutdownPc() {
    const CommandLine command = windowsShutdownCommand();
    QString error;
    if (!startDetachedProcess(command.program, command.arguments, {}, &error))
        return std::unexpected(error);
    return {};
}
