#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <expected>
#include <optional>

// Where one platform's installer is and the minisign signature of that file.
struct UpdateEntry {
    QString url;
    QString signature;
};

// The release JSON that the update check fetches.
struct UpdateManifest {
    QString version;
    std::optional<QString> notes;
    std::optional<QString> pubDate;
    std::optional<QMap<QString, UpdateEntry>> platforms;
    std::optional<UpdateEntry> single; // "url" and "signature" beside "version"
    QJsonObject rawJson;

    // Reads the JSON strictly; a failure names what is wrong.
    static std::expected<UpdateManifest, QString> read(const QByteArray& body);

    // The first of `keys` that the manifest has; a manifest without "platforms" serves its
    // single entry to every platform.
    std::expected<UpdateEntry, QString> entryFor(const QStringList& keys) const;
};

// The platform keys to look up, in order: with the installer kind appended first when the build
// knows it ("windows-x86_64-nsis", then "windows-x86_64"). `cpuArchitecture` is Qt's name for it
// (QSysInfo::buildCpuArchitecture); release JSONs call arm64 "aarch64".
QStringList updatePlatformKeys(bool windows, const QString& cpuArchitecture,
                               const QString& installerKind);
