#pragma once

#include "dashboard_operations.h"
#include "link_credentials.h"
#include "log_entry.h"
#include "session.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

class ChatConnection;
class HostServices;

// A field of the dashboard: a property the screens bind to, a getter, and a setter that notifies
// only when the value changes.
#define DASHBOARD_FIELD(Type, name, Name, initial)                                                 \
    Q_PROPERTY(Type name READ name WRITE set##Name NOTIFY name##Changed)                           \
public:                                                                                            \
    Type name() const { return m_##name; }                                                         \
    void set##Name(const Type& value) {                                                            \
        if (m_##name == value)                                                                     \
            return;                                                                                \
        m_##name = value;                                                                          \
        emit name##Changed();                                                                      \
    }                                                                                              \
    Q_SIGNAL void name##Changed();                                                                 \
                                                                                                   \
private:                                                                                           \
    Type m_##name = initial;

// Every piece of dashboard state, for the program's whole run. The screens are a projection of
// these fields; the behaviours (OBS supervision, linking, liveness, commands, updates) read and
// write them and are reached through the operations below.
class DashboardController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The dashboard has one controller, made by the program")

    DASHBOARD_FIELD(QString, obsPassword, ObsPassword, {})
    DASHBOARD_FIELD(QString, setupCode, SetupCode, {})
    DASHBOARD_FIELD(bool, signingIn, SigningIn, false)
    DASHBOARD_FIELD(QString, signInUserCode, SignInUserCode, {})
    DASHBOARD_FIELD(bool, signInCancelled, SignInCancelled, false)
    DASHBOARD_FIELD(bool, showSetupCodeForm, ShowSetupCodeForm, false)
    DASHBOARD_FIELD(bool, showObsGuide, ShowObsGuide, false)
    DASHBOARD_FIELD(QString, errorText, ErrorText, {})
    DASHBOARD_FIELD(QString, noticeText, NoticeText, {})
    DASHBOARD_FIELD(QString, channel, Channel, {})
    DASHBOARD_FIELD(bool, obsConnected, ObsConnected, false)
    DASHBOARD_FIELD(bool, lookingForObs, LookingForObs, false)
    DASHBOARD_FIELD(bool, streamingNow, StreamingNow, false)
    DASHBOARD_FIELD(qint64, lastStreamActivityAt, LastStreamActivityAt, 0)
    DASHBOARD_FIELD(bool, crashAlertSent, CrashAlertSent, false)
    DASHBOARD_FIELD(bool, userDisconnecting, UserDisconnecting, false)
    DASHBOARD_FIELD(bool, autoScroll, AutoScroll, true)
    DASHBOARD_FIELD(QString, appVersion, AppVersion, {})
    DASHBOARD_FIELD(int, refreshTick, RefreshTick, 0)
    DASHBOARD_FIELD(bool, updateAvailable, UpdateAvailable, false)
    DASHBOARD_FIELD(QString, updateVersion, UpdateVersion, {})
    DASHBOARD_FIELD(bool, updating, Updating, false)
    DASHBOARD_FIELD(bool, checkingForUpdates, CheckingForUpdates, false)

    Q_PROPERTY(QString stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(QString platform READ platform WRITE setPlatform NOTIFY platformChanged)
    Q_PROPERTY(QString platformName READ platformName NOTIFY platformChanged)
    Q_PROPERTY(QVariantList log READ logForScreens NOTIFY logChanged)
    Q_PROPERTY(QVariant retryCountdown READ retryCountdownForScreens NOTIFY retryCountdownChanged)
    Q_PROPERTY(QVariant updateProgress READ updateProgressForScreens NOTIFY updateProgressChanged)
    Q_PROPERTY(bool linked READ linked NOTIFY credentialsChanged)
    Q_PROPERTY(QString apiUrl READ apiUrl CONSTANT)
    Q_PROPERTY(QString appUrl READ appUrl CONSTANT)

public:
    static constexpr int maxLogEntries = 10;

    explicit DashboardController(HostServices& host, QObject* parent = nullptr);
    ~DashboardController() override;

    HostServices& host() const { return m_host; }

    QString stage() const { return m_stage; }
    // Sets the stage; entering "connected" starts the stage-bound activities, leaving it stops them.
    Q_INVOKABLE void setStage(const QString& stage);
    Q_INVOKABLE void addLog(const QString& text, const QString& type);
    // An "info" line. (No default argument: g++ 12 miscompiles literal defaults in coroutines.)
    void addLog(const QString& text);
    void clearLog();
    const QList<LogEntry>& logEntries() const { return m_log; }

    QString platform() const { return m_platform; }
    void setPlatform(const QString& platform);
    // "Kick" for "kick", "Twitch" for everything else.
    QString platformName() const;

    // Starts the chat command listener for the channel, except for Kick profiles.
    void startChatListener(const QString& channel);

    // The current credentials, read at the moment of the call.
    std::optional<LinkCredentials> getSession() const { return m_credentials; }
    void setCredentials(std::optional<LinkCredentials> credentials);
    bool linked() const { return m_credentials.has_value(); }

    // The OBS password alone, no link.
    Session passwordOnlySession() const;
    // The OBS password and the current link, with the given pairing code.
    Session fullSession(const QString& pairingCode) const;

    std::shared_ptr<ChatConnection> chatConnection() const { return m_chatConnection; }
    void setChatConnection(std::shared_ptr<ChatConnection> connection);

    std::optional<int> retryCountdown() const { return m_retryCountdown; }
    void setRetryCountdown(std::optional<int> seconds);
    std::optional<int> updateProgress() const { return m_updateProgress; }
    void setUpdateProgress(std::optional<int> percent);

    QString apiUrl() const;
    QString appUrl() const;

    // The behaviours behind the screen's actions, wired once at start-up. One that is not wired
    // leaves its actions without effect.
    struct Operations {
        ObsConnectOperations* obs = nullptr;
        HeartbeatOperations* heartbeat = nullptr;
        LinkingOperations* linking = nullptr;
        UpdateOperations* updates = nullptr;
        ChatListenerOperations* chat = nullptr;
    };
    void setOperations(const Operations& operations) { m_operations = operations; }
    const Operations& operations() const { return m_operations; }
    void addStageActivity(StageActivity* activity);

    // Actions of the screens.
    Q_INVOKABLE void submitObsConnect();
    Q_INVOKABLE void reconnectObs();
    Q_INVOKABLE void startDeviceSignIn();
    Q_INVOKABLE void cancelSignIn();
    Q_INVOKABLE void submitSetupCode();
    Q_INVOKABLE void switchProfile();
    Q_INVOKABLE void forgetSetup();
    Q_INVOKABLE void disconnectAll();
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void installUpdate();
    Q_INVOKABLE void openChatSettings();
    Q_INVOKABLE void hideWindow();

signals:
    void stageChanged();
    void platformChanged();
    void logChanged();
    void retryCountdownChanged();
    void updateProgressChanged();
    void credentialsChanged();
    void chatConnectionChanged();

private:
    QVariantList logForScreens() const;
    QVariant retryCountdownForScreens() const;
    QVariant updateProgressForScreens() const;

    HostServices& m_host;
    QString m_stage = QStringLiteral("loading");
    QString m_platform = QStringLiteral("twitch");
    QList<LogEntry> m_log;
    std::optional<LinkCredentials> m_credentials;
    std::shared_ptr<ChatConnection> m_chatConnection;
    std::optional<int> m_retryCountdown;
    std::optional<int> m_updateProgress;
    Operations m_operations;
    QList<StageActivity*> m_stageActivities;
};
