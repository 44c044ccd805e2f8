#include "host/session_store.h"

#include "host/file_sync.h"
#include "host/session_codec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {
const QString noFolder = u"The per-user application data folder could not be determined"_s;

// Far above any real session; a larger file is not one.
constexpr qint64 maxFileSize = 1024 * 1024;

// A save writes "session.json.saving-" and eight letters or digits first, then renames it over the
// session file. The marker tells the copies a killed save left behind from the user's own files
// ("session.json.backup"), which are never touched.
const QString copyPrefix = u"session.json.saving-"_s;
constexpr int copyTagLength = 8;

bool isStaleCopyName(const QString& name) {
    static const QRegularExpression copyName(
        u"^session\\.json\\.saving-[a-z0-9]{%1}$"_s.arg(copyTagLength));
    return copyName.match(name).hasMatch();
}

// Removes the copies a save killed part-way left behind: each holds the password and the link
// token. A symbolic link named like one is left alone, and so is what it points to.
std::expected<void, QString> removeStaleCopies(const QString& folder) {
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::NoSymLinks)) {
        if (!isStaleCopyName(name))
            continue;
        QFile copy(dir.filePath(name));
        if (!copy.remove())
            return std::unexpected(copy.errorString());
    }
    return {};
}

// The session file is never read or written through a symbolic link: the secrets would go
// wherever it points.
std::optional<QString> linkRefusal(const QString& path, const QString& consequence) {
    const QFileInfo info(path);
    if (!info.isSymLink())
        return std::nullopt;
    return u"The session file %1 is a symbolic link to %2, which is not followed%3"_s.arg(
        QDir::toNativeSeparators(path), QDir::toNativeSeparators(info.symLinkTarget()),
        consequence);
}

// A new file only this user can read, under a name no other save uses.
std::expected<QString, QString> openCopy(const QString& folder, QFile& file) {
    constexpr QStringView letters = u"abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 16; ++attempt) {
        QString name = copyPrefix;
        for (int i = 0; i < copyTagLength; ++i)
            name += letters[QRandomGenerator::global()->bounded(int(letters.size()))];
        file.setFileName(QDir(folder).filePath(name));
        // Unbuffered, because Qt's buffered flush reports a short write (a full disk) as success.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return file.fileName();
        if (QFileInfo::exists(file.fileName()))
            continue;
        break;
    }
    return std::unexpected(file.errorString());
}
// The session in the regular file at `path`; no file answers an empty optional.
std::expected<std::optional<Session>, QString> readSessionFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    // Checked before opening: a pipe would block the window's thread on open, and a device or a
    // huge file would grow memory without end.
    if (!info.isFile())
        return std::unexpected(u"The session file is not a regular file"_s);
    const QString tooLarge = u"The session file is larger than 1 MiB"_s;
    if (info.size() > maxFileSize)
        return std::unexpected(tooLarge);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(file.errorString());
    const QByteArray bytes = file.read(maxFileSize + 1); // bounded even if it grew meanwhile
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(file.errorString());
    if (bytes.size() > maxFileSize)
        return std::unexpected(tooLarge);

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::unexpected(u"stream did not contain valid UTF-8"_s);

    auto session = decodeSession(bytes);
    if (!session)
        return std::unexpected(session.error());
    return std::optional(*std::move(session));
}
} // namespace

SessionStore::SessionStore(QString folder) : m_folder(std::move(folder)) {}

QString SessionStore::filePath() const {
    return m_folder + u"/session.json"_s;
}

std::expected<void, QString> SessionStore::save(const Session& session) const {
    if (m_folder.isEmpty())
        return std::unexpected(noFolder);

    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(m_folder.toStdU16String()), error);
    if (error)
        return std::unexpected(QString::fromLocal8Bit(error.message()));
    if (const auto refusal = linkRefusal(filePath(), u"; nothing was saved"_s))
        return std::unexpected(*refusal);

    // Best effort: a copy that cannot go now may go at the next save or clear.
    (void)removeStaleCopies(m_folder);

    // Written to a copy that replaces the old file only once complete and on the disk, so a failed
    // write never leaves a truncated session behind. The file holds secrets: owner-only access.
    QFile file;
    const auto copy = openCopy(m_folder, file);
    if (!copy)
        return std::unexpected(u"Could not write the session file: "_s + copy.error());
    const QByteArray text = encodeSession(session);
    const bool written = file.write(text) == text.size() && syncToDisk(file);
    const QString reason = qt_error_string();
    file.close();
    if (written) {
        std::filesystem::rename(std::filesystem::path(copy->toStdU16String()),
                                std::filesystem::path(filePath().toStdU16String()), error);
        if (!error)
            return {};
    }
    QFile::remove(*copy);
    return std::unexpected(u"Could not write the session file: "_s +
                           (written ? QString::fromLocal8Bit(error.message()) : reason));
}
std::expected<std::optional<Session>, QString> SessionStore::load() const {
    if (m_folder.isEmpty())
        return std::unexpected(noFolder);
    if (const auto refusal = linkRefusal(filePath(), {}))
        return std::unexpected(*refusal);
    return readSessionFile(filePath());
}

std::expected<void, QString> SessionStore::clear() const {
    if (m_folder.isEmpty())
        return std::unexpected(noFolder);
    // The copies go first: they hold the secrets whatever becomes of the session file.
    const auto swept = removeStaleCopies(m_folder);
    const QFileInfo info(filePath());
    if (info.isSymLink()) {
        // Removing only the link would leave the password and the token where it points. The
        // target goes too, but only when it is itself a session file: a link to anything else is
        // not ours to delete.
        const QString target = info.symLinkTarget();
        const auto isSession = [&] {
            const auto read = readSessionFile(target);
            return read && read->has_value();
        };
        if (QFileInfo(target).isSymLink() || !isSession())
            return std::unexpected(
                u"The session file %1 is a symbolic link to %2, which is not a session file; "
                "neither was removed"_s.arg(QDir::toNativeSeparators(filePath()),
                                            QDir::toNativeSeparators(target)));
        QFile targetFile(target);
        if (!targetFile.remove())
            return std::unexpected(targetFile.errorString());
    }
    QFile file(filePath());
    if ((info.exists() || info.isSymLink()) && !file.remove())
        return std::unexpected(file.errorString());
    return swept;
}
