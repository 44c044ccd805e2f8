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
        if (line.endsWith('\r'))
            line.chop(1);
    }
    while (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

std::optional<QByteArray> strictBase64(QByteArrayView text) {
    auto decoded =
        QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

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
    if (!file.startsWith(untrustedPrefix)) {
        // Manifests often carry the .minisig file Base64-encoded as a whole.
        const auto decoded = strictBase64(file.trimmed());
        if (!decoded)
            return std::nullopt;
        file = *decoded;
    }
    const QList<QByteArray> fileLines = lines(file);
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

bool verifyDetached(const QByteArray& signature, QByteArrayView message, const QByteArray& key) {
    if (message.isNull())
        message = QByteArrayView("", 0); // an empty download still needs a valid pointer
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(message.data()),
                                       static_cast<unsigned long long>(message.size()),
                                       reinterpret_cast<const unsigned char*>(key.data())) == 0;
}

} // namespace

std::expected<void, QString> verifyMinisign(QByteArrayView data, const QString& signatureText,
                                            const QString& publicKeyBase64) {
    if (sodium_init() < 0)
        return std::unexpected(u"The signature check could not be started"_s);

    const auto key = readPublicKey(publicKeyBase64);
    if (!key)
        return std::unexpected(unreadableKey);
    const auto signature = readSignature(signatureText);
    if (!signature)
        return std::unexpected(unreadableSignature);
    if (signature->keyId != key->keyId)
        return std::unexpected(otherKey);

    if (signature->algorithm == hashedAlgorithm) {
        std::array<unsigned char, hashSize> hash{};
        if (crypto_generichash(hash.data(), hash.size(),
                               reinterpret_cast<const unsigned char*>(data.data()),
                               static_cast<unsigned long long>(data.size()), nullptr, 0) != 0)
            return std::unexpected(verificationFailed);
        if (!verifyDetached(signature->signature, QByteArrayView(hash.data(), hash.size()),
                            key->key))
            return std::unexpected(verificationFailed);
    } else if (!verifyDetached(signature->signature, data, key->key)) {
        return std::unexpected(verificationFailed);
    }

    // The trusted comment is signed together with the data signature.
    const QByteArray global = signature->signature + signature->trustedComment;
    if (!verifyDetached(signature->globalSignature, global, key->key))
        return std::unexpected(verificationFailed);
    return {};
}
