/*
 * Runs the minisign command in the caller's folder to make key pairs and sign data. Keys and
 * signatures pass through files there, so a key must be generated under a name before that name
 * can sign.
 */
#include "minisign_tool.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtDebug>

using namespace Qt::StringLiterals;

bool MinisignTool::isInstalled() {
    return !QStandardPaths::findExecutable(u"minisign"_s).isEmpty();
}

QString MinisignTool::path(const QString& name) const {
    return QDir(m_folder).filePath(name);
}

bool MinisignTool::run(const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(m_folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"minisign"_s, arguments);
    // With its input closed, minisign reads end of file at a prompt instead of waiting for an
    // answer.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning() << "minisign" << arguments << "failed:" << process.readAll();
        return false;
    }
    return true;
}

QString MinisignTool::generateKey(const QString& name) {
    if (!run({u"-G"_s, u"-W"_s, u"-p"_s, path(name + u".pub"_s), u"-s"_s, path(name + u".key"_s)}))
        return {};
    return QString::fromLatin1(readWholeFile(path(name + u".pub"_s)).toBase64());
}

QString MinisignTool::sign(const QByteArray& data, Format format, const QString& keyName,
                           const QString& trustedComment) {
    // The counter gives each call its own file: the first writes signed-1.bin, and its signature
    // is read from signed-1.bin.minisig.
    const QString file = path(u"signed-%1.bin"_s.arg(++m_files));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size())
        return {};
    // Closing flushes the data, so that minisign signs all of it.
    out.close();
    QStringList arguments{u"-S"_s, u"-W"_s,        u"-s"_s, path(keyName + u".key"_s),
                          u"-t"_s, trustedComment, u"-m"_s, file};
    if (format == Format::Legacy)
        arguments.insert(1, u"-l"_s);
    if (!run(arguments))
        return {};
    return QString::fromUtf8(readWholeFile(file + u".minisig"_s));
}
