#pragma once

#include <QString>
#include <QStringList>
#include <compare>
#include <optional>

// A version in semantic-version form: MAJOR.MINOR.PATCH, an optional pre-release after '-' and
// optional build data after '+'. Ordered by semantic-version precedence: build data is ignored,
// and a pre-release comes before its release.
struct SemanticVersion {
    quint64 major = 0;
    quint64 minor = 0;
    quint64 patch = 0;
    QStringList preRelease;

    // Empty for anything that is not a valid semantic version.
    static std::optional<SemanticVersion> parse(const QString& text);

    std::strong_ordering operator<=>(const SemanticVersion& other) const;
    bool operator==(const SemanticVersion& other) const {
        return (*this <=> other) == std::strong_ordering::equal;
    }
};
