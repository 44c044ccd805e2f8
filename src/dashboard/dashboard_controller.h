#pragma once

#include "common/endpoints.h"
#include "dashboard/screen_log.h"
#include "flows/activity_log.h"
#include "flows/error_box.h"
#include "flows/link_session.h"
#include "flows/obs_status.h"
#include "flows/relay_keeper.h"
#include "flows/sign_in_status.h"
#include "flows/update_status.h"

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class AccountLinking;
class HostServices;
class LiveState;
class ObsSupervisor;
class UpdateFlow;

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

// What the screens show and what they can do: the program's state (read-only to the screens but for
// the link session's two input fields), the inputs the screens keep, and the actions of their
// buttons. It decides nothing; the behaviours behind the actions do.
class DashboardController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The dashboard has one controller, made by the program")

    // What the screens write besides the link session's two fields.
    Q_PROPERTY(bool showObsGuide READ showObsGuide WRITE setShowObsGuide NOTIFY showObsGuideChanged)
    Q_PROPERTY(bool showSetupCodeForm READ showSetupCodeForm WRITE setShowSetupCodeForm NOTIFY
                   showSetupCodeFormChanged)
    Q_PROPERTY(bool autoScroll READ autoScroll WRITE setAutoScroll NOTIFY autoScrollChanged)

    // The program's state, each part as its one owner keeps it.
    Q_PROPERTY(LinkSession* session READ session CONSTANT)
    Q_PROPERTY(ObsStatus* obs READ obs CONSTANT)
    Q_PROPERTY(SignInStatus* signIn READ signIn CONSTANT)
    Q_PROPERTY(ErrorBox* errors READ errors CONSTANT)
    Q_PROPERTY(UpdateStatus* updates READ updates CONSTANT)
    // The activity log as a list model with the roles "message" and "kind", as the screens see it.
    Q_PROPERTY(ScreenLog* log READ screenLog CONSTANT)
    // The "Relay in OBS" card's state and buttons; null in a build without it.
    Q_PROPERTY(RelayKeeper* relay READ relay CONSTANT)
    // "Scene: … · Live H:MM:SS" or "… · Offline" while OBS is identified; empty otherwise. It
    // moves each second while the stream is on and the window shown.
    Q_PROPERTY(QString liveLine READ liveLine NOTIFY liveLineChanged)
    Q_PROPERTY(QString appVersion READ appVersion NOTIFY appVersionChanged)
    // Without a tray icon there is no tray menu to quit from: the window offers "Quit" instead.
    Q_PROPERTY(bool trayShown READ trayShown WRITE setTrayShown NOTIFY trayShownChanged)

public:
    DashboardController(HostServices& host, DashboardState state,
                        DashboardBehaviours behaviours = {}, Endpoints endpoints = {},
                        QObject* parent = nullptr);

    bool showObsGuide() const { return m_showObsGuide; }
    void setShowObsGuide(bool show);
    bool showSetupCodeForm() const { return m_showSetupCodeForm; }
    void setShowSetupCodeForm(bool show);
    bool autoScroll() const { return m_autoScroll; }
    void setAutoScroll(bool on);

    LinkSession* session() const { return &m_state.session; }
    ObsStatus* obs() const { return &m_state.obs; }
    SignInStatus* signIn() const { return &m_state.signIn; }
    ErrorBox* errors() const { return &m_state.errors; }
    UpdateStatus* updates() const { return &m_state.updates; }
    ActivityLog* log() const { return &m_state.log; }
    ScreenLog* screenLog() { return &m_screenLog; }
    RelayKeeper* relay() const { return m_behaviours.relay; }

    QString liveLine() const;
    // The window is shown: only then does the live line's timer tick. While it is hidden the
    // screens see no change of the log or the live line; shown, they catch up at once.
    void setWindowVisible(bool visible);

    QString appVersion() const { return m_appVersion; }
    void setAppVersion(const QString& version);

    bool trayShown() const { return m_trayShown; }
    void setTrayShown(bool shown);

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
    Q_INVOKABLE void dismissObsLostAlert();
    // The window's "Quit": the program ends, as from the tray menu.
    Q_INVOKABLE void quit();

signals:
    void showObsGuideChanged();
    void showSetupCodeFormChanged();
    void autoScrollChanged();
    void liveLineChanged();
    void appVersionChanged();
    void trayShownChanged();
    void quitRequested();

private:
    void onLiveChanged();
    void updateLiveTick();
    void showLiveLine();

    HostServices& m_host;
    DashboardState m_state;
    DashboardBehaviours m_behaviours;
    Endpoints m_endpoints;
    bool m_showObsGuide = false;
    bool m_showSetupCodeForm = false;
    bool m_autoScroll = true;
    bool m_windowVisible = false;
    // Told hidden: the screens wait. (Until told, they follow: a window nobody reports on.)
    bool m_windowHidden = false;
    bool m_liveLinePending = false;
    QTimer m_liveTick;
    ScreenLog m_screenLog;
    QString m_appVersion;
    bool m_trayShown = true;
};
