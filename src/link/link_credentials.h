#pragma once

#include <QString>

// The link that authorises every Zude service call: both texts are opaque.
struct LinkCredentials {
    QString serverId;
    QString linkToken;
    bool operator==(const LinkCredentials&) const = default;
};
