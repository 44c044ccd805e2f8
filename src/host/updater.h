#pragma once

#include "host/host_result.h"
#include "host/launch_candidates.h"
#include "host/update_manifest.h"
#include "host/update_types.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QNetworkAccessManager>
#include <chrono>
#include <functional>

struct UpdaterSettings {
    QString manifestUrl;
    QString publicKey; // Base64 of the whole minisign public-key file
    QString currentVersion;
    QStringList platformKeys;
    QString installerKind; // the build's: "nsis", "deb", or empty when it does not know
    bool windows = false;
    bool requireHttps = true; // off only for builds that talk to the local sandbox: then plain
                              // HTTP is taken from loopback addresses
    QString programPath;      // what the installer starts again
    QString installerFolder;  // where the verified installer is written (the temporary folder)

    qint64 manifestSizeLimit = 1024 * 1024;
    qint64 downloadSizeLimit = 512ll * 1024 * 1024;
    // A legacy signature covers the whole file, which must then be held in memory.
    qint64 legacySignatureSizeLimit = 16 * 1024 * 1024;
    std::chrono::milliseconds manifestTimeLimit{30000};
    std::chrono::milliseconds downloadStallLimit{60000}; // nothing received for this long
    std::chrono::milliseconds downloadTimeLimit{30 * 60 * 1000};
};

// Finds, downloads, verifies and starts updates. Every network step has a size and a time limit.
// The installer is written as it arrives into a fresh folder only this user can enter and checked
// against its signature on the way; that same file is started once the signature holds and its
// signed comment names the version on offer for this platform, and removed otherwise.
class Updater {
public:
    // Starts the installer without waiting for it; the default starts a detached process.
    using Starter = std::function<HostResult<>(const CommandLine&)>;

    explicit Updater(UpdaterSettings settings, Starter start = {});

    // An update newer than the running version, or an empty optional.
    QCoro::Task<HostResult<std::optional<UpdateInfo>>> check();
    // Success means the installer has started; the caller then ends the program.
    QCoro::Task<HostResult<>>
    downloadAndInstall(QString rid, std::function<void(const UpdateProgressEvent&)> onProgress);

private:
    struct Found {
        QString version;
        UpdateEntry entry;
    };

    HostResult<> checkedRelease(const QString& trustedComment, const QString& offered) const;

    UpdaterSettings m_settings;
    Starter m_start;
    QNetworkAccessManager m_network;
    QHash<QString, Found> m_found; // by handle, for the whole run
};
