/*
 * Trims by moving two indexes inward and returns a view into the same characters, so nothing is
 * copied. Text of blanks alone gives an empty view.
 */
#include "common/blanks.h"

#include <QChar>

namespace {

bool isJsBlank(char16_t c) {
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0xFEFF:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        // Other Unicode space separators count too, such as U+3000.
        return c > 0x7F && QChar::category(char32_t(c)) == QChar::Separator_Space;
    }
}

} // namespace

QStringView trimBlanks(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isJsBlank(text[begin].unicode()))
        ++begin;
    while (end > begin && isJsBlank(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin);
}
