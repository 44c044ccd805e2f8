/*
 * Converts between the platform enum, its key and its display name; the key is compared exactly,
 * so "Kick" with a capital gives Twitch.
 */
#include "link/chat_platform.h"

using namespace Qt::StringLiterals;

namespace Chat {

Platform platformFrom(const QString& key) {
    return key == u"kick" ? Platform::Kick : Platform::Twitch;
}

QString platformKey(Platform platform) {
    return platform == Platform::Kick ? u"kick"_s : u"twitch"_s;
}

QString platformName(Platform platform) {
    return platform == Platform::Kick ? u"Kick"_s : u"Twitch"_s;
}

} // namespace Chat
