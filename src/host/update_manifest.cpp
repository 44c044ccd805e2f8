/*
 * Reads the release JSON into a manifest and picks the download entry for a platform. read checks
 * everything up front and stops at the first error, so a returned manifest has a valid version and
 * complete entries. Entries come from a "platforms" object or, without one, from "url" and
 * "signature" at the top level. entryFor then tries the keys from updatePlatformKeys in order.
 */
#include "host/update_manifest.h"

#include "host/semantic_version.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

namespace {

using Text = std::expected<std::optional<QString>, QString>;

// An optional text member: absent or null is none; any other type is an error.
Text optionalText(const QJsonObject& object, const QString& key, const QString& where) {
    // Three results are kept apart: an error, a valid "none", and a text, which may be empty.
    // Callers therefore test the expected first and the optional inside it second.
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        return std::unexpected(u"%1\"%2\" is not a text"_s.arg(where, key));
    return value.toString();
}

std::expected<UpdateEntry, QString> readEntry(const QJsonObject& object, const QString& where) {
    UpdateEntry entry;
    // Both members are required, and "url" is checked first. `where` puts the path before the key,
    // as in "platforms"."linux-x86_64"."url" is missing; it is empty for top-level members.
    for (const auto& [key, target] :
         {std::pair{u"url"_s, &entry.url}, std::pair{u"signature"_s, &entry.signature}}) {
        const Text text = optionalText(object, key, where);
        if (!text)
            return std::unexpected(text.error());
        if (!*text)
            return std::unexpected(u"%1\"%2\" is missing"_s.arg(where, key));
        *target = **text;
    }
    return entry;
}

} // namespace

std::expected<UpdateManifest, QString> UpdateManifest::read(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(
            u"The release JSON could not be read: %1 at offset %2"_s.arg(error.errorString())
                .arg(error.offset));
    if (!document.isObject())
        return std::unexpected(u"The release JSON is not an object"_s);

    UpdateManifest manifest;
    manifest.rawJson = document.object();
    const QJsonObject& json = manifest.rawJson;

    const Text version = optionalText(json, u"version"_s, {});
    if (!version)
        return std::unexpected(version.error());
    if (!*version)
        return std::unexpected(u"\"version\" is missing"_s);
    // Parsed only as a check; the manifest keeps the text as it was written.
    if (!SemanticVersion::parse(**version))
        return std::unexpected(u"\"version\" is not a semantic version: %1"_s.arg(**version));
    manifest.version = **version;

    const Text notes = optionalText(json, u"notes"_s, {});
    if (!notes)
        return std::unexpected(notes.error());
    manifest.notes = *notes;
    const Text pubDate = optionalText(json, u"pub_date"_s, {});
    if (!pubDate)
        return std::unexpected(pubDate.error());
    // A missing date is accepted, but one that is present must parse. It too is kept as text.
    if (*pubDate && !QDateTime::fromString(**pubDate, Qt::ISODateWithMs).isValid())
        return std::unexpected(u"\"pub_date\" is not an RFC 3339 date-time: %1"_s.arg(**pubDate));
    manifest.pubDate = *pubDate;

    const QJsonValue platforms = json.value(u"platforms"_s);
    // A "platforms" object takes precedence, and top-level "url" and "signature" are then ignored.
    // An empty object still sets manifest.platforms, so entryFor reports the platform as not found
    // rather than the object as absent.
    if (!platforms.isUndefined() && !platforms.isNull()) {
        if (!platforms.isObject())
            return std::unexpected(u"\"platforms\" is not an object"_s);
        QMap<QString, UpdateEntry> entries;
        const QJsonObject object = platforms.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString where = u"\"platforms\".\"%1\"."_s.arg(it.key());
            if (!it.value().isObject())
                return std::unexpected(u"\"platforms\".\"%1\" is not an object"_s.arg(it.key()));
            // One faulty entry rejects the whole manifest, even if it is for a platform this
            // machine never asks for.
            const auto entry = readEntry(it.value().toObject(), where);
            if (!entry)
                return std::unexpected(entry.error());
            entries.insert(it.key(), *entry);
        }
        manifest.platforms = entries;
    } else if (json.contains(u"url"_s) || json.contains(u"signature"_s)) {
        const auto entry = readEntry(json, {});
        if (!entry)
            return std::unexpected(entry.error());
        manifest.single = *entry;
    }
    return manifest;
}

std::expected<UpdateEntry, QString> UpdateManifest::entryFor(const QStringList& keys) const {
    if (platforms) {
        // The first key found wins, so callers must put the most specific one first.
        for (const QString& key : keys) {
            if (const auto it = platforms->constFind(key); it != platforms->constEnd())
                return *it;
        }
        QStringList quoted;
        for (const QString& key : keys)
            quoted << u"\"%1\""_s.arg(key);
        return std::unexpected(u"The platform %1 was not found in the \"platforms\" object"_s.arg(
            quoted.join(u" or "_s)));
    }
    // A single entry names no platform, so it is returned whatever the keys are.
    if (single)
        return *single;
    return std::unexpected(
        u"The release JSON has neither a \"platforms\" object nor \"url\" and \"signature\""_s);
}

QStringList updatePlatformKeys(bool windows, const QString& cpuArchitecture,
                               const QString& installerKind) {
    // Manifest keys say "aarch64" where the caller's name is "arm64"; other architecture names
    // pass through unchanged.
    const QString arch = cpuArchitecture == u"arm64"_s ? u"aarch64"_s : cpuArchitecture;
    const QString key = (windows ? u"windows-"_s : u"linux-"_s) + arch;
    if (installerKind.isEmpty())
        return {key};
    // For Windows, "arm64" and kind "msi" this gives "windows-aarch64-msi", then
    // "windows-aarch64", so an entry for the installer kind is preferred to the general one.
    return {key + u'-' + installerKind, key};
}
