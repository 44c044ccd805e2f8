#include "flows/known_relay_sources.h"

#include <QSettings>
#include <memory>

namespace {

QString keyFor(const QString& serverId) {
    return QStringLiteral("ondrake.relaySource.") + serverId;
}

std::unique_ptr<QSettings> open(const QString& file) {
    return file.isEmpty() ? std::make_unique<QSettings>()
                          : std::make_unique<QSettings>(file, QSettings::IniFormat);
}

} // namespace

std::optional<QString> KnownRelaySources::read(const QString& serverId) const {
    const auto settings = open(m_file);
    if (settings->status() != QSettings::NoError)
        return std::nullopt;
    const QString value = settings->value(keyFor(serverId)).toString();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

void KnownRelaySources::write(const QString& serverId, const QString& inputId) const {
    const auto settings = open(m_file);
    settings->setValue(keyFor(serverId), inputId);
    settings->sync();
}
