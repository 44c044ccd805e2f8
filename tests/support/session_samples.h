#pragma once

#include "host/session.h"

// Two sessions of different sizes, so that a torn write of one could not pass for the other.
inline Session sessionSampleA() {
    return {QStringLiteral("obs-pw"), QStringLiteral("192847"), QStringLiteral("MyChannel"),
            QStringLiteral("srv-1"),  QStringLiteral("tok-1"),  QStringLiteral("twitch")};
}

inline Session sessionSampleB() {
    return {QStringLiteral("a much longer OBS password ") + QString(2000, u'x'),
            {},
            {},
            std::nullopt,
            std::nullopt,
            std::nullopt};
}
