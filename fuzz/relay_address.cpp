// SRT addresses from OBS's media source settings and from the service. The input is two texts,
// split at the first line break; without one, the text is compared with itself.
#include "obs/relay_address.h"
#include "common/blanks.h"
#include "fuzz_check.h"

#include <QHashSeed>
#include <QRegularExpression>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QHashSeed::setDeterministicGlobalSeed();
    return 0;
}

namespace {

// A streamid value decoded the plain way: "+" as a space, escapes as bytes, the whole as strict
// UTF-8; anything that does not decode stays as written.
QString patternDecode(const QString& raw) {
    static const QRegularExpression badEscape(u"%(?![0-9A-Fa-f]{2})"_s);
    QString value = raw;
    value.replace(u'+', u' ');
    if (value.contains(badEscape))
        return raw;
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString decoded = utf8(QByteArray::fromPercentEncoding(value.toUtf8()));
    return utf8.hasError() ? raw : decoded;
}

// The parse as the pattern it was written from, to hold the hand-written scanner to.
std::optional<SrtAddress> patternParse(const QString& text) {
    static const QRegularExpression pattern(
        u"^[sS][rR][tT]://(\\[[^\\]]+\\]|[^/:?#]+)(?::([0-9]+))?/?(?:\\?([^#]*))?"_s);
    const QRegularExpressionMatch match = pattern.match(trimBlanks(text).toString());
    if (!match.hasMatch())
        return std::nullopt;
    SrtAddress address{match.captured(1).toLower(), match.captured(2), {}};
    for (const QString& piece : match.captured(3).split(u'&')) {
        const qsizetype equals = piece.indexOf(u'=');
        if ((equals < 0 ? piece : piece.first(equals)).toLower() != u"streamid"_s)
            continue;
        address.streamid = equals < 0 ? QString() : patternDecode(piece.sliced(equals + 1));
        break;
    }
    return address;
}

void checkAddress(const QString& text) {
    const auto parsed = parseSrtAddress(text);
    require(parsed == patternParse(text), "the parse matches its pattern");
    require(parsed == parseSrtAddress(QJsonValue(text)), "text and JSON text parse alike");
    if (parsed) {
        require(!parsed->host.isEmpty(), "a parsed address has a host");
        for (const QChar c : parsed->port)
            require(c >= u'0' && c <= u'9', "a port is ASCII digits");
    }
    require(isSameRelay(text, text) == (parsed && !parsed->streamid.isEmpty()),
            "an address with a stream is the same relay as itself");
    require(mergeRelayQuery(text, QJsonValue(text)) == text,
            "merging an address with itself changes nothing");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString input = inputText(data, size);
    const qsizetype split = input.indexOf(u'\n');
    const QString a = split < 0 ? input : input.first(split);
    const QString b = split < 0 ? input : input.sliced(split + 1);
    checkAddress(a);
    checkAddress(b);

    const bool sameRelay = isSameRelay(a, b);
    require(sameRelay == isSameRelay(QJsonValue(a), QJsonValue(b)), "both forms agree");
    require(!sameRelay || isSameStream(a, b), "the same relay carries the same stream");
    require(!sameRelay || isSameRelay(b, a), "the same relay both ways");
    require(isSameStream(a, b) == isSameStream(QJsonValue(a), QJsonValue(b)), "both forms agree");
    require(mergeRelayQuery(a, QJsonValue(b)).startsWith(a), "a merge keeps the new address");
    return 0;
}
