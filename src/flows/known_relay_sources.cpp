/*
 * Stores one input id per server id, either in an INI file or, without a file name, in a hash that
 * lives as long as the object. Reads of the file fall back to the default settings; writes go to
 * the file alone.
 */
#include "flows/known_relay_sources.h"

#include <QSettings>

namespace {

QString keyFor(const QString& serverId) {
    return QStringLiteral("ondrake.relaySource.") + serverId;
}

// A store that cannot be read holds no value.
std::optional<QString> valueIn(const QSettings& settings, const QString& key) {
    const QString value = settings.value(key).toString();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<QString> KnownRelaySources::read(const QString& serverId) const {
    if (m_file.isEmpty()) {
        const auto found = m_thisRun.constFind(serverId);
        return found == m_thisRun.cend() ? std::nullopt : std::optional(*found);
    }
    const QString key = keyFor(serverId);
    // The program's own file wins; the default settings count only while it has no non-empty value
    // for this server.
    if (auto value = valueIn(QSettings(m_file, QSettings::IniFormat), key))
        return value;
    return valueIn(QSettings(), key);
}

void KnownRelaySources::write(const QString& serverId, const QString& inputId) {
    if (m_file.isEmpty()) {
        m_thisRun.insert(serverId, inputId);
        return;
    }
    QSettings settings(m_file, QSettings::IniFormat);
    settings.setValue(keyFor(serverId), inputId);
    // Writes the value out now instead of leaving it to a later automatic sync.
    settings.sync();
}
