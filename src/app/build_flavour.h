#pragma once

#include "common/endpoints.h"

#include <QString>

// What sets one build of the program apart from another: the release build
// (release_flavour.cpp) talks to the Zude service and Twitch, the sandbox build
// (tools/sandbox/sandbox_flavour.cpp) to the local stand-ins. Each executable links one.
namespace BuildFlavour {

// Names the per-user data folder, the single-instance lock and the desktop entry.
QString applicationId();
// The version the program reports and updates from.
QString programVersion();
Endpoints endpoints();
// Whether the update manifest and files must come over HTTPS.
bool updatesRequireHttps();
// The minisign public-key file that updates must be signed with, in Base64.
QString updatePublicKey();

} // namespace BuildFlavour
