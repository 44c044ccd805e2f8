#pragma once

#include <QString>
#include <optional>

// The stored record of the last OBS password and account link (the file's keys are in
// session_codec.cpp).
struct Session {
    QString obsPassword;
    QString pairingCode;
    QString twitchChannel;
    std::optional<QString> serverId;
    std::optional<QString> linkToken;
    std::optional<QString> platform;

    bool operator==(const Session&) const = default;
};
