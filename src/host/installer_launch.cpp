#include "host/installer_launch.h"

#include <QUrl>

using namespace Qt::StringLiterals;

InstallerKind installerKindOf(const QString& buildKind, const QString& downloadUrl, bool windows) {
    if (buildKind == u"nsis"_s)
        return InstallerKind::Nsis;
    if (buildKind == u"msi"_s)
        return InstallerKind::Msi;
    if (buildKind == u"deb"_s)
        return InstallerKind::Deb;
    const QString path = QUrl(downloadUrl).path().toLower();
    if (windows)
        return path.endsWith(u".msi"_s) ? InstallerKind::Msi : InstallerKind::Nsis;
    return path.endsWith(u".deb"_s) ? InstallerKind::Deb : InstallerKind::Executable;
}

QString installerFileName(InstallerKind kind, const QString& version) {
    const QString base = u"ondrake-link-"_s + version;
    switch (kind) {
    case InstallerKind::Nsis:
        return base + u"-setup.exe"_s;
    case InstallerKind::Msi:
        return base + u".msi"_s;
    case InstallerKind::Deb:
        return base + u".deb"_s;
    case InstallerKind::Executable:
        break;
    }
    return base + u"-installer"_s;
}

CommandLine installerCommand(InstallerKind kind, const QString& installerPath,
                             const QString& programPath) {
    switch (kind) {
    case InstallerKind::Nsis:
        return {installerPath, {u"/PASSIVE"_s, u"/RELAUNCH"_s}};
    case InstallerKind::Msi:
        return {windowsSystemProgram(u"msiexec.exe"_s),
                {u"/i"_s, installerPath, u"/passive"_s, u"/norestart"_s, u"RELAUNCH=1"_s}};
    case InstallerKind::Deb:
        // Installing a package needs the administrator; pkexec asks for the password. The old or
        // the new program starts again either way. The paths travel as arguments, never inside
        // the script.
        return {u"/bin/sh"_s,
                {u"-c"_s, u"/usr/bin/pkexec /usr/bin/apt-get install -y \"$1\"; exec \"$2\""_s,
                 u"sh"_s, installerPath, programPath}};
    case InstallerKind::Executable:
        break;
    }
    return {installerPath, {u"--passive"_s, u"--relaunch"_s, programPath}};
}
