/*
 * Keeps the guard's socket in a folder that the effective user owns and no one else can enter, and
 * identifies peers by the credentials the kernel reports. nameFor tries XDG_RUNTIME_DIR first and
 * otherwise prepares a folder in the user's cache; both must pass folderRefusal, and placeRefusal
 * applies the same test to the folder of a finished name. listen removes the socket at its name
 * before binding, so it may run only once nobody has answered there.
 */
#include "host/single_instance.h"
#include "host/single_instance_platform.h"
#include "host/single_instance_rules.h"

#include "host/logging.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// When lstat fails, the default facts have exists = false, so folderRefusal refuses the folder.
FolderFacts factsOf(const QString& folder) {
    struct stat status {};
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0)
        return {};
    return {.exists = true,
            .isLink = S_ISLNK(status.st_mode),
            .isDirectory = S_ISDIR(status.st_mode),
            .owner = status.st_uid,
            .permissions = unsigned(status.st_mode & 07777)};
}

std::optional<QString> refusalOf(const QString& folder) {
    return folderRefusal(folder, factsOf(folder), ::geteuid());
}

// The fallback folder, made for the user alone. One that is already theirs is closed to others;
// one of anyone else's is refused, not taken over.
std::optional<QString> prepareFallback(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    if (!QDir().mkpath(QFileInfo(folder).absolutePath()))
        return u"The folder %1 could not be made"_s.arg(QFileInfo(folder).absolutePath());
    // The mode is given at creation, so a new folder is not open to others even briefly. EEXIST is
    // let through because the facts read next decide whether what is already there will do.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return u"The folder %1 could not be made: %2"_s.arg(
            folder, QString::fromLocal8Bit(strerror(errno)));
    const FolderFacts facts = factsOf(folder);
    // Narrows, for example, 0755 to 0700. chmod follows symbolic links, so a link has to be ruled
    // out first. Its result can be ignored because refusalOf reads the facts afresh and refuses a
    // folder that is still open.
    if (facts.exists && !facts.isLink && facts.isDirectory && facts.owner == ::geteuid() &&
        (facts.permissions & 077))
        ::chmod(path.constData(), 0700);
    return refusalOf(folder);
}

} // namespace

namespace InstancePlatform {

std::expected<QString, QString> nameFor(const QString& applicationId) {
    const QString home = QDir::homePath();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const auto unsafe = refusalOf(runtime);
        if (!unsafe)
            return SingleInstance::nameFor(applicationId, home, runtime);
        qCWarning(lcHost).noquote()
            << "Not using XDG_RUNTIME_DIR for the single-instance guard:" << *unsafe;
    }
    const QString fallback =
        fallbackGuardFolder(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
    if (const auto unsafe = prepareFallback(fallback))
        return std::unexpected(*unsafe);
    return SingleInstance::nameFor(applicationId, home, fallback);
}

std::optional<QString> placeRefusal(const QString& name) {
    return refusalOf(QFileInfo(name).absolutePath());
}

QString lockPath(const QString& name) {
    return name + u".lock"_s;
}

std::optional<QString> peerRefusal(const QString& name, qintptr descriptor, bool) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    std::optional<QString> peerUser;
    // If the call fails, peerUser stays empty and the rule refuses the peer as unidentified.
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0)
        peerUser = u"user id %1"_s.arg(credentials.uid);
    // The rule compares texts, so both sides need the same "user id" wording. The leading :: picks
    // the rule instead of this function's own namespace.
    return ::peerRefusal(name, peerUser, u"user id %1"_s.arg(::geteuid()));
}

void letPeerTakeForeground(qintptr) {}

std::optional<QString> listen(QLocalServer& server, const QString& name) {
    // No one answered: the name is free or holds the socket file of a copy that is gone.
    QLocalServer::removeServer(name);
    // Has to be set before listen, which applies the access rights as it creates the socket.
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(name))
        return u"Could not listen on %1: %2"_s.arg(name, server.errorString());
    return std::nullopt;
}

} // namespace InstancePlatform
