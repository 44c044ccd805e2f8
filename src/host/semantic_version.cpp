/*
 * Parses versions with one regular expression and puts them in order. parse() keeps the three
 * numbers and the pre-release identifiers but drops build data, so comparisons cannot see it. The
 * order goes by the numbers, then by whether there is a pre-release, then by its identifiers pair
 * by pair through compareIdentifiers(). Equality in the header rests on the same order, so 1.0.0+a
 * equals 1.0.0+b.
 */
#include "host/semantic_version.h"

#include <QRegularExpression>

namespace {

// The grammar of semver.org: numbers without leading zeros, dot-separated identifiers. It ends at
// "\z": "$" would let a final line break through.
const QRegularExpression
    versionPattern(QStringLiteral(R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
                                  R"((?:-((?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))"
                                  R"((?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?)"
                                  R"((?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?\z)"));

// An empty text would count as numeric, but parse() yields no empty identifier.
bool isNumeric(const QString& identifier) {
    return std::all_of(identifier.begin(), identifier.end(), [](QChar c) { return c.isDigit(); });
}

// Numeric identifiers compare as numbers (without leading zeros, a longer one is larger) and come
// before alphanumeric ones, which compare in ASCII order.
std::strong_ordering compareIdentifiers(const QString& a, const QString& b) {
    const bool aNumeric = isNumeric(a);
    const bool bNumeric = isNumeric(b);
    if (aNumeric && bNumeric) {
        // Comparing size and then text needs no conversion to an integer, so long identifiers
        // cannot overflow: "9" comes before "10" by size, "10" before "11" by text.
        if (a.size() != b.size())
            return a.size() <=> b.size();
        return QString::compare(a, b) <=> 0;
    }
    if (aNumeric != bNumeric)
        return aNumeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return QString::compare(a, b, Qt::CaseSensitive) <=> 0;
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(const QString& text) {
    const QRegularExpressionMatch match = versionPattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    SemanticVersion version;
    bool ok[3] = {};
    version.major = match.captured(1).toULongLong(&ok[0]);
    version.minor = match.captured(2).toULongLong(&ok[1]);
    version.patch = match.captured(3).toULongLong(&ok[2]);
    if (!ok[0] || !ok[1] || !ok[2]) // beyond 64 bits
        return std::nullopt;
    // Group 4 is the pre-release without its '-': "rc.1" becomes the list "rc", "1". Without one
    // the list stays empty, which is how the comparison recognises a release.
    if (match.hasCaptured(4))
        version.preRelease = match.captured(4).split(u'.');
    return version;
}

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
    if (const auto order =
            std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch);
        order != 0)
        return order;
    if (preRelease.isEmpty() || other.preRelease.isEmpty())
        return other.preRelease.size() == 0 && preRelease.size() == 0 ? std::strong_ordering::equal
               : preRelease.isEmpty() ? std::strong_ordering::greater
                                      : std::strong_ordering::less;
    for (qsizetype i = 0; i < std::min(preRelease.size(), other.preRelease.size()); ++i) {
        if (const auto order = compareIdentifiers(preRelease[i], other.preRelease[i]); order != 0)
            return order;
    }
    // The shared identifiers are all equal here, so the longer list is larger: 1.0.0-rc comes
    // before 1.0.0-rc.1.
    return preRelease.size() <=> other.preRelease.size();
}
