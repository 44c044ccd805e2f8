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
