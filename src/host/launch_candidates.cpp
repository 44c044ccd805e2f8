/*
 * Builds the program paths and command lines for launching OBS and shutting down. Facts about the
 * system come in as arguments or callbacks, except in the overload that reads the environment.
 * Both candidate functions end with a bare program name if nothing else was found, so their lists
 * are never empty. launchFirst() takes such a list and starts each program in the folder that
 * launchFolder() derives from its path.
 */
#include "host/launch_candidates.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

QString windowsSystemProgram(const QString& systemRoot, const QString& name) {
    // "D:\Windows" passes; an empty text, "Windows", "C:/Windows" and "\\server\share" do not. A
    // ".." part is refused separately, since the pattern would let it through.
    static const QRegularExpression driveRoot(u"^[A-Za-z]:\\\\[^/:*?\"<>|]*$"_s);
    const bool usable =
        driveRoot.match(systemRoot).hasMatch() && !systemRoot.split(u'\\').contains(u".."_s);
    QString root = usable ? systemRoot : u"C:\\Windows"_s;
    // The size check keeps the three characters of a drive root: "D:\" stays as it is, while
    // "D:\Win\" is cut to "D:\Win" and gets its one backslash back below.
    while (root.endsWith(u'\\') && root.size() > 3)
        root.chop(1);
    if (!root.endsWith(u'\\'))
        root += u'\\';
    return root + u"System32\\"_s + name;
}

QString windowsSystemProgram(const QString& name) {
    return windowsSystemProgram(qEnvironmentVariable("SystemRoot"), name);
}

QStringList windowsObsCandidates(const PathExists& exists, const RunWhere& runWhere) {
    QStringList candidates;
    for (const QString& path : {u"C:\\Program Files\\obs-studio\\bin\\64bit\\obs64.exe"_s,
                                u"C:\\Program Files (x86)\\obs-studio\\bin\\64bit\\obs64.exe"_s}) {
        if (exists(path))
            candidates.append(path);
    }
    if (candidates.isEmpty()) {
        // A search that could not run and one that ended with a nonzero code both count as nothing
        // found.
        if (const auto where = runWhere(); where && where->exitCode == 0) {
            // Invalid UTF-8 becomes U+FFFD; "\r\n" ends a line like "\n".
            const QString text = QString::fromUtf8(where->standardOutput);
            for (const QString& line : text.split(u'\n')) {
                const QString path = line.trimmed();
                if (!path.isEmpty() && exists(path))
                    candidates.append(path);
            }
        }
    }
    if (candidates.isEmpty())
        candidates.append(u"obs64.exe"_s);
    return candidates;
}

QStringList unixObsCandidates(const PathExists& exists, const QString& foundOnPath) {
    QStringList candidates;
    for (const QString& path :
         {u"/usr/bin/obs"_s, u"/usr/local/bin/obs"_s, u"/snap/bin/obs-studio"_s,
          u"/var/lib/flatpak/exports/bin/com.obsproject.Studio"_s}) {
        if (exists(path))
            candidates.append(path);
    }
    if (candidates.isEmpty() && !foundOnPath.isEmpty())
        candidates.append(foundOnPath);
    if (candidates.isEmpty())
        candidates.append(u"obs"_s);
    return candidates;
}

QString launchFolder(const QString& program) {
    const qsizetype cut = std::max(program.lastIndexOf(u'/'), program.lastIndexOf(u'\\'));
    if (cut < 0)
        return {};
    if (cut == 0)
        return program.left(1);
    // "C:\obs64.exe" keeps its root "C:\", "/obs" keeps "/".
    const QString parent = program.left(cut);
    return parent.endsWith(u':') ? program.left(cut + 1) : parent;
}

HostResult<> launchFirst(const QStringList& candidates, const StartProcess& start) {
    // An empty list fails with the same text as a list in which no program starts.
    for (const QString& program : candidates) {
        if (start(program, launchFolder(program)))
            return {};
    }
    return std::unexpected(launchObsFailure);
}

CommandLine windowsShutdownCommand(const QString& systemRoot) {
    // "/s" shuts down, and "/t 0" sets the delay before it to zero seconds.
    return {windowsSystemProgram(systemRoot, u"shutdown.exe"_s), {u"/s"_s, u"/t"_s, u"0"_s}};
}

CommandLine unixShutdownCommand() {
    return {u"systemctl"_s, {u"poweroff"_s}};
}
