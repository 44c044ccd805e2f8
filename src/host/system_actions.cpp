/*
 * Starts programs either detached, reporting only whether they started, or within a time limit,
 * collecting exit code and output.
 */
#include "host/system_actions.h"

#include <QProcess>

bool startDetachedProcess(const QString& program, const QStringList& arguments,
                          const QString& workingFolder, QString* error) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    const bool started = process.startDetached();
    if (!started && error)
        *error = process.errorString();
    return started;
}

std::optional<WhereOutcome> runWithin(const CommandLine& command, std::chrono::milliseconds limit,
                                      const std::function<void(QProcess&)>& prepare) {
    QProcess process;
    if (prepare)
        prepare(process);
    // Set after `prepare`, so the program reads end-of-file from its input whatever `prepare` did.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(command.program, command.arguments);
    // Also false when the program could not start; kill then has nothing to do. For one that is
    // still running, the second wait collects it before the QProcess is destroyed.
    if (!process.waitForFinished(int(limit.count()))) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    // A non-zero exit code is still an outcome, left for the caller to judge.
    return WhereOutcome{process.exitCode(), process.readAllStandardOutput()};
}
