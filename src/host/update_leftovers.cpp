/*
 * Clears the folders that earlier updates left behind and collects the install failures recorded
 * in them. Each folder's status is read before the folder is deleted, since the file goes with it.
 * A folder that cannot be removed is only logged; the returned list holds install failures alone.
 */
#include "host/update_leftovers.h"

#include "host/installer_launch.h"
#include "host/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// QTemporaryDir fills the template's X with letters and digits.
const QRegularExpression folderName(u"\\Aondrake-update-[A-Za-z0-9]{6}\\z"_s);

// Narrows the looser wildcard listing: "ondrake-update-a1B2c3" passes, "ondrake-update-old" does
// not. Links and junctions are refused because their contents lie elsewhere.
bool isOwnFolder(const QFileInfo& entry) {
    if (!entry.isDir() || entry.isSymLink() || entry.isJunction() ||
        !folderName.match(entry.fileName()).hasMatch())
        return false;
#ifdef Q_OS_UNIX
    // The temporary folder is shared with the other users of the machine.
    return entry.ownerId() == geteuid();
#else
    return true;
#endif
}

} // namespace

QStringList removeUpdateLeftovers(const QString& installerFolder) {
    QStringList failures;
    const QFileInfoList entries =
        QDir(installerFolder)
            .entryInfoList({u"ondrake-update-*"_s}, QDir::Dirs | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (!isOwnFolder(entry))
            continue;
        QFile status(QDir(entry.filePath()).filePath(QString::fromLatin1(installStatusFileName)));
        if (status.open(QIODevice::ReadOnly)) {
            bool number = false;
            // "1603" followed by a line break is trimmed and reported as a failure; 0, or text
            // that is no number, adds nothing.
            const int code = status.read(16).trimmed().toInt(&number);
            if (number && code != 0)
                failures << installFailure(code);
            // Windows would not delete the folder while this file is open.
            status.close();
        }
        if (!QDir(entry.filePath()).removeRecursively())
            qCWarning(lcHost).noquote()
                << "The earlier update's folder could not be removed:" << entry.filePath();
    }
    return failures;
}
