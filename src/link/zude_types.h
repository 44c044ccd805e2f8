#pragma once

#include "common/http_status.h"
#include "link/chat_platform.h"

#include <QJsonArray>
#include <QString>
#include <expected>
#include <optional>
#include <variant>

// Why a Zude service call did not succeed: the service refused it (with its status), the service
// could not be reached or answered something unreadable, or the caller cancelled it.
struct ZudeFailure {
    enum class Kind { Refused, Failed, Cancelled };
    Kind kind = Kind::Failed;
    int status = 0; // for Refused
    QString text;   // readable; empty for a refusal that carries no text of its own

    bool isRefusal(int withStatus) const { return kind == Kind::Refused && status == withStatus; }

    static ZudeFailure refused(int status, QString text = {}) {
        return {Kind::Refused, status, std::move(text)};
    }
    static ZudeFailure failed(QString text) { return {Kind::Failed, 0, std::move(text)}; }
};

template <typename T = std::monostate> using ZudeResult = std::expected<T, ZudeFailure>;

// The service's answer that grants a link.
struct LinkGrant {
    QString serverId;
    QString linkToken;
    QString channel; // the effective channel: channel, else twitchChannel
    Chat::Platform platform = Chat::Platform::Twitch;
};

// The answer that starts a device sign-in.
struct DeviceSignIn {
    QString deviceCode;
    QString userCode;
    QString verificationUrlComplete;
    int intervalMs = 2000;           // already clamped: absent/0/NaN → 2000, below 1000 → 1000
    std::optional<qint64> expiresAt; // ms since the epoch; none when unreadable (already expired)
};

// One device poll: still pending, or approved with its grant.
struct DevicePoll {
    bool pending = false;
    LinkGrant grant;
};

// The relay-source answer: the relay's read address, or why there is none.
struct RelaySource {
    std::optional<QString> readUrl; // set when the account has a relay now
    bool retry = false;             // no relay yet, but one is starting or moving
};
