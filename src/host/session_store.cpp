#include "host/session_store.h"

#include "host/session_codec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {
const QString noFolder = u"The per-user application data folder could not be determined"_s;

// Far above any real session; a larger file is not one.
constexpr qint64 maxFileSize = 1024 * 1024;

// Removes QSaveFile's temporary copies of the session file ("session.json." and six letters) that a
// save killed part-way left behind: each holds the password and the link token.
std::expected<void, QString> removeStaleCopies(const QString& folder) {
    static const QRegularExpression copyName(u"^session\\.json\\.[A-Za-z]{6}$"_s);
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::NoSymLinks)) {
        if (!copyName.match(name).hasMatch())
            continue;
        QFile copy(dir.filePath(name));
        if (!copy.remove())
            return std::unexpected(copy.errorString());
    }
    return {};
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

    // Best effort: a copy that cannot go now may go at the next save or clear.
    (void)removeStaleCopies(m_folder);

    // Written to a temporary file that replaces the old one only once complete, so a failed write
    // never leaves a truncated session behind. The file holds secrets: owner-only access.
    // Unbuffered, because Qt's buffered flush reports a short write (a full disk) as success.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return std::unexpected(file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray text = encodeSession(session);
    if (file.write(text) != text.size()) {
        const QString reason = qt_error_string();
        file.cancelWriting();
        return std::unexpected(u"Could not write the session file: "_s + reason);
    }
    if (!file.commit())
        return std::unexpected(file.errorString());
    return {};
}

std::expected<std::optional<Session>, QString> SessionStore::load() const {
    if (m_folder.isEmpty())
        return std::unexpected(noFolder);
    const QFileInfo info(filePath()); // follows a symbolic link to its target
    if (!info.exists())
        return std::nullopt;
    // Checked before opening: a pipe would block the window's thread on open, and a device or a
    // huge file would grow memory without end.
    if (!info.isFile())
        return std::unexpected(u"The session file is not a regular file"_s);
    const QString tooLarge = u"The session file is larger than 1 MiB"_s;
    if (info.size() > maxFileSize)
        return std::unexpected(tooLarge);

    QFile file(filePath());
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

std::expected<void, QString> SessionStore::clear() const {
    if (m_folder.isEmpty())
        return std::unexpected(noFolder);
    QFile file(filePath());
    if (QFileInfo::exists(filePath()) && !file.remove())
        return std::unexpected(file.errorString());
    return removeStaleCopies(m_folder);
}
