#pragma once

#include <QString>
#include <QStringList>

// Every update that gets as far as its installer leaves a folder "ondrake-update-XXXXXX" in the
// installer folder: the installer runs from it after the program has ended, and the package route
// writes its install status there. The next start removes those folders, this user's own ones
// only, and nothing else there: no other name, no file, no symbolic link.
inline constexpr auto updateFolderTemplate = "ondrake-update-XXXXXX";

// Removes the leftover folders and answers one text for each failed install they report.
QStringList removeUpdateLeftovers(const QString& installerFolder);
