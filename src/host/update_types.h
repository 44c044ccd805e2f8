#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// The update that checkForUpdate offers.
struct UpdateInfo {
    QString rid;
    QString currentVersion;
    QString version;
    std::optional<QString> date;
    std::optional<QString> body;
    QJsonObject rawJson;
};

// How an update's install ended, when it did not fail.
enum class UpdateInstall {
    // The installer has taken over and the program is ending: the installer starts the new
    // version, so nothing that follows the install may run.
    InstallerStarted,
    // The new version is in place; starting the program again runs it.
    Installed,
};

// A progress message of downloadAndInstallUpdate.
struct UpdateProgressEvent {
    enum class Kind { Started, Progress, Finished };
    Kind event = Kind::Started;
    std::optional<qint64> contentLength; // Started: as announced by the server, if it did
    qint64 chunkLength = 0;              // Progress: bytes received in this step
};
