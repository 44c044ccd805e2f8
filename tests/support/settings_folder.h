#pragma once

#include <QSettings>
#include <QString>

// Sends what the program keeps through QSettings() (the remembered relay source) to files in
// `folder`: as files on every system, since Windows' native format is the registry, which no path
// moves.
inline void keepSettingsIn(const QString& folder) {
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}
