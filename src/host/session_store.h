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

    std::expected<void, QString> save(const Session& session) const;
    // No file answers an empty optional, not a failure.
    std::expected<std::optional<Session>, QString> load() const;
    // No file is a success.
    std::expected<void, QString> clear() const;

    QString filePath() const;

private:
    QString m_folder;
};
