#pragma once

#include "common/endpoints.h"
#include "flows/activity_log.h"
#include "flows/error_box.h"
#include "flows/link_session.h"
#include "flows/relay_keeper.h"

#include <QObject>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class AccountLinking;
class RelayKeeper;
class HostServices;
class LiveState;
class ObsStatus;
class ObsSupervisor;
class SignInStatus;
class UpdateFlow;
class UpdateStatus;

// The state the screens show.
struct DashboardState {
    LinkSession& session;
    ObsStatus& obs;
    SignInStatus& signIn;
    ErrorBox& errors;
    UpdateStatus& updates;
    ActivityLog& log;
    // The live line's scene and stream state; none leaves the line hidden.
    LiveState* live = nullptr;
};

// The behaviours behind the buttons; one that is missing leaves its buttons without effect.
struct DashboardBehaviours {
    ObsSupervisor* obs = nullptr;
    AccountLinking* linking = nullptr;
    RelayKeeper* relay = nullptr;
    UpdateFlow* updateFlow = nullptr;
};

// What the screens show and what they can do: a projection of the program's state (read-only to
// the screens), the inputs the screens write, and the actions of their buttons. It decides
// nothing; the behaviours behind the actions do.
class DashboardController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The dashboard has one controller, made by the program")

    // Inputs.
    Q_PROPERTY(QString obsPassword READ obsPassword WRITE setObsPassword NOTIFY obsPasswordChanged)
    Q_PROPERTY(QString setupCode READ setupCode WRITE setSetupCode NOTIFY setupCodeChanged)
    Q_PROPERTY(bool showObsGuide READ showObsGuide WRITE setShowObsGuide NOTIFY showObsGuideChanged)
    Q_PROPERTY(bool showSetupCodeForm READ showSetupCodeForm WRITE setShowSetupCodeForm NOTIFY
                   showSetupCodeFormChanged)
    Q_PROPERTY(bool autoScroll READ autoScroll WRITE setAutoScroll NOTIFY autoScrollChanged)

    // The link.
    Q_PROPERTY(LinkSession::Stage stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(QString channel READ channel NOTIFY linkChanged)
    Q_PROPERTY(QString platformName READ platformName NOTIFY linkChanged)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY linkChanged)
    // The chat card's dot: the chat connection is open (always for Kick).
    Q_PROPERTY(bool chatLive READ chatLive NOTIFY chatChanged)
    Q_PROPERTY(bool signingIn READ signingIn NOTIFY signInChanged)
    Q_PROPERTY(QString signInUserCode READ signInUserCode NOTIFY signInChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorChanged)
    Q_PROPERTY(ErrorBox::Kind errorKind READ errorKind NOTIFY errorChanged)

    // OBS.
    Q_PROPERTY(bool obsConnected READ obsConnected NOTIFY obsChanged)
    Q_PROPERTY(bool lookingForObs READ lookingForObs NOTIFY obsChanged)
    Q_PROPERTY(QVariant retryCountdown READ retryCountdown NOTIFY obsChanged)
    // "Scene: … · Live H:MM:SS" or "… · Offline" while OBS is identified; empty otherwise.
    Q_PROPERTY(QString liveLine READ liveLine NOTIFY liveChanged)

    // The activity log, a list model with the roles "message" and "type".
    Q_PROPERTY(ActivityLog* log READ log CONSTANT)
    // The "Relay in OBS" card's state and buttons; null in a build without it.
    Q_PROPERTY(RelayKeeper* relay READ relay CONSTANT)

    // The program.
    Q_PROPERTY(QString appVersion READ appVersion NOTIFY appVersionChanged)
    Q_PROPERTY(int refreshTick READ refreshTick NOTIFY refreshTickChanged)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateChanged)
    Q_PROPERTY(QString updateVersion READ updateVersion NOTIFY updateChanged)
    Q_PROPERTY(QVariant updateProgress READ updateProgress NOTIFY updateChanged)
    Q_PROPERTY(bool updating READ updating NOTIFY updateChanged)
    Q_PROPERTY(bool checkingForUpdates READ checkingForUpdates NOTIFY updateChanged)
    Q_PROPERTY(QString apiUrl READ apiUrl CONSTANT)
    Q_PROPERTY(QString appUrl READ appUrl CONSTANT)

public:
    DashboardController(HostServices& host, DashboardState state,
                        DashboardBehaviours behaviours = {}, Endpoints endpoints = {},
                        QObject* parent = nullptr);

    QString obsPassword() const;
    void setObsPassword(const QString& password);
    QString setupCode() const;
    void setSetupCode(const QString& code);
    bool showObsGuide() const { return m_showObsGuide; }
    void setShowObsGuide(bool show);
    bool showSetupCodeForm() const { return m_showSetupCodeForm; }
    void setShowSetupCodeForm(bool show);
    bool autoScroll() const { return m_autoScroll; }
    void setAutoScroll(bool on);

    LinkSession::Stage stage() const;
    QString channel() const;
    QString platformName() const;
    QString noticeText() const;
    bool chatLive() const;
    bool signingIn() const;
    QString signInUserCode() const;
    QString errorText() const;
    ErrorBox::Kind errorKind() const;

    bool obsConnected() const;
    bool lookingForObs() const;
    QVariant retryCountdown() const;
    QString liveLine() const;
    // The window is shown: only then does the live line's timer tick.
    void setWindowVisible(bool visible);

    ActivityLog* log() const { return &m_state.log; }
    RelayKeeper* relay() const { return m_behaviours.relay; }

    QString appVersion() const { return m_appVersion; }
    void setAppVersion(const QString& version);
    int refreshTick() const;
    bool updateAvailable() const;
    QString updateVersion() const;
    QVariant updateProgress() const;
    bool updating() const;
    bool checkingForUpdates() const;
    QString apiUrl() const { return m_endpoints.apiUrl; }
    QString appUrl() const { return m_endpoints.appUrl; }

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
    void obsPasswordChanged();
    void setupCodeChanged();
    void showObsGuideChanged();
    void showSetupCodeFormChanged();
    void autoScrollChanged();
    void stageChanged();
    void linkChanged();
    void signInChanged();
    void errorChanged();
    void obsChanged();
    void chatChanged();
    void liveChanged();
    void appVersionChanged();
    void refreshTickChanged();
    void updateChanged();

private:
    void updateLiveTick();

    HostServices& m_host;
    DashboardState m_state;
    DashboardBehaviours m_behaviours;
    Endpoints m_endpoints;
    bool m_showObsGuide = false;
    bool m_showSetupCodeForm = false;
    bool m_autoScroll = true;
    bool m_windowVisible = false;
    QTimer m_liveTick;
    QString m_appVersion;
};
