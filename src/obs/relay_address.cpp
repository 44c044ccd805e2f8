#include "obs/relay_address.h"

#include "common/blanks.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QStringView>

namespace {

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// "srt://" with the letters in any case. ASCII only: a Unicode case fold would also take the
// long s (U+017F) for an "s".
bool startsWithScheme(QStringView text) {
    constexpr QStringView scheme = u"srt://";
    if (text.size() < scheme.size())
        return false;
    for (qsizetype i = 0; i < scheme.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        if (c != scheme[i].unicode())
            return false;
    }
    return true;
}

// Appends the characters a run of escaped bytes stands for. False unless the bytes are well-formed
// UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut-off sequence.
// QString::fromUtf8 would substitute U+FFFD instead, and a streamid with a replacement character
// in it names no stream anybody configured.
bool appendUtf8(QString& out, const QByteArray& bytes) {
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const uchar lead = uchar(bytes[i]);
        if (lead < 0x80) {
            out += QChar(lead);
            ++i;
            continue;
        }
        qsizetype length = 0;
        char32_t code = 0;
        uchar low = 0x80; // bounds of the second byte; the later ones are always 80..BF
        uchar high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0; // overlong below U+0800
            else if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90; // overlong below U+10000
            else if (lead == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false; // a continuation byte, C0/C1 (always overlong) or F5 and up
        }
        if (i + length > size)
            return false;
        for (qsizetype k = 1; k < length; ++k) {
            const uchar next = uchar(bytes[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code >= 0x10000) {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        } else {
            out += QChar(char16_t(code));
        }
        i += length;
    }
    return true;
}

// A query value with "+" read as a space and percent escapes as UTF-8. A value that does not
// decode is kept as written rather than dropped, so that it still compares equal to itself.
QString decodeQueryValue(QStringView raw) {
    QString decoded;
    decoded.reserve(raw.size());
    QByteArray bytes;
    for (qsizetype i = 0; i < raw.size();) {
        const QChar c = raw[i];
        if (c != u'%') {
            decoded += c == u'+' ? QChar(u' ') : c;
            ++i;
            continue;
        }
        // A run of escapes is decoded at once, as a multi-byte character spans several of them.
        // Characters written as such always encode to whole sequences, so no sequence can be
        // completed across the end of a run.
        bytes.clear();
        while (i < raw.size() && raw[i] == u'%') {
            const int high = i + 1 < raw.size() ? hexDigit(raw[i + 1]) : -1;
            const int low = i + 2 < raw.size() ? hexDigit(raw[i + 2]) : -1;
            if (high < 0 || low < 0)
                return raw.toString();
            bytes += char(high * 16 + low);
            i += 3;
        }
        if (!appendUtf8(decoded, bytes))
            return raw.toString();
    }
    return decoded;
}

// The value of the first "streamid" option (key in any case); later ones do not count.
QString findStreamid(QStringView query) {
    for (const QStringView piece : query.split(u'&')) {
        const qsizetype equals = piece.indexOf(u'=');
        const QStringView key = equals < 0 ? piece : piece.first(equals);
        if (key.toString().toLower() != u"streamid")
            continue;
        return equals < 0 ? QString() : decodeQueryValue(piece.sliced(equals + 1));
    }
    return {};
}

// The options of an address as written, read from its text alone (it need not parse): after the
// first "?", up to the next "#", empty ones left out.
QList<QStringView> rawQueryPieces(QStringView address) {
    const qsizetype question = address.indexOf(u'?');
    if (question < 0)
        return {};
    QStringView query = address.sliced(question + 1);
    const qsizetype hash = query.indexOf(u'#');
    if (hash >= 0)
        query = query.first(hash);
    return query.split(u'&', Qt::SkipEmptyParts);
}

QString pieceKey(QStringView piece) {
    const qsizetype equals = piece.indexOf(u'=');
    return (equals < 0 ? piece : piece.first(equals)).toString().toLower();
}

// An address without a streamid names no stream, so it matches nothing, not even itself.
bool sameRelay(const std::optional<SrtAddress>& a, const std::optional<SrtAddress>& b) {
    return a && b && !a->streamid.isEmpty() && *a == *b;
}

bool sameStream(const std::optional<SrtAddress>& a, const std::optional<SrtAddress>& b) {
    return a && b && !a->streamid.isEmpty() && a->streamid == b->streamid;
}

} // namespace

std::optional<SrtAddress> parseSrtAddress(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    return parseSrtAddress(value.toString());
}

std::optional<SrtAddress> parseSrtAddress(const QString& text) {
    const QStringView address = trimBlanks(text);
    if (!startsWithScheme(address))
        return std::nullopt;
    const qsizetype size = address.size();
    qsizetype at = 6;

    // Host: a bracketed IPv6 literal if there is one, else everything up to ":", "/", "?" or
    // "#". A lone "[" falls back to the second form.
    qsizetype hostEnd = -1;
    if (at < size && address[at] == u'[') {
        const qsizetype close = address.indexOf(u']', at + 1);
        if (close > at + 1)
            hostEnd = close + 1;
    }
    if (hostEnd < 0) {
        hostEnd = at;
        while (hostEnd < size && address[hostEnd] != u'/' && address[hostEnd] != u':' &&
               address[hostEnd] != u'?' && address[hostEnd] != u'#')
            ++hostEnd;
        if (hostEnd == at)
            return std::nullopt;
    }
    SrtAddress parsed;
    parsed.host = address.sliced(at, hostEnd - at).toString().toLower();
    at = hostEnd;

    // Each optional part counts only where the one before it ended: "host:abc" has no port and
    // hence no query, "host/live?..." no query.
    if (at + 1 < size && address[at] == u':' && isAsciiDigit(address[at + 1])) {
        qsizetype portEnd = at + 1;
        while (portEnd < size && isAsciiDigit(address[portEnd]))
            ++portEnd;
        parsed.port = address.sliced(at + 1, portEnd - at - 1).toString();
        at = portEnd;
    }
    if (at < size && address[at] == u'/')
        ++at;
    if (at < size && address[at] == u'?') {
        QStringView query = address.sliced(at + 1);
        const qsizetype hash = query.indexOf(u'#');
        if (hash >= 0)
            query = query.first(hash);
        parsed.streamid = findStreamid(query);
    }
    return parsed;
}

bool isSameRelay(const QJsonValue& a, const QJsonValue& b) {
    return sameRelay(parseSrtAddress(a), parseSrtAddress(b));
}

bool isSameRelay(const QString& a, const QString& b) {
    return sameRelay(parseSrtAddress(a), parseSrtAddress(b));
}

bool isSameStream(const QJsonValue& a, const QJsonValue& b) {
    return sameStream(parseSrtAddress(a), parseSrtAddress(b));
}

bool isSameStream(const QString& a, const QString& b) {
    return sameStream(parseSrtAddress(a), parseSrtAddress(b));
}

QString mergeRelayQuery(const QString& newAddress, const QJsonValue& current) {
    if (!current.isString())
        return newAddress;
    const QString currentText = current.toString();
    if (!parseSrtAddress(currentText))
        return newAddress;

    QSet<QString> taken;
    for (const QStringView piece : rawQueryPieces(newAddress))
        taken.insert(pieceKey(piece));
    QStringList extra;
    for (const QStringView piece : rawQueryPieces(currentText)) {
        if (!taken.contains(pieceKey(piece)))
            extra << piece.toString();
    }
    if (extra.isEmpty())
        return newAddress;
    return newAddress + (newAddress.contains(u'?') ? u'&' : u'?') + extra.join(u'&');
}
