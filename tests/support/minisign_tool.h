#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Keys and signatures made by the real minisign command, in a folder of the caller's.
class MinisignTool {
public:
    enum class Format { Prehashed, Legacy };

    explicit MinisignTool(QString folder) : m_folder(std::move(folder)) {}

    static bool isInstalled();

    // Makes the key pair NAME.pub / NAME.key (no password) and answers the public-key file in
    // Base64, the form the program embeds; empty on failure.
    QString generateKey(const QString& name);
    // Signs `data` as a fresh file and answers the .minisig text; empty on failure. The default
    // trusted comment is a release's, as scripts/sign-release writes it.
    QString sign(const QByteArray& data, Format format = Format::Prehashed,
                 const QString& keyName = QStringLiteral("main"),
                 const QString& trustedComment = QStringLiteral("ondrake-zude 0.5.1 linux-x86_64"));

    QString path(const QString& name) const;

private:
    bool run(const QStringList& arguments);

    QString m_folder;
    int m_files = 0;
};
