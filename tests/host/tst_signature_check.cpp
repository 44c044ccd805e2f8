/*
 * Checks the verification of minisign signatures, and the recognition of public key files, against
 * keys and signatures that the real minisign command makes during the run. Two key pairs are
 * generated once, before the data functions, which sign a fixed payload with them and then damage
 * copies of the results in one respect at a time. The test functions feed each row to the checker,
 * whole or in pieces, and compare its answer with the expected error text or trusted comment.
 */
#include "host/signature_check.h"
#include "minisign_tool.h"
#include "test_files.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The tests compare whole messages, so a change to the checker's wording has to be repeated in
// these constants.
const QString verificationFailed = u"The signature verification failed"_s;
const QString unreadableSignature = u"The update's signature could not be read"_s;
const QString unreadableKey = u"The update key could not be read"_s;
const QString otherKey = u"The update is signed with another key"_s;

using Format = MinisignTool::Format;

// Stands in for an installer: enough bytes that the hash and the data differ in length.
QByteArray payload() {
    // The same bytes come back on each call, starting 7, 138, 18, so a signature made from one
    // call fits the data of another. As 131 and 251 share no factor, the pattern repeats only
    // after 251 bytes.
    QByteArray bytes;
    for (int i = 0; i < 5000; ++i)
        bytes.append(char((i * 131 + 7) % 251));
    return bytes;
}

QList<QString> signatureLines(const QString& signature) {
    // Skipping empty parts drops the piece after the final line break, so a file of four lines
    // gives four entries.
    return signature.split(u'\n', Qt::SkipEmptyParts);
}

// The two bytes that name the algorithm of a signature file.
QByteArray algorithmOf(const QString& signature) {
    const QList<QString> lines = signatureLines(signature);
    // With too few lines the answer is empty, which fails the caller's comparison instead of
    // indexing past the end.
    if (lines.size() < 2)
        return {};
    // The second line decodes to the algorithm in bytes 0 and 1, the key id in bytes 2 to 9, and
    // then the signature itself.
    return QByteArray::fromBase64(lines[1].toLatin1()).first(2);
}

// A signature line with its Base64 payload changed by `edit`.
QString editedLine(const QString& line, qsizetype offset, const QByteArray& replacement) {
    // As many bytes are overwritten as are put in, so the line keeps its length and still decodes;
    // only its meaning changes.
    QByteArray bytes = QByteArray::fromBase64(line.toLatin1());
    bytes.replace(offset, replacement.size(), replacement);
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

class TestSignatureCheck : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Built from the path of m_dir, which therefore has to stay declared before it.
    MinisignTool m_minisign{m_dir.path()};
    QString m_key;      // the embedded form of the signing key
    QString m_otherKey; // the embedded form of an unrelated key

    // The default comment is also what inPieces expects back from a successful check, so the two
    // must change together.
    QString sign(const QByteArray& data, Format format, const QString& keyName = u"main"_s,
                 const QString& trustedComment = u"Ondrake Zude 1.4.2 for Linux"_s) {
        return m_minisign.sign(data, format, keyName, trustedComment);
    }

private slots:
    // Qt Test runs this once before the other slots and skips them if it fails, so no row is built
    // without the tool or the keys.
    void initTestCase() {
        QVERIFY2(MinisignTool::isInstalled(),
                 "The minisign command is missing; run scripts/deps to install it");
        QVERIFY(m_dir.isValid());
        // The names given here are those that sign takes later, and "main" also names the main.pub
        // file read below.
        m_key = m_minisign.generateKey(u"main"_s);
        m_otherKey = m_minisign.generateKey(u"other"_s);
        QVERIFY(!m_key.isEmpty() && !m_otherKey.isEmpty());
    }

    void verify_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("error"); // empty: the check passes

        const QByteArray data = payload();
        QByteArray flipped = data;
        // Flips the lowest bit of one byte in the middle; the length stays the same, so only the
        // content can give it away.
        flipped[2500] = char(flipped[2500] ^ 0x01);

        // A prehashed signature covers a hash of the data, a legacy one the data itself, so both
        // formats are tried on intact, altered and empty data.
        const QString prehashed = sign(data, Format::Prehashed);
        const QString legacy = sign(data, Format::Legacy);
        const QString byOther = sign(data, Format::Prehashed, u"other"_s);
        const QString emptyPrehashed = sign({}, Format::Prehashed);
        const QString emptyLegacy = sign({}, Format::Legacy);
        const QString unicodeComment =
            sign(data, Format::Prehashed, u"main"_s, u"Ondrake Zude 1.5 — «stable»"_s);
        // Makes sure the tool really produced both formats; otherwise the prehashed and legacy
        // rows could silently test the same one. The two names differ only in the case of the
        // second letter.
        QCOMPARE(algorithmOf(prehashed), "ED");
        QCOMPARE(algorithmOf(legacy), "Ed");
        QCOMPARE(algorithmOf(emptyPrehashed), "ED");
        QCOMPARE(algorithmOf(emptyLegacy), "Ed");

        QList<QString> lines = signatureLines(prehashed);
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[2].startsWith(u"trusted comment: "_s));
        QList<QString> tamperedComment = lines;
        // The comment is changed without signing anew, so the global signature no longer fits
        // although the data's own signature still does.
        tamperedComment[2] = u"trusted comment: Ondrake Zude 9.9.9 for Linux"_s;
        QList<QString> tamperedGlobal = lines;
        // The length is given because the first byte is zero, which would otherwise end the string
        // at once.
        tamperedGlobal[3] = editedLine(lines[3], 10, QByteArray("\x00\x01", 2));
        QList<QString> unknownAlgorithm = lines;
        unknownAlgorithm[1] = editedLine(lines[1], 0, "XX");

        // Another key's signature relabelled with this key's id must still fail.
        const QByteArray mainId = QByteArray::fromBase64(lines[1].toLatin1()).mid(2, 8);
        QList<QString> relabelled = signatureLines(byOther);
        // With the id of the main key in bytes 2 to 9 the signature passes for that key's, so the
        // refusal has to come from the cryptographic check and not from comparing ids.
        relabelled[1] = editedLine(relabelled[1], 2, mainId);

        // join puts the separator only between parts; the one added at the end gives the last line
        // its line break.
        const auto joined = [](const QList<QString>& parts, const QString& separator) {
            return parts.join(separator) + separator;
        };

        QTest::newRow("prehashed") << data << prehashed << m_key << QString();
        QTest::newRow("legacy") << data << legacy << m_key << QString();
        // The checker takes the signature file either as plain text or encoded once more as a
        // whole.
        QTest::newRow("signature file Base64-encoded")
            << data << QString::fromLatin1(prehashed.toUtf8().toBase64()) << m_key << QString();
        QTest::newRow("legacy signature file Base64-encoded")
            << data << QString::fromLatin1(legacy.toUtf8().toBase64()) << m_key << QString();
        QTest::newRow("CRLF line endings")
            << data << joined(lines, u"\r\n"_s) << m_key << QString();
        QTest::newRow("no trailing newline") << data << lines.join(u'\n') << m_key << QString();
        QTest::newRow("non-ASCII trusted comment") << data << unicodeComment << m_key << QString();
        QTest::newRow("empty file, prehashed")
            << QByteArray() << emptyPrehashed << m_key << QString();
        QTest::newRow("empty file, legacy") << QByteArray() << emptyLegacy << m_key << QString();

        QTest::newRow("one flipped byte, prehashed")
            << flipped << prehashed << m_key << verificationFailed;
        QTest::newRow("one flipped byte, legacy")
            << flipped << legacy << m_key << verificationFailed;
        QTest::newRow("truncated data")
            << data.chopped(1) << prehashed << m_key << verificationFailed;
        // A genuine signature by the right key, but for no bytes at all.
        QTest::newRow("empty file's signature for other data")
            << data << emptyPrehashed << m_key << verificationFailed;
        QTest::newRow("tampered trusted comment")
            << data << joined(tamperedComment, u"\n"_s) << m_key << verificationFailed;
        QTest::newRow("tampered global signature")
            << data << joined(tamperedGlobal, u"\n"_s) << m_key << verificationFailed;
        // Only the key id tells this case from a failed verification, hence a message of its own.
        QTest::newRow("another key") << data << byOther << m_key << otherKey;
        QTest::newRow("another key's signature under this key's id")
            << data << joined(relabelled, u"\n"_s) << m_key << verificationFailed;
        QTest::newRow("checked against the other key")
            << data << prehashed << m_otherKey << otherKey;

        // From here on the signature cannot be parsed, which is reported differently from one that
        // parses but does not fit.
        QTest::newRow("garbage signature")
            << data << u"this is not a signature"_s << m_key << unreadableSignature;
        QTest::newRow("empty signature") << data << QString() << m_key << unreadableSignature;
        // The first two lines alone would still hold a valid signature of the data, yet the file
        // is refused as incomplete.
        QTest::newRow("signature missing its trusted comment")
            << data << joined(lines.first(2), u"\n"_s) << m_key << unreadableSignature;
        QTest::newRow("unknown algorithm")
            << data << joined(unknownAlgorithm, u"\n"_s) << m_key << unreadableSignature;
        QList<QString> truncated = lines;
        // Eight characters are two whole Base64 groups, so the rest still decodes, but to too few
        // bytes.
        truncated[1].chop(8);
        QTest::newRow("truncated signature line")
            << data << joined(truncated, u"\n"_s) << m_key << unreadableSignature;
        QList<QString> notBase64 = lines;
        // An asterisk is outside the Base64 alphabet; one character replaces one, so the length of
        // the line gives no hint.
        notBase64[1].replace(4, 1, u'*');
        QTest::newRow("signature line not Base64")
            << data << joined(notBase64, u"\n"_s) << m_key << unreadableSignature;
        // The four lines before it are intact, so trailing text is enough for a refusal.
        QTest::newRow("extra line after the signature")
            << data << joined(lines + QList<QString>{u"one more line"_s}, u"\n"_s) << m_key
            << unreadableSignature;
        QTest::newRow("a key file instead of a signature")
            << data << QString::fromLatin1(readWholeFile(m_minisign.path(u"main.pub"_s))) << m_key
            << unreadableSignature;

        const QByteArray pubFile = readWholeFile(m_minisign.path(u"main.pub"_s));
        // The empty piece after the last line break is kept, so joining the lines again restores
        // the file's ending.
        QList<QByteArray> pubLines = pubFile.split('\n');
        QVERIFY(pubLines.size() >= 2);
        QByteArray shortKey = QByteArray::fromBase64(pubLines[1]);
        QCOMPARE(shortKey.size(), 42);
        shortKey.chop(1);
        QList<QByteArray> shortPub = pubLines;
        shortPub[1] = shortKey.toBase64();
        // The embedded key is the whole key file in Base64. That outer layer stays valid here, and
        // only the key inside is short, 41 bytes instead of 42.
        QTest::newRow("wrong-length key")
            << data << prehashed << QString::fromLatin1(shortPub.join('\n').toBase64())
            << unreadableKey;
        // This is valid Base64 too, but it decodes to the bare key bytes and not to a file with a
        // comment line.
        QTest::newRow("key line without its file")
            << data << prehashed << QString::fromLatin1(pubLines[1]) << unreadableKey;
        QTest::newRow("garbage key")
            << data << prehashed << u"not Base64 at all!"_s << unreadableKey;
        QTest::newRow("empty key") << data << prehashed << QString() << unreadableKey;
    }

    void verify() {
        QFETCH(QByteArray, data);
        QFETCH(QString, signature);
        QFETCH(QString, key);
        QFETCH(QString, error);

        const auto result = verifyMinisign(data, signature, key);
        // Success becomes an empty string, so one comparison catches a wrong refusal, a wrong
        // acceptance and a wrong message.
        const QString failure = result ? QString() : result.error();
        QCOMPARE(failure, error);
    }

    void answersTheVerifiedTrustedComment() {
        const QString comment = u"ondrake-zude 0.5.1 linux-x86_64 — «stable»"_s;
        const auto result = verifyMinisign(
            payload(), sign(payload(), Format::Prehashed, u"main"_s, comment), m_key);
        QVERIFY(result);
        // The answer is the comment without its "trusted comment: " prefix, with the non-ASCII
        // characters intact.
        QCOMPARE(*result, comment);
    }

    // The download is checked as it arrives, in pieces of any size; a legacy signature needs the
    // whole file at once, and is refused past its limit.
    void inPieces_data() {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<int>("pieceSize");
        QTest::addColumn<qint64>("legacyLimit");
        QTest::addColumn<QString>("error");

        const QString prehashed = sign(payload(), Format::Prehashed);
        const QString legacy = sign(payload(), Format::Legacy);
        const qint64 size = payload().size();
        // The limit is one byte below the payload, 4999 for 5000 bytes, and the message names the
        // limit, not the size of the file.
        const QString overLimit = u"The update's signature is in the legacy format, which is taken "
                                  u"only for files of up to %1 bytes"_s.arg(size - 1);
        QTest::newRow("prehashed, byte by byte") << prehashed << 1 << size << QString();
        QTest::newRow("prehashed, uneven pieces") << prehashed << 777 << size << QString();
        // A limit of one byte must not matter here, since it applies to legacy signatures only.
        QTest::newRow("prehashed, past the legacy limit")
            << prehashed << 777 << qint64(1) << QString();
        // The limit is inclusive: 5000 bytes pass with a limit of 5000.
        QTest::newRow("legacy, uneven pieces") << legacy << 777 << size << QString();
        QTest::newRow("legacy, past its limit") << legacy << 777 << size - 1 << overLimit;
    }

    void inPieces() {
        QFETCH(QString, signature);
        QFETCH(int, pieceSize);
        QFETCH(qint64, legacyLimit);
        QFETCH(QString, error);
        auto check = MinisignCheck::start(signature, m_key, legacyLimit);
        // Starting succeeds even in the row over the limit, so that refusal has to come from add
        // or finish.
        QVERIFY(check);
        const QByteArray data = payload();
        // Begins as a success to let the loop run; the first error ends it and is kept for the
        // comparison.
        std::expected<QString, QString> result = u""_s;
        for (qsizetype at = 0; at < data.size() && result; at += pieceSize) {
            // The last piece may be shorter, and taking more than is left would be out of range:
            // with 777 bytes at a time, six full pieces make 4662 and the seventh has 338.
            if (const auto added = check->add(QByteArrayView(data).sliced(at).first(
                    std::min<qsizetype>(pieceSize, data.size() - at)));
                !added)
                result = std::unexpected(added.error());
        }
        // finish gives the verdict and is called only when the pieces were all accepted.
        if (result)
            result = check->finish();
        QCOMPARE(result ? QString() : result.error(), error);
        if (result)
            QCOMPARE(*result, u"Ondrake Zude 1.4.2 for Linux"_s);
    }

    // minisign names the key id in hexadecimal without leading zeros in the file's untrusted
    // comment, so a key file's length varies; its structure is what counts.
    void publicKeyFiles_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("usable");

        const QList<QByteArray> lines = readWholeFile(m_minisign.path(u"main.pub"_s)).split('\n');
        QVERIFY(lines.size() >= 2);
        const QByteArray keyLine = lines[1];
        const QByteArray key = QByteArray::fromBase64(keyLine);
        QCOMPARE(key.size(), 42);
        const QByteArray comment = "untrusted comment: minisign public key ";
        const auto file = [](const QByteArray& first, const QByteArray& second) {
            return first + '\n' + second + '\n';
        };
        const QByteArray shorter = file(comment + "5F8AA8D3DA09C", keyLine);
        // With 16 digits in the comment the file has 113 bytes and 152 Base64 characters; these 13
        // digits make it 110 and 148. The row thus fails a check that goes by a fixed length.
        QVERIFY(shorter.toBase64().size() != 152);

        QTest::newRow("as minisign made it") << file(lines[0], keyLine) << true;
        QTest::newRow("key id with leading zeros") << shorter << true;
        // The text after "untrusted comment: " is free.
        QTest::newRow("comment of the maker's own")
            << file("untrusted comment: release key", keyLine) << true;
        QTest::newRow("CRLF line endings") << (lines[0] + "\r\n" + keyLine + "\r\n") << true;
        QTest::newRow("no final line break") << (lines[0] + '\n' + keyLine) << true;

        QTest::newRow("key one byte short") << file(lines[0], key.chopped(1).toBase64()) << false;
        QTest::newRow("key one byte long") << file(lines[0], (key + 'x').toBase64()) << false;
        // The key is refused under the algorithm name of prehashed signatures, although it
        // verifies those as well.
        QTest::newRow("another algorithm")
            << file(lines[0], ("ED" + key.sliced(2)).toBase64()) << false;
        QTest::newRow("no comment line") << (keyLine + '\n') << false;
        QTest::newRow("not a comment") << file("comment: minisign public key", keyLine) << false;
        QTest::newRow("a line more") << file(lines[0], keyLine) + "extra\n" << false;
        // 42 bytes encode to 56 characters without padding; two are swapped for two others, so the
        // length is unchanged.
        QTest::newRow("key line not Base64") << file(lines[0], keyLine.chopped(2) + "*=") << false;
    }

    void publicKeyFiles() {
        QFETCH(QByteArray, file);
        QFETCH(bool, usable);
        // The file is encoded as a whole first, the same form in which verifyMinisign takes its
        // key.
        QCOMPARE(isMinisignPublicKey(QString::fromLatin1(file.toBase64())), usable);
    }
};

QTEST_GUILESS_MAIN(TestSignatureCheck)
#include "tst_signature_check.moc"
