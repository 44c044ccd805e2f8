/*
 * Reads a minisign public key and signature from text, then verifies a download with libsodium as
 * its pieces arrive. The parsers check each decoded length, and the libsodium calls later rely on
 * that because they get raw pointers without sizes. The signature's two-letter algorithm chooses
 * the path: "ED" feeds a running BLAKE2b hash, while "Ed" collects the bytes up to a limit. A
 * check goes through start, add in file order and one finish. No data is verified before finish,
 * so nothing received may be used until it succeeds.
 */
#include "host/signature_check.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <optional>
#include <sodium.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype algorithmSize = 2;
constexpr qsizetype keyIdSize = 8;
constexpr qsizetype publicKeySize = crypto_sign_PUBLICKEYBYTES;
constexpr qsizetype signatureSize = crypto_sign_BYTES;
constexpr qsizetype hashSize = crypto_generichash_BYTES_MAX;
static_assert(publicKeySize == 32 && signatureSize == 64 && hashSize == 64);

// Has no trailing space because the text after it is discarded; trustedPrefix includes its space
// because what follows it is signed and must be cut out exactly.
constexpr QByteArrayView untrustedPrefix = "untrusted comment:";
constexpr QByteArrayView trustedPrefix = "trusted comment: ";
constexpr QByteArrayView keyAlgorithm = "Ed";
constexpr QByteArrayView hashedAlgorithm = "ED";
constexpr QByteArrayView legacyAlgorithm = "Ed";

const QString unreadableSignature = u"The update's signature could not be read"_s;
const QString unreadableKey = u"The update key could not be read"_s;
const QString otherKey = u"The update is signed with another key"_s;
const QString verificationFailed = u"The signature verification failed"_s;

struct PublicKey {
    QByteArray keyId;
    QByteArray key;
};

struct Signature {
    QByteArray algorithm;
    QByteArray keyId;
    QByteArray signature;
    QByteArray trustedComment;
    QByteArray globalSignature;
};

// The lines of a minisign file; "\r\n" endings are accepted and trailing blank lines dropped.
QList<QByteArray> lines(const QByteArray& text) {
    QList<QByteArray> result = text.split('\n');
    for (QByteArray& line : result) {
        // Stripped before the blank lines are dropped, so that a last line holding only "\r"
        // counts as blank: "a\r\n\r\n" gives just "a".
        if (line.endsWith('\r'))
            line.chop(1);
    }
    while (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

// Fails on any character outside the Base64 alphabet, where Qt's default would skip it and decode
// the rest.
std::optional<QByteArray> strictBase64(QByteArrayView text) {
    auto decoded =
        QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

// Base64 is undone twice: once for the whole file, then for its second line, which holds the key.
std::optional<PublicKey> readPublicKey(const QString& publicKeyBase64) {
    const auto file = strictBase64(publicKeyBase64.trimmed().toUtf8());
    if (!file)
        return std::nullopt;
    const QList<QByteArray> fileLines = lines(*file);
    if (fileLines.size() != 2 || !fileLines[0].startsWith(untrustedPrefix))
        return std::nullopt;
    const auto keyLine = strictBase64(fileLines[1]);
    if (!keyLine || keyLine->size() != algorithmSize + keyIdSize + publicKeySize ||
        !keyLine->startsWith(keyAlgorithm))
        return std::nullopt;
    return PublicKey{keyLine->mid(algorithmSize, keyIdSize),
                     keyLine->mid(algorithmSize + keyIdSize)};
}

std::optional<Signature> readSignature(const QString& signatureText) {
    QByteArray file = signatureText.toUtf8();
    // The prefix contains a space and a colon, which Base64 lacks, so the two forms cannot be
    // confused. Plain text with blanks before the prefix lands in the Base64 branch and is
    // refused.
    if (!file.startsWith(untrustedPrefix)) {
        // Manifests often carry the .minisig file Base64-encoded as a whole.
        const auto decoded = strictBase64(file.trimmed());
        if (!decoded)
            return std::nullopt;
        file = *decoded;
    }
    const QList<QByteArray> fileLines = lines(file);
    // The first comment is covered by no signature, so it serves only to recognise the file and is
    // not kept.
    if (fileLines.size() != 4 || !fileLines[0].startsWith(untrustedPrefix) ||
        !fileLines[2].startsWith(trustedPrefix))
        return std::nullopt;

    const auto signatureLine = strictBase64(fileLines[1]);
    if (!signatureLine || signatureLine->size() != algorithmSize + keyIdSize + signatureSize)
        return std::nullopt;
    const QByteArray algorithm = signatureLine->first(algorithmSize);
    if (algorithm != hashedAlgorithm && algorithm != legacyAlgorithm)
        return std::nullopt;

    const auto globalSignature = strictBase64(fileLines[3]);
    if (!globalSignature || globalSignature->size() != signatureSize)
        return std::nullopt;

    return Signature{algorithm, signatureLine->mid(algorithmSize, keyIdSize),
                     signatureLine->mid(algorithmSize + keyIdSize),
                     fileLines[2].mid(trustedPrefix.size()), *globalSignature};
}

// The signature must hold 64 bytes and the key 32, as libsodium reads that many whatever the
// arrays' sizes.
bool verifyDetached(const QByteArray& signature, QByteArrayView message, const QByteArray& key) {
    if (message.isNull())
        message = QByteArrayView("", 0); // an empty download still needs a valid pointer
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(message.data()),
                                       static_cast<unsigned long long>(message.size()),
                                       reinterpret_cast<const unsigned char*>(key.data())) == 0;
}

} // namespace

std::expected<MinisignCheck, QString> MinisignCheck::start(const QString& signatureText,
                                                           const QString& publicKeyBase64,
                                                           qint64 legacyLimit) {
    // A repeated call returns 1, so only a negative result is a failure.
    if (sodium_init() < 0)
        return std::unexpected(u"The signature check could not be started"_s);

    const auto key = readPublicKey(publicKeyBase64);
    if (!key)
        return std::unexpected(unreadableKey);
    const auto signature = readSignature(signatureText);
    if (!signature)
        return std::unexpected(unreadableSignature);
    // The id is only a label that allows a clearer message; the proof that the key matches comes
    // in finish.
    if (signature->keyId != key->keyId)
        return std::unexpected(otherKey);

    MinisignCheck check;
    check.m_key = key->key;
    check.m_signature = signature->signature;
    check.m_trustedComment = signature->trustedComment;
    check.m_globalSignature = signature->globalSignature;
    check.m_legacy = signature->algorithm == legacyAlgorithm;
    check.m_legacyLimit = legacyLimit;
    if (!check.m_legacy) {
        check.m_hash = std::make_unique<crypto_generichash_state>();
        // No hash key is used, and the length given here must equal the one asked for in finish.
        if (crypto_generichash_init(check.m_hash.get(), nullptr, 0, hashSize) != 0)
            return std::unexpected(verificationFailed);
    }
    return check;
}

std::expected<void, QString> MinisignCheck::add(QByteArrayView piece) {
    if (piece.isEmpty())
        return {};
    if (m_legacy) {
        // Tested before appending, so memory stays within the limit: with a limit of 100 and 90
        // bytes held, a piece of 10 fits and one of 11 fails. A refused piece is not kept, so the
        // caller must stop there.
        if (m_legacyData.size() + piece.size() > m_legacyLimit)
            return std::unexpected(
                u"The update's signature is in the legacy format, which is taken only for files "
                u"of up to %1 bytes"_s.arg(m_legacyLimit));
        m_legacyData.append(piece);
        return {};
    }
    if (crypto_generichash_update(m_hash.get(),
                                  reinterpret_cast<const unsigned char*>(piece.data()),
                                  static_cast<unsigned long long>(piece.size())) != 0)
        return std::unexpected(verificationFailed);
    return {};
}

// Ends the hash state, so no piece may follow and a second call cannot succeed for a hashed
// signature.
std::expected<QString, QString> MinisignCheck::finish() {
    if (m_legacy) {
        if (!verifyDetached(m_signature, m_legacyData, m_key))
            return std::unexpected(verificationFailed);
    } else {
        std::array<unsigned char, hashSize> hash{};
        if (crypto_generichash_final(m_hash.get(), hash.data(), hash.size()) != 0 ||
            !verifyDetached(m_signature, QByteArrayView(hash.data(), hash.size()), m_key))
            return std::unexpected(verificationFailed);
    }
    // The trusted comment is signed together with the data signature.
    if (!verifyDetached(m_globalSignature, m_signature + m_trustedComment, m_key))
        return std::unexpected(verificationFailed);
    // Decoded only after the raw bytes were verified, so the conversion cannot affect the result.
    return QString::fromUtf8(m_trustedComment);
}

// The default legacy limit applies here too, even though the data is already in memory.
std::expected<QString, QString> verifyMinisign(QByteArrayView data, const QString& signatureText,
                                               const QString& publicKeyBase64) {
    auto check = MinisignCheck::start(signatureText, publicKeyBase64);
    if (!check)
        return std::unexpected(check.error());
    if (const auto added = check->add(data); !added)
        return std::unexpected(added.error());
    return check->finish();
}

// Uses the same parser as start, so a text accepted here is not refused there as unreadable.
bool isMinisignPublicKey(const QString& publicKeyBase64) {
    return readPublicKey(publicKeyBase64).has_value();
}
