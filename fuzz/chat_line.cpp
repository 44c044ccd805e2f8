// Chat frames from the IRC-over-WebSocket connection: split into lines, each through the filter.
#include "chat/chat_line_filter.h"
#include "common/blanks.h"
#include "fuzz_check.h"

#include <QHash>
#include <QHashSeed>
#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// The filter's rules as the patterns they were written from, to hold the hand-written scanner to.
// "." of those patterns stops at any of the four line breaks, and "$" only at the very end.
std::optional<QString> patternFilter(const QString& line, SeenMessageIds& seen) {
    static const QRegularExpression sender(u"^(?:@[^ ]+ )?:([^! ]+)![^ ]+ PRIVMSG "_s);
    // The text must run to the very end of the line, so a lone CR or LF inside it makes the whole
    // match fail instead of cutting the text short.
    static const QRegularExpression target(
        u"^(?:@[^ ]+ )?:[^! ]+![^ ]+ PRIVMSG #([^ ]+) :([^\\n\\r\\x{2028}\\x{2029}]+)\\z"_s);
    static const QRegularExpression tagBlock(u"^@([^ ]+) "_s);
    const QRegularExpressionMatch from = sender.match(line);
    if (!from.hasMatch() || from.captured(1).toLower() != u"ondrake"_s)
        return std::nullopt;
    const QRegularExpressionMatch to = target.match(line);
    if (!to.hasMatch() || to.captured(1).toLower() != u"mychannel"_s)
        return std::nullopt;

    // A repeated tag overwrites the earlier one, even when the later has no value: "id=a;id" ends
    // up without an id.
    QHash<QString, std::optional<QString>> tags;
    if (const QRegularExpressionMatch block = tagBlock.match(line); block.hasMatch()) {
        for (const QString& entry : block.captured(1).split(u';')) {
            const qsizetype equals = entry.indexOf(u'=');
            // The value stops at a second "=", so "id=a=b" stores "a".
            tags[equals < 0 ? entry : entry.first(equals)] =
                equals < 0 ? std::nullopt
                           : std::optional(entry.sliced(equals + 1).section(u'=', 0, 0));
        }
    }
    const QString source = tags.value(u"source-room-id"_s).value_or(QString());
    const QString room = tags.value(u"room-id"_s).value_or(QString());
    // The line is dropped only when both rooms are given and differ; with either one missing or
    // empty it goes on.
    if (!source.isEmpty() && !room.isEmpty() && source != room)
        return std::nullopt;
    // The id is recorded last, so a line refused above does not use it up. A missing or empty id
    // skips the duplicate check.
    const QString id = tags.value(u"id"_s).value_or(QString());
    if (!id.isEmpty() && !seen.insert(id))
        return std::nullopt;
    return trimBlanks(to.captured(2)).toString();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A fixed hash seed lets a saved input take the same path through QHash on every run.
    QHashSeed::setDeterministicGlobalSeed();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString frame = inputText(data, size);
    SeenMessageIds seen;
    // Each filter records ids as it goes, so with one shared set the second would refuse every id
    // the first had just accepted.
    SeenMessageIds patternSeen;
    QStringList lines;
    qsizetype position = 0;
    while (const auto line = nextChatLine(frame, position)) {
        require(!line->contains(u"\r\n"), "a line holds no CR LF");
        lines << line->toString();
        const auto text = acceptChatLine(*line, u"mychannel", seen);
        const auto expected = patternFilter(line->toString(), patternSeen);
        // Once both are known to agree on having a value, testing text alone guards both
        // dereferences.
        require(text.has_value() == expected.has_value() && (!text || *text == *expected),
                "the filter decides as its patterns do");
        if (!text)
            continue;
        // An empty text may sit exactly at the line's end, hence "<=".
        require(text->data() >= line->data() &&
                    text->data() + text->size() <= line->data() + line->size(),
                "the message text lies inside its line");
        require(trimBlanks(*text) == *text, "the message text is trimmed");
    }
    // Joining leaves out a final CR LF: "a\r\nb\r\n" gives "a\r\nb", which equals the frame only
    // with the ending put back.
    const QString joined = lines.join(u"\r\n");
    require(joined == frame || joined + u"\r\n"_s == frame, "the lines make up the frame");
    require(seen.size() <= SeenMessageIds::capacity, "the seen ids stay within their capacity");
    return 0;
}
