#pragma once

#include <QString>
#include <optional>

// The OBS input the program keeps on the relay, remembered per linked server in the per-user
// key-value store ("ondrake.relaySource.{serverId}"). It survives restarts and is never deleted;
// a store that fails reads as nothing remembered, and a failing write is skipped.
class KnownRelaySources {
public:
    // The user's store; tests pass a file of their own.
    explicit KnownRelaySources(QString file = {}) : m_file(std::move(file)) {}

    std::optional<QString> read(const QString& serverId) const;
    void write(const QString& serverId, const QString& inputId) const;

private:
    QString m_file;
};
