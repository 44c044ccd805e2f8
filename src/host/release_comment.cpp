/*
 * Converts between the signed comment's text and its fields; text() joins with single blanks what
 * read() splits.
 */
#include "host/release_comment.h"

#include "host/semantic_version.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

const QString product = u"ondrake-zude"_s;

} // namespace

std::optional<ReleaseComment> ReleaseComment::read(const QString& text) {
    const QStringList fields = text.split(u' ');
    // A doubled blank yields an empty extra field, so "ondrake-zude  0.5.1 x" has four fields and
    // is refused.
    if (fields.size() != 3 || fields[0] != product || !SemanticVersion::parse(fields[1]) ||
        fields[2].isEmpty())
        return std::nullopt;
    return ReleaseComment{fields[1], fields[2]};
}

QString ReleaseComment::text() const {
    return product + u' ' + version + u' ' + platform;
}
