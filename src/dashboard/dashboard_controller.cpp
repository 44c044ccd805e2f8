#include "dashboard/dashboard_controller.h"

#include "common/launch.h"
#include "dashboard/dashboard_logging.h"
#include "flows/account_linking.h"
#include "flows/activity_log.h"
#include "flows/live_state.h"
#include "flows/obs_status.h"
#include "flows/obs_supervisor.h"
#include "flows/sign_in_status.h"
#include "flows/update_flow.h"
#include "flows/update_status.h"
#include "host/host_services.h"

using namespace Qt::StringLiterals;

namespace {

// Starts the behaviour's action, or says that this build has none.
template <typename Behaviour, typename Action>
void run(QObject* owner, Behaviour* behaviour, const char* name, Action action) {
    if (!behaviour) {
        qCWarning(lcDashboard) << name << "is not available in this build";
        return;
    }
    launch(owner, (behaviour->*action)());
}

} // namespace

DashboardController::DashboardController(HostServices& host, DashboardState state,
                                         DashboardBehaviours behaviours, Endpoints endpoints,
                                         QObject* parent)
    : QObject(parent), m_host(host), m_state(state), m_behaviours(behaviours),
      m_endpoints(std::move(endpoints)) {
    LinkSession& session = m_state.session;
    connect(&session, &LinkSession::stageChanged, this, &DashboardController::stageChanged);
    connect(&session, &LinkSession::obsPasswordChanged, this,
            &DashboardController::obsPasswordChanged);
    connect(&session, &LinkSession::setupCodeChanged, this, &DashboardController::setupCodeChanged);
    connect(&session, &LinkSession::channelChanged, this, &DashboardController::linkChanged);
    connect(&session, &LinkSession::platformChanged, this, &DashboardController::linkChanged);
    connect(&session, &LinkSession::noticeTextChanged, this, &DashboardController::linkChanged);
    connect(&session, &LinkSession::chatLiveChanged, this, &DashboardController::chatChanged);
    connect(&m_state.signIn, &SignInStatus::signingInChanged, this,
            &DashboardController::signInChanged);
    connect(&m_state.signIn, &SignInStatus::userCodeChanged, this,
            &DashboardController::signInChanged);
    connect(&m_state.errors, &ErrorBox::changed, this, &DashboardController::errorChanged);
    connect(&m_state.obs, &ObsStatus::obsConnectedChanged, this, &DashboardController::obsChanged);
    connect(&m_state.obs, &ObsStatus::lookingForObsChanged, this, &DashboardController::obsChanged);
    connect(&m_state.obs, &ObsStatus::retryCountdownChanged, this,
            &DashboardController::obsChanged);
    connect(&m_state.updates, &UpdateStatus::changed, this, &DashboardController::updateChanged);
    if (m_state.live) {
        connect(m_state.live, &LiveState::changed, this, &DashboardController::liveChanged);
        connect(m_state.live, &LiveState::changed, this, &DashboardController::updateLiveTick);
    }
    m_liveTick.setInterval(1000);
    connect(&m_liveTick, &QTimer::timeout, this, &DashboardController::liveChanged);
    if (m_behaviours.relay) {
        connect(m_behaviours.relay, &RelayKeeper::refreshTickChanged, this,
                &DashboardController::refreshTickChanged);
    }
}

QString DashboardController::obsPassword() const {
    return m_state.session.obsPassword();
}
void DashboardController::setObsPassword(const QString& password) {
    m_state.session.setObsPassword(password);
}
QString DashboardController::setupCode() const {
    return m_state.session.setupCode();
}
void DashboardController::setSetupCode(const QString& code) {
    m_state.session.setSetupCode(code);
}

void DashboardController::setShowObsGuide(bool show) {
    if (m_showObsGuide == show)
        return;
    m_showObsGuide = show;
    emit showObsGuideChanged();
}

void DashboardController::setShowSetupCodeForm(bool show) {
    if (m_showSetupCodeForm == show)
        return;
    m_showSetupCodeForm = show;
    emit showSetupCodeFormChanged();
}

void DashboardController::setAutoScroll(bool on) {
    if (m_autoScroll == on)
        return;
    m_autoScroll = on;
    emit autoScrollChanged();
}

LinkSession::Stage DashboardController::stage() const {
    return m_state.session.stage();
}
QString DashboardController::channel() const {
    return m_state.session.channel();
}
QString DashboardController::platformName() const {
    return m_state.session.platformName();
}
QString DashboardController::noticeText() const {
    return m_state.session.noticeText();
}
bool DashboardController::chatLive() const {
    return m_state.session.chatLive();
}
bool DashboardController::signingIn() const {
    return m_state.signIn.signingIn();
}
QString DashboardController::signInUserCode() const {
    return m_state.signIn.userCode();
}
QString DashboardController::errorText() const {
    return m_state.errors.text();
}
ErrorBox::Kind DashboardController::errorKind() const {
    return m_state.errors.kind();
}

bool DashboardController::obsConnected() const {
    return m_state.obs.obsConnected();
}
bool DashboardController::lookingForObs() const {
    return m_state.obs.lookingForObs();
}
QVariant DashboardController::retryCountdown() const {
    const std::optional<int> seconds = m_state.obs.retryCountdown();
    return seconds ? QVariant(*seconds) : QVariant();
}

QString DashboardController::liveLine() const {
    return m_state.live && m_state.live->known() ? m_state.live->line() : QString();
}

void DashboardController::setWindowVisible(bool visible) {
    m_windowVisible = visible;
    updateLiveTick();
    // The time moved on while the window was hidden.
    if (visible)
        emit liveChanged();
}

// The stream's timer moves once a second, but only where someone can see it.
void DashboardController::updateLiveTick() {
    const bool ticking = m_windowVisible && m_state.live && m_state.live->streaming();
    if (ticking && !m_liveTick.isActive())
        m_liveTick.start();
    else if (!ticking)
        m_liveTick.stop();
}

void DashboardController::setAppVersion(const QString& version) {
    if (m_appVersion == version)
        return;
    m_appVersion = version;
    emit appVersionChanged();
}

int DashboardController::refreshTick() const {
    return m_behaviours.relay ? m_behaviours.relay->refreshTick() : 0;
}

bool DashboardController::updateAvailable() const {
    return m_state.updates.updateAvailable();
}
QString DashboardController::updateVersion() const {
    return m_state.updates.updateVersion();
}
QVariant DashboardController::updateProgress() const {
    const std::optional<int> percent = m_state.updates.updateProgress();
    return percent ? QVariant(*percent) : QVariant();
}
bool DashboardController::updating() const {
    return m_state.updates.updating();
}
bool DashboardController::checkingForUpdates() const {
    return m_state.updates.checkingForUpdates();
}

void DashboardController::submitObsConnect() {
    run(this, m_behaviours.obs, "Connecting OBS", &ObsSupervisor::submitObsConnect);
}

void DashboardController::reconnectObs() {
    run(this, m_behaviours.obs, "Reconnecting OBS", &ObsSupervisor::reconnectObs);
}

void DashboardController::startDeviceSignIn() {
    run(this, m_behaviours.linking, "Sign-in", &AccountLinking::startDeviceSignIn);
}

void DashboardController::cancelSignIn() {
    if (m_behaviours.linking)
        m_behaviours.linking->cancelSignIn();
}

void DashboardController::submitSetupCode() {
    run(this, m_behaviours.linking, "Setup codes", &AccountLinking::submitSetupCode);
}

void DashboardController::switchProfile() {
    run(this, m_behaviours.linking, "Switching profiles", &AccountLinking::switchProfile);
}

void DashboardController::forgetSetup() {
    run(this, m_behaviours.linking, "Forgetting the setup", &AccountLinking::forgetSetup);
}

void DashboardController::disconnectAll() {
    run(this, m_behaviours.linking, "Disconnecting", &AccountLinking::disconnectAll);
}

void DashboardController::checkForUpdates() {
    if (m_behaviours.updateFlow)
        launch(this, m_behaviours.updateFlow->checkForUpdates(true));
}

void DashboardController::installUpdate() {
    run(this, m_behaviours.updateFlow, "Updating", &UpdateFlow::installUpdate);
}

void DashboardController::openChatSettings() {
    launch(this, m_host.openUrl(appUrl() + u"/dashboard/config"_s));
}

void DashboardController::hideWindow() {
    launch(this, m_host.hideWindow());
}
