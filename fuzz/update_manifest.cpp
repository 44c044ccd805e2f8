// The release JSON of the update check.
#include "host/update_manifest.h"
#include "fuzz_check.h"
#include "host/semantic_version.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto manifest = UpdateManifest::read(inputBytes(data, size));
    if (!manifest)
        return 0;
    require(SemanticVersion::parse(manifest->version).has_value(), "the version is semantic");
    // isLetterOrNumber() also accepts letters and digits outside ASCII, such as "é", so the bound
    // at 0x80 is what keeps them out.
    for (const QChar c : manifest->version)
        require((c.unicode() < 0x80 && c.isLetterOrNumber()) || c == u'.' || c == u'-' || c == u'+',
                "a version is written in the semantic-version alphabet");
    // The manifest need not have an entry for these keys, so the result is dropped; the lookup
    // only has to survive a Windows and a non-Windows key list.
    for (const QStringList& keys : {updatePlatformKeys(true, u"x86_64"_s, u"nsis"_s),
                                    updatePlatformKeys(false, u"x86_64"_s, {})})
        (void)manifest->entryFor(keys);
    if (manifest->platforms) {
        for (auto it = manifest->platforms->cbegin(); it != manifest->platforms->cend(); ++it) {
            // Looking up one key at a time leaves no other key that could supply the entry.
            const auto entry = manifest->entryFor({it.key()});
            require(entry && entry->url == it->url && entry->signature == it->signature,
                    "every platform key finds its own entry");
        }
    }
    return 0;
}
