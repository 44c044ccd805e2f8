/*
 * Turns a Session into JSON text and back. encodeSession() writes the keys in a fixed order.
 * decodeSession() escapes inner byte order marks, parses the result with Qt, searches the same
 * escaped text for repeated keys and then checks each field's type. Offsets into the escaped text
 * are mapped back before position() turns them into a line and column, so that messages point into
 * the bytes the caller passed.
 */
#include "host/session_codec.h"

#include "common/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>

using namespace Qt::StringLiterals;

namespace {

// The order of both arrays matters: decodeSession() fills Session by index, so the first entry
// here must stay the password's key and the first optional one the server id's.
constexpr std::array requiredKeys{"obs_password", "pairing_code", "twitch_channel"};
constexpr std::array optionalKeys{"server_id", "link_token", "platform"};

QString position(const QByteArray& text, qsizetype offset) {
    int line = 1;
    int column = 1;
    for (qsizetype i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((text[i] & 0xC0) != 0x80) { // count characters, not UTF-8 continuation bytes
            ++column;
        }
    }
    return QStringLiteral("at line %1 column %2").arg(line).arg(column);
}

struct KeyAt {
    QString key;
    qsizetype offset;
};

// Qt's reader keeps one value per key silently, so the object's own keys are collected here from
// text that is already known to be valid JSON.
QList<KeyAt> topLevelKeys(const QByteArray& text) {
    QList<KeyAt> keys;
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == '"') {
            const qsizetype start = i;
            bool escaped = false;
            // Skips the string's body, so that brackets inside it do not change the depth. A
            // backslash makes the next character plain, and `i` stops on the closing quote.
            for (++i; i < text.size(); ++i) {
                if (escaped)
                    escaped = false;
                else if (text[i] == '\\')
                    escaped = true;
                else if (text[i] == '"')
                    break;
            }
            // Depth 1 is directly inside the outermost object; deeper strings belong to nested
            // values, whose keys may share a name with ours.
            if (depth != 1)
                continue;
            qsizetype next = i + 1;
            while (next < text.size() && QChar::isSpace(uchar(text[next])))
                ++next;
            // Only a key is followed by a colon; a string value at this depth is not.
            if (next >= text.size() || text[next] != ':')
                continue;
            const QByteArray raw = text.mid(start, i - start + 1);
            QString key = raw.contains('\\')
                              ? QJsonDocument::fromJson("[" + raw + "]").array().at(0).toString()
                              : QString::fromUtf8(raw.mid(1, raw.size() - 2));
            keys.append({std::move(key), start});
        }
    }
    return keys;
}

// Qt's reader drops a byte order mark that begins a string, which would change a value that starts
// with U+FEFF. Every mark but one that begins the file (which the reader skips) is handed to it as
// the escape "\ufeff" instead; `original` maps offsets back for the messages.
struct MarksEscaped {
    QByteArray text;
    QList<qsizetype> escapes; // where in `text`

    explicit MarksEscaped(const QByteArray& utf8) {
        static const QByteArray mark = "\xEF\xBB\xBF";
        // A mark at the very start is copied unchanged and gets no entry in `escapes`, as its
        // length does not change.
        qsizetype from = utf8.startsWith(mark) ? mark.size() : 0;
        text = utf8.first(from);
        for (qsizetype at = utf8.indexOf(mark, from); at >= 0; at = utf8.indexOf(mark, from)) {
            text += utf8.sliced(from, at - from);
            escapes.append(text.size());
            text += "\\ufeff";
            from = at + mark.size();
        }
        text += utf8.sliced(from);
    }

    // An escape has 6 bytes where the mark had 3, so each one passed shifts the offset by 3, and
    // an offset inside an escape maps to the start of its mark. For "a", a mark and "b", the b at
    // 7 maps back to 4.
    qsizetype original(qsizetype offset) const {
        qsizetype shift = 0;
        for (const qsizetype at : escapes) {
            if (offset <= at)
                break;
            if (offset < at + 6)
                return at - shift;
            shift += 3;
        }
        return offset - shift;
    }
};

} // namespace

QByteArray encodeSession(const Session& session) {
    QByteArray out = "{\n";
    const auto field = [&out](const char* key, const std::optional<QString>& value, bool last) {
        // An absent optional is written as null rather than left out; decodeSession() reads both
        // as absent.
        out += "  \"" + QByteArray(key) + "\": " + (value ? jsonString(*value) : "null");
        out += last ? "\n" : ",\n";
    };
    field("obs_password", session.obsPassword, false);
    field("pairing_code", session.pairingCode, false);
    field("twitch_channel", session.twitchChannel, false);
    field("server_id", session.serverId, false);
    field("link_token", session.linkToken, false);
    field("platform", session.platform, true);
    out += '}';
    return out;
}

std::expected<Session, QString> decodeSession(const QByteArray& utf8) {
    const MarksEscaped escaped(utf8);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(escaped.text, &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(error.errorString() + u' ' +
                               position(utf8, escaped.original(error.offset)));
    if (!document.isObject())
        return std::unexpected(u"expected a JSON object "_s + position(utf8, 0));

    // This has to follow the successful parse, because topLevelKeys() relies on valid JSON.
    // Unknown keys may repeat and are ignored; for a known one the message points at the later
    // occurrence.
    const QList<KeyAt> keys = topLevelKeys(escaped.text);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const bool known = std::ranges::find(requiredKeys, keys[i].key) != requiredKeys.end() ||
                           std::ranges::find(optionalKeys, keys[i].key) != optionalKeys.end();
        if (!known)
            continue;
        for (qsizetype j = 0; j < i; ++j) {
            if (keys[j].key == keys[i].key)
                return std::unexpected(u"duplicate field `%1` "_s.arg(keys[i].key) +
                                       position(utf8, escaped.original(keys[i].offset)));
        }
    }

    const QJsonObject object = document.object();
    const QString end = position(utf8, utf8.size());
    std::array<QString, requiredKeys.size()> required;
    for (size_t i = 0; i < requiredKeys.size(); ++i) {
        const QJsonValue value = object.value(QLatin1String(requiredKeys[i]));
        // Undefined means that the key is absent. A null is present, so it passes here and fails
        // the string check below.
        if (value.isUndefined())
            return std::unexpected(u"missing field `%1` "_s.arg(requiredKeys[i]) + end);
        if (!value.isString())
            return std::unexpected(
                u"invalid type for field `%1`: expected a string"_s.arg(requiredKeys[i]));
        required[i] = value.toString();
    }
    std::array<std::optional<QString>, optionalKeys.size()> optional;
    for (size_t i = 0; i < optionalKeys.size(); ++i) {
        const QJsonValue value = object.value(QLatin1String(optionalKeys[i]));
        // Null and a missing key both leave the optional empty; a number, boolean, array or object
        // is an error.
        if (value.isString())
            optional[i] = value.toString();
        else if (!value.isNull() && !value.isUndefined())
            return std::unexpected(
                u"invalid type for field `%1`: expected a string or null"_s.arg(optionalKeys[i]));
    }
    // The positions follow the member order of Session, so reordering its members would silently
    // swap texts of the same type.
    return Session{required[0], required[1], required[2], optional[0], optional[1], optional[2]};
}
