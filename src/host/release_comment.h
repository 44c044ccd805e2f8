#pragma once

#include <QString>
#include <optional>

// The trusted comment that the maker signs into every release file's minisign signature (with
// scripts/sign-release): the product, the version and the platform key, one blank apart, as in
// "ondrake-zude 0.5.1 windows-x86_64-nsis". The signature covers the comment, the release JSON
// does not: the updater installs a file only when its comment names the version on offer and one
// of the program's own platform keys.
struct ReleaseComment {
    QString version;
    QString platform;

    // Empty unless `text` is exactly such a comment with a semantic version.
    static std::optional<ReleaseComment> read(const QString& text);
    QString text() const;
};
