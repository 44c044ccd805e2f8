// The session file as read at start: whatever bytes are on disk.
#include "host/session_codec.h"
#include "fuzz_check.h"

namespace {

// JSON escapes can spell a lone UTF-16 surrogate, which has no UTF-8 form: the writer puts "?" in
// its place, so such a session cannot come back unchanged until the codec settles what to write.
bool hasLoneSurrogate(const Session& session) {
    for (const std::optional<QString>& text :
         {std::optional(session.obs_password), std::optional(session.pairing_code),
          std::optional(session.twitch_channel), session.server_id, session.link_token,
          session.platform}) {
        if (text && !text->isValidUtf16())
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto session = decodeSession(inputBytes(data, size));
    if (!session)
        return 0;
    // The next save writes what was read; that file must read back as the same session.
    const auto again = decodeSession(encodeSession(*session));
    require(again.has_value(), "an encoded session decodes");
    require(*again == *session || hasLoneSurrogate(*session),
            "a session reads back as it was written");
    return 0;
}
