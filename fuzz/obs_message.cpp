// Text messages from OBS's WebSocket.
#include "obs/obs_message.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ObsMessage message = readObsMessage(inputText(data, size));
    // Other kinds of message give a null pointer here and carry no further rule; reading them
    // without a crash is enough.
    if (const auto* handshake = std::get_if<ObsHandshakeMessage>(&message))
        require(handshake->op == ObsOp::Hello || handshake->op == ObsOp::Identified,
                "only Hello and Identified reach the handshake");
    return 0;
}
