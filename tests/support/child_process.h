#pragma once

#include <QProcess>
#include <memory>

// Ends a child process the fixture started: politely, then for sure, and forgets it.
inline void stopProcess(std::unique_ptr<QProcess>& process) {
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
    process.reset();
}
