/*
 * Answers the build-dependent questions from constants in BuildConfig, while the endpoints are the
 * struct's own defaults and HTTPS is required for updates.
 */
#include "app/build_flavour.h"
#include "build_config.h"

namespace BuildFlavour {

QString applicationId() {
    return QString::fromLatin1(BuildConfig::applicationId);
}

QString programVersion() {
    return QString::fromLatin1(BuildConfig::version);
}

Endpoints endpoints() {
    return {};
}

bool updatesRequireHttps() {
    return true;
}

QString updatePublicKey() {
    return QString::fromLatin1(BuildConfig::updatePublicKey);
}

} // namespace BuildFlavour
