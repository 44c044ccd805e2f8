/*
 * Turns facts gathered elsewhere into verdicts and user-facing texts, without asking the system
 * anything itself. In both refusal functions a returned text is the reason to show and nullopt
 * means accepted; the checks run in order and the first that fails supplies the reason.
 */
#include "host/single_instance_rules.h"

#include <QDir>

using namespace Qt::StringLiterals;

std::optional<QString> folderRefusal(const QString& folder, const FolderFacts& facts,
                                     unsigned user) {
    const QString shown = QDir::toNativeSeparators(folder);
    if (!facts.exists)
        return u"The folder %1 does not exist"_s.arg(shown);
    // Comes before the directory check: lstat reports a link as a link and not as a directory, so
    // the other order would call it "not a folder".
    if (facts.isLink)
        return u"The folder %1 is a symbolic link"_s.arg(shown);
    if (!facts.isDirectory)
        return u"%1 is not a folder"_s.arg(shown);
    if (facts.owner != user)
        return u"The folder %1 belongs to another user (user id %2)"_s.arg(shown).arg(facts.owner);
    // 077 covers every group and other bit, so 0700 passes and 0710 is refused. The mode is shown
    // as four octal digits, such as 0755.
    if (facts.permissions & 077)
        return u"The folder %1 is open to other users (mode %2)"_s.arg(shown).arg(
            facts.permissions & 07777, 4, 8, QChar(u'0'));
    return std::nullopt;
}

std::optional<QString> peerRefusal(const QString& name, const std::optional<QString>& peerUser,
                                   const QString& user) {
    const QString shown = QDir::toNativeSeparators(name);
    // An unknown identity is a refusal, and this must precede the dereference below.
    if (!peerUser)
        return u"The program on %1 could not be identified"_s.arg(shown);
    if (*peerUser != user)
        return u"The program on %1 runs as another user (%2)"_s.arg(shown, *peerUser);
    return std::nullopt;
}

QString pipeNameFor(const QString& applicationId, const QString& userSid) {
    return applicationId + u'-' + userSid;
}

QString fallbackGuardFolder(const QString& cacheFolder) {
    return QDir(cacheFolder).filePath(u"ondrake-zude-instance"_s);
}

QString guardUnavailableText(const QString& reason) {
    return u"Ondrake Zude did not start: it could not make sure that it is the only copy running "
           "for you, and two copies would both act on your stream commands.\n\n%1"_s.arg(reason);
}
