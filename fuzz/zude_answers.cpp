// Answers of the Zude service. The first byte picks the endpoint's reader and the status; the
// rest is the body.
#include "link/zude_answers.h"
#include "fuzz_check.h"

#include <array>

namespace {

// 200 and 299 are the ends of the success range and 199 lies just below it, so an off-by-one in a
// reader's status test shows up.
constexpr std::array statuses{200, 204, 299, 403, 500, 302, 199, 404};

// A 2xx answer may still fail, but only as Failed; outside that range even a well-formed body must
// not give a value, and the error has to carry the status it came with.
template <typename T> void checkRefusal(const ZudeResult<T>& result, int status) {
    if (status >= 200 && status <= 299)
        require(result || result.error().kind == ZudeFailure::Kind::Failed,
                "a 2xx answer is never a refusal");
    else
        require(!result && result.error().kind == ZudeFailure::Kind::Refused &&
                    result.error().status == status,
                "any other status is a refusal with that status");
}

void checkGrant(const LinkGrant& grant) {
    require(grant.platform == Chat::Platform::Twitch || grant.platform == Chat::Platform::Kick,
            "a grant's platform is Twitch or Kick");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without a first byte there is nothing to choose by, and size - 1 would wrap round.
    if (size == 0)
        return 0;
    // Remainder and quotient choose independently: byte 17 gives 17 % 5 = 2, the device poll, and
    // 17 / 5 = 3, status 403.
    const int status = statuses[(data[0] / 5) % statuses.size()];
    const QByteArray body = inputBytes(data + 1, size - 1);
    switch (data[0] % 5) {
    case 0: {
        const auto grant = readSetupCodeAnswer(status, body);
        checkRefusal(grant, status);
        if (grant)
            checkGrant(*grant);
        break;
    }
    case 1: {
        const auto signIn = readDeviceSignIn(status, body);
        checkRefusal(signIn, status);
        if (signIn)
            require(signIn->intervalMs >= 1000, "polls are at least a second apart");
        break;
    }
    case 2: {
        const auto poll = readDevicePoll(status, body);
        checkRefusal(poll, status);
        // While the poll is pending its grant is not checked, as the platform rule applies only to
        // a finished sign-in.
        if (poll && !poll->pending)
            checkGrant(poll->grant);
        break;
    }
    case 3:
        checkRefusal(readCommandBatch(status, body), status);
        break;
    default: {
        const auto relay = readRelaySource(status, body);
        checkRefusal(relay, status);
        if (relay)
            require(!(relay->readUrl && relay->retry), "a relay that is there is not retried");
        break;
    }
    }
    return 0;
}
