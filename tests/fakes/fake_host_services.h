#pragma once

#include "host/host_services.h"

#include <QList>
#include <QStringList>

// Host operations for tests: records every call by name and answers with what the test set.
// The session lives in memory; launchObs and shutdownPc never touch the system.
class FakeHostServices final : public HostServices {
public:
    QStringList calls;
    std::optional<Session> storedSession;
    QString loadFailure;
    QString saveFailure;  // when set, saveSession fails with it and stores nothing
    QString openFailure;  // when set, openUrl fails with it (no browser to open)
    QString clearFailure; // when set, clearSession fails with it and keeps the session
    QString launchFailure;
    QString shutdownFailure;
    QStringList openedUrls;
    QString version = QStringLiteral("0.5.0");
    std::optional<UpdateInfo> offeredUpdate;
    QList<std::optional<UpdateInfo>> checkAnswers; // used first, one per check
    QString checkFailure;
    QList<UpdateProgressEvent> downloadEvents; // sent by the download, in order
    QString downloadFailure;                   // the download's answer after its events

    QCoro::Task<HostResult<>> saveSession(Session session) override;
    QCoro::Task<HostResult<std::optional<Session>>> loadSession() override;
    QCoro::Task<HostResult<>> clearSession() override;
    QCoro::Task<HostResult<>> launchObs() override;
    QCoro::Task<HostResult<>> shutdownPc() override;
    QCoro::Task<HostResult<QString>> appVersion() override;
    QCoro::Task<HostResult<>> hideWindow() override;
    QCoro::Task<HostResult<>> openUrl(QString url) override;
    QCoro::Task<HostResult<std::optional<UpdateInfo>>> checkForUpdate() override;
    QCoro::Task<HostResult<UpdateInstall>>
    downloadAndInstallUpdate(QString rid,
                             std::function<void(const UpdateProgressEvent&)> onProgress) override;
    QCoro::Task<HostResult<>> restartApp() override;
};
