#pragma once

#include <QObject>
#include <QString>

namespace Chat {
Q_NAMESPACE

// The platform of a linked profile's chat.
enum class Platform { Twitch, Kick };
Q_ENUM_NS(Platform)

// "kick" is Kick; every other key, an absent or empty one too, is Twitch.
Platform platformFrom(const QString& key);
// The key the service and the session file use: "twitch" or "kick".
QString platformKey(Platform platform);
// The name the screens show: "Twitch" or "Kick".
QString platformName(Platform platform);

} // namespace Chat
