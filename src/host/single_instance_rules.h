#pragma once

#include <QString>
#include <optional>

// The single-instance guard's decisions, as plain functions over the facts the platform code
// gathers, so that they are tested on every platform.

// A folder the guard's socket and lock file may sit in, as lstat sees it.
struct FolderFacts {
    bool exists = false;
    bool isLink = false;
    bool isDirectory = false;
    unsigned owner = 0;       // user id
    unsigned permissions = 0; // the mode's permission bits
};

// Why the folder cannot hold the guard, if it cannot: it must be a real folder of `user`'s that
// no one else may enter. A folder others can write to lets them take the names first or replace
// them; one they can enter lets them reach the socket.
std::optional<QString> folderRefusal(const QString& folder, const FolderFacts& facts,
                                     unsigned user);

// Why a peer on the guard's socket or pipe is not obeyed or believed, if it is not: it must run as
// the same user. `peerUser` and `user` are the platform's user identity as text (Unix: the user
// id; Windows: the SID); no `peerUser` means it could not be told.
std::optional<QString> peerRefusal(const QString& name, const std::optional<QString>& peerUser,
                                   const QString& user);

// Windows: the pipe's name for the application and the user's SID. Pipe names are one namespace
// for the whole machine; the SID keeps every user's apart.
QString pipeNameFor(const QString& applicationId, const QString& userSid);

// Unix: the folder for the guard when the environment gives no usable runtime folder: one of the
// user's own in their cache folder, never a shared one such as /tmp.
QString fallbackGuardFolder(const QString& cacheFolder);

// What the user is told when the guard cannot be had safely and the program does not start.
QString guardUnavailableText(const QString& reason);
