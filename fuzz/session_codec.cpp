// The session file as read at start: whatever bytes are on disk.
#include "host/session_codec.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto session = decodeSession(inputBytes(data, size));
    if (!session)
        return 0;
    // The next save writes what was read; that file must read back as the same session.
    const auto again = decodeSession(encodeSession(*session));
    require(again.has_value(), "an encoded session decodes");
    require(*again == *session, "a session reads back as it was written");
    return 0;
}
