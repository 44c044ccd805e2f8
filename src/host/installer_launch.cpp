#include "host/installer_launch.h"

#include <QFileInfo>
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

namespace {

// Run by pkexec as the administrator with the package and its SHA-256: the package is copied into
// a fresh folder only the administrator can enter, so that nothing the user runs can change it
// between the check and the install.
constexpr auto packageInstallScript = R"(set -u
folder=$(mktemp -d "${TMPDIR:-/tmp}/ondrake-zude-package.XXXXXX") || exit 2
trap 'rm -rf "$folder"' EXIT
cp -- "$1" "$folder/update.deb" || exit 2
echo "$2  $folder/update.deb" | sha256sum --check --status || exit 3
apt-get install -y "$folder/update.deb")";

constexpr int packageChanged = 3;
// pkexec's: the password prompt was dismissed, or the administrator's rights were not given.
constexpr int promptDismissed = 126;
constexpr int notAuthorised = 127;

} // namespace

CommandLine installerCommand(InstallerKind kind, const QString& installerPath,
                             const QString& programPath, const QString& sha256) {
    switch (kind) {
    case InstallerKind::Nsis:
        return {installerPath, {u"/PASSIVE"_s, u"/RELAUNCH"_s}};
    case InstallerKind::Msi:
        return {windowsSystemProgram(u"msiexec.exe"_s),
                {u"/i"_s, installerPath, u"/passive"_s, u"/norestart"_s, u"RELAUNCH=1"_s}};
    case InstallerKind::Deb:
        // pkexec asks for the administrator's password. The old or the new program starts again
        // either way, and reads the status at its start. The paths travel as arguments, never
        // inside the scripts.
        return {u"/bin/sh"_s,
                {u"-c"_s,
                 u"/usr/bin/pkexec /bin/sh -c \"$5\" sh \"$1\" \"$3\"; echo $? > \"$4\"; "
                 u"exec \"$2\""_s,
                 u"sh"_s, installerPath, programPath, sha256,
                 QFileInfo(installerPath).path() + u'/' + QLatin1StringView(installStatusFileName),
                 QString::fromLatin1(packageInstallScript)}};
    case InstallerKind::Executable:
        break;
    }
    return {installerPath, {u"--passive"_s, u"--relaunch"_s, programPath}};
}

QString installFailure(int status) {
    const QString notInstalled = u"The update was not installed: "_s;
    switch (status) {
    case packageChanged:
        return notInstalled + u"the package changed after its signature was checked"_s;
    case promptDismissed:
        return notInstalled + u"the administrator's password was not given"_s;
    case notAuthorised:
        return notInstalled + u"the administrator's rights were refused"_s;
    default:
        return notInstalled + u"the install ended with status %1"_s.arg(status);
    }
}
