#pragma once

#include "host/host_result.h"

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <optional>

// The decisions behind launching OBS and shutting down, as plain functions over injected facts so
// that every platform's rules can be tested anywhere.

using PathExists = std::function<bool(const QString& path)>;

// What the "where" command did: nullopt when it could not be run.
struct WhereOutcome {
    int exitCode = 0;
    QByteArray standardOutput;
};
using RunWhere = std::function<std::optional<WhereOutcome>()>;

inline const QString launchObsFailure = QStringLiteral("Could not find or launch OBS Studio");

// Windows: a program of the system's own folder by its full path, "SYSTEMROOT\System32\NAME". A
// bare name would be searched for first in the program's own folder and the current one.
// `systemRoot` is %SystemRoot%; one that is not a drive's absolute path gives way to C:\Windows.
QString windowsSystemProgram(const QString& systemRoot, const QString& name);
// The same with %SystemRoot% from this process's environment.
QString windowsSystemProgram(const QString& name);

// Windows: the two fixed install paths, else the existing paths printed by `where obs64.exe`,
// else the bare program name. `runWhere` is called only when no fixed path exists.
QStringList windowsObsCandidates(const PathExists& exists, const RunWhere& runWhere);

// Linux: the usual install locations, else `obs` found on PATH, else the bare name.
QStringList unixObsCandidates(const PathExists& exists, const QString& foundOnPath);

// The folder a candidate is started in: its parent, empty for a bare name. Both separators count.
QString launchFolder(const QString& program);

// Starts the candidates in order until one starts; `start` gets the program and its folder.
using StartProcess = std::function<bool(const QString& program, const QString& workingFolder)>;
HostResult<> launchFirst(const QStringList& candidates, const StartProcess& start);

struct CommandLine {
    QString program;
    QStringList arguments;
    bool operator==(const CommandLine&) const = default;
};

// `systemRoot` as for windowsSystemProgram.
CommandLine windowsShutdownCommand(const QString& systemRoot);
CommandLine unixShutdownCommand();
