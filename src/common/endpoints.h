#pragma once

#include "build_config.h"

#include <QString>

// The addresses the program talks to. The service addresses are fixed at build time; tests point
// all of them at local fakes.
struct Endpoints {
    QString obsUrl = QStringLiteral("ws://127.0.0.1:4455");
    QString apiUrl = QString::fromUtf8(BuildConfig::apiUrl);
    QString appUrl = QString::fromUtf8(BuildConfig::appUrl);
    QString chatUrl = QString::fromUtf8(BuildConfig::chatUrl);
};
