#pragma once

#include "host/launch_candidates.h"

#include <QString>

// The kinds of installer an update can hand over to.
enum class InstallerKind {
    Nsis,       // Windows: a setup program
    Msi,        // Windows: a package for the system's installer service
    Deb,        // Linux: a package for the system's package manager
    Executable, // Linux: a self-contained installer program
};

// The kind of the downloaded installer: the build's own kind when it knows it ("nsis", "msi",
// "deb"), otherwise told by the file name at the end of the download address.
InstallerKind installerKindOf(const QString& buildKind, const QString& downloadUrl, bool windows);

// The name under which the verified installer is written; Windows starts programs and packages
// by their file extension.
QString installerFileName(InstallerKind kind, const QString& version);

// How to start the written installer so that it installs without asking (Windows: passive, with
// progress shown) and then starts the program at `programPath` again. The installers this
// project builds honour these switches. A package is installed as the administrator only once a
// copy of it in a folder of the administrator's own has the SHA-256 `sha256` (hex) of the verified
// file; the install's exit status is written to `installStatusFileName` beside the package.
CommandLine installerCommand(InstallerKind kind, const QString& installerPath,
                             const QString& programPath, const QString& sha256 = {});

inline constexpr auto installStatusFileName = "install-status";

// What a package install's exit status other than 0 tells the user.
QString installFailure(int status);
