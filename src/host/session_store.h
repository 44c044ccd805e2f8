#pragma once

#include "host/session.h"

#include <QString>
#include <expected>
#include <optional>

// The session file "session.json" in the per-user data folder. Keeps nothing in memory: every
// call goes to the file. Failures are readable texts.
class SessionStore {
public:
    // An empty folder means the data folder could not be determined; every call then fails.
    explicit SessionStore(QString folder);

    // Also removes the temporary copies that a killed save left behind.
    std::expected<void, QString> save(const Session& session) const;
    // No file answers an empty optional, not a failure. Only a regular file (a symbolic link's
    // target) of at most 1 MiB is read; anything else fails.
    std::expected<std::optional<Session>, QString> load() const;
    // No file is a success. Also removes the temporary copies that a killed save left behind.
    std::expected<void, QString> clear() const;

    QString filePath() const;

private:
    QString m_folder;
};
