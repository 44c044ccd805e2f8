/*
 * Cuts a chat frame into lines and decides for a line whether it carries a command of the bot.
 * nextChatLine() hands out views into the frame and acceptChatLine() returns a view of the line's
 * text, so the frame's characters must outlive both results. The message id is looked up last, so
 * a line dropped for another reason leaves SeenMessageIds as it was. Both functions search for
 * single characters through find(), which takes the AVX2 loop where the processor has it.
 */
#include "chat/chat_line_filter.h"

#include "common/blanks.h"
#include "common/lower_case.h"

// Not with MinGW: GCC cannot align Windows' stack for 256-bit values (GCC bug 54412), and a value
// spilled there, as in an unoptimized build, would crash on an aligned load.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define ONDRAKE_AVX2_SEARCH 1
#endif

namespace {

constexpr QStringView bot = u"ondrake";

#ifdef ONDRAKE_AVX2_SEARCH
// 32 characters per step where Qt's own search takes 8: the chat hot path reads every character
// of a busy channel once.
__attribute__((target("avx2"))) qsizetype findAvx2(const char16_t* text, qsizetype size,
                                                   char16_t wanted) {
    const __m256i needle = _mm256_set1_epi16(short(wanted));
    qsizetype i = 0;
    for (; i + 32 <= size; i += 32) {
        const auto* at = reinterpret_cast<const __m256i*>(text + i);
        const __m256i a = _mm256_cmpeq_epi16(_mm256_loadu_si256(at), needle);
        const __m256i b = _mm256_cmpeq_epi16(_mm256_loadu_si256(at + 1), needle);
        // An equal character sets two bits of the mask, one per byte, so the count of trailing
        // zeros is halved: a match at character 5 sets bits 10 and 11, and 10 >> 1 is 5. The
        // quint32 cast of the lower half keeps a set top bit from being sign-extended over the
        // upper half.
        const quint64 mask =
            quint32(_mm256_movemask_epi8(a)) | (quint64(quint32(_mm256_movemask_epi8(b))) << 32);
        if (mask)
            return i + (__builtin_ctzll(mask) >> 1);
    }
    // The last 0 to 31 characters go one at a time, since another full load would read past the
    // end.
    for (; i < size; ++i) {
        if (text[i] == wanted)
            return i;
    }
    return -1;
}

// Asked once, at static initialisation. findAvx2() may run only where this is true: elsewhere its
// instructions are illegal.
const bool hasAvx2 = __builtin_cpu_supports("avx2");
#endif

// The first `wanted` in `text` at or after `from`, or -1.
qsizetype find(QStringView text, char16_t wanted, qsizetype from = 0) {
#ifdef ONDRAKE_AVX2_SEARCH
    if (hasAvx2) {
        // The search sees a text that begins at `from`, so `from` is added back to a hit: 3 found
        // from 10 on is 13.
        const qsizetype found = findAvx2(reinterpret_cast<const char16_t*>(text.utf16()) + from,
                                         text.size() - from, wanted);
        return found < 0 ? -1 : found + from;
    }
#endif
    return text.indexOf(QChar(wanted), from);
}
constexpr QStringView privmsg = u" PRIVMSG ";

// Lower-case equality as JavaScript's toLowerCase() on both sides would give.
bool equalsLowered(QStringView text, QStringView lowered) {
    if (text.size() == lowered.size()) {
        bool ascii = true;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c >= 0x80) {
                ascii = false;
                break;
            }
            const char16_t lower = (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
            // All characters before this one were ASCII and lower-case one to one, so a mismatch
            // here is final whatever follows.
            if (lower != lowered[i].unicode())
                return false;
        }
        if (ascii)
            return true;
    }
    // Rare: non-ASCII characters, some of which lower-case to ASCII (the Kelvin sign to "k").
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return lowerCased(text) == lowered;
    }
    // Reached only by ASCII text of another length, which lower-casing cannot change.
    return false;
}

// The four characters that "." does not match in a JavaScript pattern.
bool isLineBreak(char16_t c) {
    return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}

struct Tags {
    std::optional<QStringView> id, roomId, sourceRoomId;
};

Tags readTags(QStringView block) {
    Tags tags;
    qsizetype start = 0;
    // With "<=" a trailing ";" still yields its empty last entry; then start is size + 1 and the
    // loop ends.
    while (start <= block.size()) {
        qsizetype end = block.indexOf(u';', start);
        if (end < 0)
            end = block.size();
        const QStringView entry = block.sliced(start, end - start);
        const qsizetype firstEqual = entry.indexOf(u'=');
        const QStringView key = firstEqual < 0 ? entry : entry.first(firstEqual);
        std::optional<QStringView> value;
        // "id=a=b" gives the key id and the value a. An entry without "=" has no value, and
        // storing that still replaces an earlier one of the same key.
        if (firstEqual >= 0) {
            const QStringView rest = entry.sliced(firstEqual + 1);
            const qsizetype secondEqual = rest.indexOf(u'=');
            value = secondEqual < 0 ? rest : rest.first(secondEqual);
        }
        if (key == u"id")
            tags.id = value;
        else if (key == u"room-id")
            tags.roomId = value;
        else if (key == u"source-room-id")
            tags.sourceRoomId = value;
        start = end + 1;
    }
    return tags;
}

} // namespace

bool SeenMessageIds::insert(QStringView id) {
    // An owned copy, as the view may not outlive its frame.
    const QString key = id.toString();
    if (m_ids.contains(key))
        return false;
    m_ids.insert(key, true);
    m_order.push_back(key);
    // Ids enter and leave both containers together, so the two hold the same ids. The 1001st id
    // pushes out the first, which would then count as new again.
    if (qsizetype(m_order.size()) > capacity) {
        m_ids.remove(m_order.front());
        m_order.pop_front();
    }
    return true;
}

std::optional<QStringView> nextChatLine(QStringView frame, qsizetype& position) {
    if (position >= frame.size())
        return std::nullopt;
    // A one-character search: Qt does not vectorise two-character ones.
    qsizetype end = position;
    for (;;) {
        end = find(frame, u'\r', end);
        // A CR without LF behind it, also one that ends the frame, belongs to the line, and the
        // search goes on after it.
        if (end < 0 || (end + 1 < frame.size() && frame[end + 1] == u'\n'))
            break;
        ++end;
    }
    if (end < 0)
        end = frame.size();
    const QStringView line = frame.sliced(position, end - position);
    // For "ab\r\ncd" the position goes from 0 to 4 and then to 8, two past the end, which the
    // check at the top takes as used up.
    position = end + 2;
    return line;
}

std::optional<QStringView> acceptChatLine(QStringView line, QStringView channel,
                                          SeenMessageIds& seen) {
    // Optional tag block: "@" and at least one character up to the first blank.
    qsizetype at = 0;
    QStringView tagBlock;
    if (line.startsWith(u'@')) {
        const qsizetype blank = find(line, u' ');
        // -1 is a missing blank and 1 an empty tag block.
        if (blank <= 1)
            return std::nullopt;
        tagBlock = line.sliced(1, blank - 1);
        at = blank + 1;
    }
    // ":" nick "!" user-and-host " PRIVMSG "
    if (at >= line.size() || line[at] != u':')
        return std::nullopt;
    const qsizetype nickStart = at + 1;
    qsizetype nickEnd = nickStart;
    while (nickEnd < line.size() && line[nickEnd] != u'!' && line[nickEnd] != u' ')
        ++nickEnd;
    if (nickEnd == nickStart || nickEnd >= line.size() || line[nickEnd] != u'!')
        return std::nullopt;
    if (!equalsLowered(line.sliced(nickStart, nickEnd - nickStart), bot))
        return std::nullopt;
    const qsizetype hostEnd = find(line, u' ', nickEnd + 1);
    // The first test covers a missing blank (-1) as well as an empty host. The view starts at the
    // blank because privmsg begins with one.
    if (hostEnd <= nickEnd + 1 || !line.sliced(hostEnd).startsWith(privmsg))
        return std::nullopt;

    // "#" channel " :" text, the text at least one character and without line breaks.
    at = hostEnd + privmsg.size();
    if (at >= line.size() || line[at] != u'#')
        return std::nullopt;
    const qsizetype channelEnd = find(line, u' ', at + 1);
    // The size test keeps the look at the ":" in range and lets an empty text through to its own
    // check below.
    if (channelEnd <= at + 1 || channelEnd + 2 > line.size() || line[channelEnd + 1] != u':')
        return std::nullopt;
    const QStringView text = line.sliced(channelEnd + 2);
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text) {
        if (isLineBreak(c.unicode()))
            return std::nullopt;
    }
    if (!equalsLowered(line.sliced(at + 1, channelEnd - at - 1), channel))
        return std::nullopt;

    if (!tagBlock.isEmpty()) {
        const Tags tags = readTags(tagBlock);
        const QStringView source = tags.sourceRoomId.value_or(QStringView());
        const QStringView room = tags.roomId.value_or(QStringView());
        // Dropped only when both room ids are there and differ; a line that lacks either one
        // passes.
        if (!source.isEmpty() && !room.isEmpty() && source != room)
            return std::nullopt;
        const QStringView id = tags.id.value_or(QStringView());
        // A line without an id cannot be recognised as a repeat and passes.
        if (!id.isEmpty() && !seen.insert(id))
            return std::nullopt;
    }
    // The result may be an empty view, which is not the same as nothing: a text of blanks alone
    // passes the checks above.
    return trimBlanks(text);
}
