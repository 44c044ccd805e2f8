#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <expected>
#include <memory>
#include <sodium.h>

// Checks an update against its minisign signature, a piece at a time as it arrives: start() reads
// the signature and the key, add() takes the file's pieces in order, and finish() answers the
// verified trusted comment.
//
// signatureText is the .minisig file as text, or that file Base64-encoded as a whole.
// publicKeyBase64 is the program's embedded key: the Base64 of the whole minisign public-key file
// (its "untrusted comment:" line, then the key line).
//
// Both signature algorithms are accepted: "ED" (the BLAKE2b-512 hash of the data is signed, the
// default), hashed as the pieces come, and "Ed" (the data itself is signed, the legacy format),
// which needs the whole file at once and so is taken only up to a size limit. The trusted comment
// is checked as well; a tampered one fails like tampered data.
class MinisignCheck {
public:
    static constexpr qint64 legacySizeLimit = 16 * 1024 * 1024;

    static std::expected<MinisignCheck, QString> start(const QString& signatureText,
                                                       const QString& publicKeyBase64,
                                                       qint64 legacyLimit = legacySizeLimit);
    std::expected<void, QString> add(QByteArrayView piece);
    std::expected<QString, QString> finish();

private:
    MinisignCheck() = default;

    QByteArray m_key;
    QByteArray m_signature;
    QByteArray m_trustedComment;
    QByteArray m_globalSignature;
    bool m_legacy = false;
    qint64 m_legacyLimit = 0;
    QByteArray m_legacyData; // the whole file, for a legacy signature only
    // On the heap: its alignment is more than a coroutine frame, where a check may live, keeps.
    std::unique_ptr<crypto_generichash_state> m_hash;
};

// The whole file at once; answers the verified trusted comment.
std::expected<QString, QString> verifyMinisign(QByteArrayView data, const QString& signatureText,
                                               const QString& publicKeyBase64);

// Whether the text is the Base64 of a minisign public-key file that the check can use.
bool isMinisignPublicKey(const QString& publicKeyBase64);
