#include "host/session_store.h"

#include "host/session_codec.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {
const QString noFolder = u"The per-user application data folder could not be determined"_s;
}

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
    if (!QFileInfo::exists(filePath()))
        return std::nullopt;

    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(file.errorString());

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
    if (!QFileInfo::exists(filePath()))
        return {};
    if (!file.remove())
        return std::unexpected(file.errorString());
    return {};
}
