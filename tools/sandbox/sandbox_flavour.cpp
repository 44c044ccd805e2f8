// The development build that talks to the local sandbox (tools/zude-sandbox) and its stand-in
// chat instead of the Zude service and Twitch; it keeps its session in a data folder of its own.

#include "app/build_flavour.h"
#include "build_config.h"
#include "demo_update_key.h"

using namespace Qt::StringLiterals;

namespace BuildFlavour {

QString applicationId() {
    return QString::fromLatin1(BuildConfig::applicationId) + u".sandbox"_s;
}

// The Windows update check builds this program a second time as a later version, to update to.
QString programVersion() {
#ifdef ONDRAKE_PROGRAM_VERSION
    return QStringLiteral(ONDRAKE_PROGRAM_VERSION);
#else
    return QString::fromLatin1(BuildConfig::version);
#endif
}

Endpoints endpoints() {
    return {.apiUrl = QStringLiteral(ONDRAKE_SANDBOX_URL),
            .appUrl = QStringLiteral(ONDRAKE_SANDBOX_URL),
            .chatUrl = QStringLiteral(ONDRAKE_SANDBOX_CHAT_URL)};
}

// Updates come from the sandbox over plain HTTP on loopback, signed with the demo key.
bool updatesRequireHttps() {
    return false;
}

QString updatePublicKey() {
    return QString::fromLatin1(QByteArray(demoUpdateKeyFile).toBase64());
}

} // namespace BuildFlavour
