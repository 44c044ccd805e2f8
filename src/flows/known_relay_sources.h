#pragma once

#include <QHash>
#include <QString>
#include <optional>

// The OBS input the program keeps on the relay, remembered per linked server
// ("ondrake.relaySource.{serverId}") in the program's settings file. It survives restarts and is
// never deleted; a store that fails reads as nothing remembered, and a failing write is skipped.
// Earlier versions kept it in Qt's default per-user settings, which are still read, never written.
class KnownRelaySources {
public:
    // No file: remembered for this run only.
    explicit KnownRelaySources(QString file = {}) : m_file(std::move(file)) {}

    std::optional<QString> read(const QString& serverId) const;
    void write(const QString& serverId, const QString& inputId);

private:
    QString m_file;
    QHash<QString, QString> m_thisRun;
};
