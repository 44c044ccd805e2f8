#pragma once

#include <QByteArrayView>
#include <QString>
#include <expected>

// Checks a downloaded update against its minisign signature.
//
// signatureText is the .minisig file as text, or that file Base64-encoded as a whole.
// publicKeyBase64 is the program's embedded key: the Base64 of the whole minisign public-key file
// (its "untrusted comment:" line, then the key line).
//
// Both signature algorithms are accepted: "ED" (the BLAKE2b-512 hash of the data is signed, the
// default) and "Ed" (the data itself is signed, the legacy format). The trusted comment is checked
// as well; a tampered one fails like tampered data.
std::expected<void, QString> verifyMinisign(QByteArrayView data, const QString& signatureText,
                                            const QString& publicKeyBase64);
