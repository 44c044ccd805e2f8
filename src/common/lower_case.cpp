#include "common/lower_case.h"

#include <QChar>
#include <algorithm>
#include <array>

namespace {

constexpr char16_t capitalSigma = 0x03A3;

// Apostrophes, dots and colons that may stand inside a word (MidLetter, MidNumLet, Single_Quote).
constexpr std::array<char32_t, 17> inWordPunctuation{0x0027, 0x002E, 0x003A, 0x00B7, 0x0387, 0x055F,
                                                     0x05F4, 0x2018, 0x2019, 0x2024, 0x2027, 0xFE13,
                                                     0xFE52, 0xFE55, 0xFF07, 0xFF0E, 0xFF1A};

// Case_Ignorable: marks, format characters, modifier letters and symbols, in-word punctuation.
bool isCaseIgnorable(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Letter_Modifier:
    case QChar::Symbol_Modifier:
        return true;
    default:
        break;
    }
    return std::ranges::find(inWordPunctuation, c) != inWordPunctuation.end();
}

// Cased: letters of a case and whatever else has a case (circled letters, Roman numerals, the
// ordinal indicators, the squared Latin capitals).
bool isCased(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Letter_Lowercase:
    case QChar::Letter_Uppercase:
    case QChar::Letter_Titlecase:
        return true;
    default:
        break;
    }
    return QChar::toLower(c) != c || QChar::toUpper(c) != c || c == 0x00AA || c == 0x00BA ||
           (c >= 0x1F130 && c <= 0x1F149) || (c >= 0x1F150 && c <= 0x1F169) ||
           (c >= 0x1F170 && c <= 0x1F189);
}

char32_t codePointAt(QStringView text, qsizetype& i) {
    const QChar c = text[i++];
    if (c.isHighSurrogate() && i < text.size() && text[i].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i++]);
    return c.unicode();
}

char32_t codePointBefore(QStringView text, qsizetype& i) {
    const QChar c = text[--i];
    if (c.isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate())
        return QChar::surrogateToUcs4(text[--i], c);
    return c.unicode();
}

// Final_Sigma: a cased letter before the sigma and none after it, case-ignorable ones skipped.
bool endsWord(QStringView text, qsizetype sigma) {
    bool casedBefore = false;
    for (qsizetype i = sigma; i > 0;) {
        const char32_t c = codePointBefore(text, i);
        if (!isCaseIgnorable(c)) {
            casedBefore = isCased(c);
            break;
        }
    }
    if (!casedBefore)
        return false;
    for (qsizetype i = sigma + 1; i < text.size();) {
        const char32_t c = codePointAt(text, i);
        if (!isCaseIgnorable(c))
            return !isCased(c);
    }
    return true;
}

} // namespace

QString lowerCased(QStringView text) {
    // QString::toLower maps each character by itself (İ to i and a combining dot included); only
    // the sigma depends on its neighbours.
    QString lowered;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != capitalSigma)
            continue;
        lowered += text.sliced(from, i - from).toString().toLower();
        lowered += endsWord(text, i) ? u'\u03C2' : u'\u03C3';
        from = i + 1;
    }
    if (from == 0)
        return text.toString().toLower();
    return lowered + text.sliced(from).toString().toLower();
}
