#pragma once

#include <QString>
#include <optional>

// The stored record of the last OBS password and account link. Field names follow the file's keys.
struct Session {
    QString obs_password;
    QString pairing_code;
    QString twitch_channel;
    std::optional<QString> server_id;
    std::optional<QString> link_token;
    std::optional<QString> platform;

    bool operator==(const Session&) const = default;
};
