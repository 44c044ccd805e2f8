#pragma once

#include <QString>
#include <QtGlobal>
#include <expected>
#include <optional>

class QLocalServer;

// What the single-instance guard needs of the platform (single_instance_unix.cpp,
// single_instance_win.cpp). A failure is the reason as the user is told it.
namespace InstancePlatform {

// The guard's name for this user: Unix, a socket path in a folder only the user can enter;
// Windows, a pipe name with the user's SID.
std::expected<QString, QString> nameFor(const QString& applicationId);

// Why the place of `name` cannot hold the guard safely, if it cannot.
std::optional<QString> placeRefusal(const QString& name);

// The lock file that lets one of two simultaneous starts finish first.
QString lockPath(const QString& name);

// Why the peer at the other end of a connected socket (its descriptor) is not trusted, if it is
// not. `peerListens`: the peer is the running copy, else a start that asks it.
std::optional<QString> peerRefusal(const QString& name, qintptr descriptor, bool peerListens);

// Lets the running copy at the other end bring its window to the front (Windows hands this right
// on, and only to that process).
void letPeerTakeForeground(qintptr descriptor);

// Listens on `name`, taking it over from a copy that is gone. Fails when it is held by another.
std::optional<QString> listen(QLocalServer& server, const QString& name);

} // namespace InstancePlatform
