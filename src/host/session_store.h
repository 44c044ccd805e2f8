#pragma once

#include "host/session.h"

#include <QString>
#include <expected>
#include <optional>

// The session file "session.json" in the per-user data folder. Keeps nothing in memory: every
// call goes to the file. Failures are readable texts.
//
// A session file that is a symbolic link is neither read nor written through: load and save fail,
// naming the link and its target. Clearing removes the target with the link when the target is a
// session file, so that the secrets do not outlive it; when it is anything else, both stay and the
// clear fails.
class SessionStore {
public:
    // An empty folder means the data folder could not be determined; every call then fails.
    explicit SessionStore(QString folder);

    // Also removes the temporary copies that a killed save left behind ("session.json.saving-"
    // and eight letters or digits); other files named like the session file stay.
    std::expected<void, QString> save(const Session& session) const;
    // No file answers an empty optional, not a failure. Only a regular file of at most 1 MiB is
    // read; anything else fails.
    std::expected<std::optional<Session>, QString> load() const;
    // No file is a success. Also removes the temporary copies that a killed save left behind.
    std::expected<void, QString> clear() const;

    QString filePath() const;

private:
    QString m_folder;
};
