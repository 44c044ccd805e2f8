/*
 * Holds the values the screens bind to and passes their button presses on to the behaviours as
 * coroutines. A change of the live state comes in through onLiveChanged(), which queues one
 * showLiveLine() for a later turn and adjusts the timer that refreshes the line during a stream.
 * setWindowVisible() governs that path and the screen log together: hidden, both wait; shown, both
 * are brought up to date at once.
 */
#include "dashboard/dashboard_controller.h"

#include "common/launch.h"
#include "common/timings.h"
#include "dashboard/dashboard_logging.h"
#include "flows/account_linking.h"
#include "flows/activity_log.h"
#include "flows/live_state.h"
#include "flows/obs_supervisor.h"
#include "flows/update_flow.h"
#include "host/host_services.h"

using namespace Qt::StringLiterals;

namespace {

// Starts the behaviour's action, or says that this build has none.
template <typename Behaviour, typename Action>
void run(QObject* owner, Behaviour* behaviour, const char* name, Action action) {
    // The pointer to member below is called through `behaviour`, so a null one has to be caught
    // before that.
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
      m_endpoints(std::move(endpoints)), m_screenLog(state.log) {
    // The live state is optional; without it liveLine() stays empty and the timer never starts.
    if (m_state.live)
        connect(m_state.live, &LiveState::changed, this, &DashboardController::onLiveChanged);
    // Takes the default of 1000 ms, not a Timings object passed in from outside.
    m_liveTick.setInterval(Timings{}.countdownTick);
    connect(&m_liveTick, &QTimer::timeout, this, &DashboardController::liveLineChanged);
}

void DashboardController::setShowObsGuide(bool show) {
    // Signalling only real changes keeps a two-way QML binding from going round: the write that
    // comes back with the same value ends here.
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

QString DashboardController::liveLine() const {
    // An empty string tells the screens that there is no line to show.
    return m_state.live && m_state.live->known() ? m_state.live->line() : QString();
}

void DashboardController::setWindowVisible(bool visible) {
    // Two flags, because "not told yet" is a third state: before the first call both are false, so
    // the timer does not tick, but changes of the live line still reach the screens.
    m_windowVisible = visible;
    m_windowHidden = !visible;
    updateLiveTick();
    m_screenLog.setHeld(!visible);
    // The time moved on while the window was hidden.
    if (visible) {
        // A showLiveLine() may still be queued from before. With the flag cleared it returns
        // early, and the signal below is not sent twice.
        m_liveLinePending = false;
        emit liveLineChanged();
    }
}

// A scene switch changes the live line while its command is still being handled: the screens
// follow a turn later, once, after the turn's requests are sent.
void DashboardController::onLiveChanged() {
    // Done before the early return, since the stream may have started or stopped even when the
    // line itself has to wait.
    updateLiveTick();
    // Two changes in one turn, say a scene and then the stream state, queue one call. A hidden
    // window queues none, because showing it refreshes the line anyway.
    if (m_liveLinePending || m_windowHidden)
        return;
    m_liveLinePending = true;
    QMetaObject::invokeMethod(this, &DashboardController::showLiveLine, Qt::QueuedConnection);
}

void DashboardController::showLiveLine() {
    if (!m_liveLinePending)
        return;
    m_liveLinePending = false;
    // The window may have been hidden between the queueing and this call.
    if (!m_windowHidden)
        emit liveLineChanged();
}

// The stream's timer moves once a second, but only where someone can see it.
void DashboardController::updateLiveTick() {
    const bool ticking = m_windowVisible && m_state.live && m_state.live->streaming();
    // Calling start() on a running QTimer begins its interval anew: a scene change 900 ms into a
    // tick would put the next one off to 1900 ms. Hence the check.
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
    // A plain call, not a launched coroutine: it only signals the attempt under way. Without the
    // behaviour nothing happens and no warning is logged.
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
    // Unlike installUpdate(), this passes over a missing update behaviour without a warning.
    if (m_behaviours.updateFlow)
        launch(this, m_behaviours.updateFlow->checkForUpdates(true));
}

void DashboardController::installUpdate() {
    run(this, m_behaviours.updateFlow, "Updating", &UpdateFlow::installUpdate);
}

void DashboardController::openChatSettings() {
    // The path brings its own leading slash, so appUrl has to come without a trailing one.
    launch(this, m_host.openUrl(m_endpoints.appUrl + u"/dashboard/config"_s));
}

void DashboardController::hideWindow() {
    launch(this, m_host.hideWindow());
}

void DashboardController::dismissObsLostAlert() {
    if (m_behaviours.obs)
        m_behaviours.obs->dismissLostWhileLive();
}

void DashboardController::setTrayShown(bool shown) {
    if (m_trayShown == shown)
        return;
    m_trayShown = shown;
    emit trayShownChanged();
}

void DashboardController::quit() {
    // Only announces the wish; ending the program is up to whoever is connected to the signal.
    emit quitRequested();
}
