/*
 * Builds the literal as UTF-16 between two quotes, looking at a character's neighbours only for
 * surrogates, and converts the whole to UTF-8 at the end.
 */
#include "common/json_text.h"

QByteArray jsonString(const QString& text) {
    QString out;
    // Room for the text and its quotes; escapes make it grow.
    out.reserve(text.size() + 2);
    out += u'"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case '"':
            out += u"\\\"";
            break;
        case '\\':
            out += u"\\\\";
            break;
        case '\b':
            out += u"\\b";
            break;
        case '\f':
            out += u"\\f";
            break;
        case '\n':
            out += u"\\n";
            break;
        case '\r':
            out += u"\\r";
            break;
        case '\t':
            out += u"\\t";
            break;
        default: {
            // A surrogate without its partner has no UTF-8 form: escaped, it reads back the same.
            const bool paired =
                (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ||
                (c.isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate());
            if (c.unicode() < 0x20 || (c.isSurrogate() && !paired))
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
            else
                out += c;
        }
        }
    }
    out += u'"';
    return out.toUtf8();
}
