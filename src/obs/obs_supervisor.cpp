/*
 * Keeps the dashboard controller in step with the OBS connection and tries again after a loss.
 * Client events set the controller's connected and streaming state; its change signals then start
 * or stop a countdown, and a countdown that runs out begins a new attempt. A loss during or
 * shortly after streaming also sends a crash alert, held to one by a flag that is cleared on
 * identification. Events have no effect here until subscribe() has run.
 */
#include "obs_supervisor.h"

#include "dashboard_controller.h"
#include "host_services.h"
#include "obs_client.h"
#include "obs_logging.h"
#include "zude_client.h"

#include <QUuid>

using namespace Qt::StringLiterals;

ObsSupervisor::ObsSupervisor(DashboardController& controller, ObsClient& obs, ZudeClient& zude,
                             HeartbeatOperations& heartbeat, Endpoints endpoints, Timings timings,
                             Clock clock, QObject* parent)
    : QObject(parent), m_controller(controller), m_obs(obs), m_zude(zude), m_heartbeat(heartbeat),
      m_endpoints(std::move(endpoints)), m_timings(timings), m_clock(std::move(clock)) {
    m_countdown.setInterval(m_timings.countdownTick);
    connect(&m_countdown, &QTimer::timeout, this, &ObsSupervisor::tick);
}

void ObsSupervisor::subscribe() {
    DashboardController& c = m_controller;
    m_obs.on(u"Identified"_s, [&c](const ObsEventData&) {
        c.setCrashAlertSent(false);
        c.setObsConnected(true);
    });
    // One loss may raise both events below, so this can run twice; the flag set in
    // checkCrashAlert() stops a second alert.
    const auto lost = [this](const ObsEventData&) {
        checkCrashAlert();
        m_controller.setObsConnected(false);
    };
    m_obs.on(u"ConnectionClosed"_s, lost);
    m_obs.on(u"ConnectionError"_s, lost);
    m_obs.on(u"StreamStateChanged"_s, [this](const ObsEventData& data) {
        // Data that is not a JSON object counts as not streaming. The time is stamped on a stop as
        // well as a start, so a loss soon after the stream ended still counts as recent.
        const auto* event = std::get_if<QJsonObject>(&data);
        m_controller.setStreamingNow(event && event->value(u"outputActive"_s).toBool());
        m_controller.setLastStreamActivityAt(m_clock());
    });
    connect(&c, &DashboardController::stageChanged, this, &ObsSupervisor::updateCountdown);
    connect(&c, &DashboardController::obsConnectedChanged, this, &ObsSupervisor::updateCountdown);
    // The stage or connection may already call for a countdown, and no change signal would come
    // for that.
    updateCountdown();
}

// Events report only changes, so a stream already running at connect time has to be asked for. If
// the request fails, the known state stays as it is.
QCoro::Task<> ObsSupervisor::seedStreamState() {
    const auto status = co_await m_obs.call(u"GetStreamStatus"_s);
    if (!status)
        co_return;
    const bool active = status->value(u"outputActive"_s).toBool();
    m_controller.setStreamingNow(active);
    if (active)
        m_controller.setLastStreamActivityAt(m_clock());
}

QCoro::Task<> ObsSupervisor::submitObsConnect() {
    DashboardController& c = m_controller;
    c.setErrorText({});
    c.addLog(u"Connecting to OBS Studio on this computer..."_s);

    const auto fail = [&c](const QString& message) {
        c.setErrorText(u"OBS Error: "_s +
                       (message.isEmpty() ? u"Could not connect on port 4455"_s : message));
        c.addLog(u"OBS Connection failed"_s, u"error"_s);
    };

    const auto connected = co_await m_obs.connect(m_endpoints.obsUrl, c.obsPassword());
    if (!connected) {
        fail(connected.error().message);
        co_return;
    }
    co_await seedStreamState();
    c.addLog(u"Connected to OBS Studio"_s, u"success"_s);

    const std::optional<LinkCredentials> link = c.getSession();
    if (link && !c.channel().isEmpty()) {
        c.startChatListener(c.channel());
        // When the heartbeat fails, this method neither moves the stage to connected nor saves the
        // session.
        if (!co_await m_heartbeat.sendHeartbeat())
            co_return;
        c.setNoticeText({});
        c.addLog(u"Resumed link to #"_s + c.channel(), u"success"_s);
        c.setStage(u"connected"_s);
        if (!co_await c.host().save_session(c.fullSession(c.setupCode())))
            fail({});
        co_return;
    }
    c.setStage(u"pairing"_s);
    if (!co_await c.host().save_session(c.passwordOnlySession()))
        fail({});
}

QCoro::Task<> ObsSupervisor::reconnectObs() { co_await reconnect(); }

// The lookingForObs flag spans the whole attempt. Without it, a countdown running out during a
// slow attempt would call connect() again, and the client would drop the attempt under way as
// replaced.
QCoro::Task<bool> ObsSupervisor::reconnect() {
    DashboardController& c = m_controller;
    if (c.lookingForObs() || m_obs.identified())
        co_return m_obs.identified();
    c.setLookingForObs(true);
    const auto connected = co_await m_obs.connect(m_endpoints.obsUrl, c.obsPassword());
    if (connected) {
        co_await seedStreamState();
        c.addLog(u"Connected to OBS Studio"_s, u"success"_s);
        // A chat connection that outlived the OBS loss is left alone; only a missing one is
        // started, followed by a heartbeat.
        if (c.getSession() && !c.channel().isEmpty() && !c.chatConnection()) {
            c.startChatListener(c.channel());
            co_await m_heartbeat.sendHeartbeat();
        }
    }
    c.setLookingForObs(false);
    co_return bool(connected);
}

// Acts only when the timer disagrees with the state, so repeated change signals do not restart a
// running countdown.
void ObsSupervisor::updateCountdown() {
    const bool active = m_controller.stage() == u"connected" && !m_controller.obsConnected();
    if (active && !m_countdown.isActive()) {
        m_controller.setRetryCountdown(m_timings.retryCountdownSeconds);
        m_countdown.start();
    } else if (!active && m_countdown.isActive()) {
        m_countdown.stop();
        m_controller.setRetryCountdown(std::nullopt);
    }
}

void ObsSupervisor::tick() {
    // With retryCountdownSeconds at 5, the ticks show 4, 3, 2 and 1; the fifth reaches 0, starts
    // an attempt and puts 5 back.
    const int next = m_controller.retryCountdown().value_or(m_timings.retryCountdownSeconds) - 1;
    if (next <= 0) {
        // The coroutine starts at once and runs on after this task object is gone, so the tick
        // does not wait for the outcome.
        QCoro::Task<> attempt = reconnectObs();
        m_controller.setRetryCountdown(m_timings.retryCountdownSeconds);
    } else {
        m_controller.setRetryCountdown(next);
    }
}

void ObsSupervisor::checkCrashAlert() {
    const DashboardController& c = m_controller;
    // The comparison is strict: activity exactly crashAlertWindow ago is already too old, unless
    // the stream is still marked as running.
    const bool recent = c.streamingNow() ||
                        m_clock() - c.lastStreamActivityAt() < m_timings.crashAlertWindow.count();
    if (c.crashAlertSent() || !c.getSession() || c.userDisconnecting() ||
        c.stage() != u"connected" || c.channel().isEmpty() || !recent)
        return;
    // Set before sending, so another loss event cannot pass the check while the alert is under
    // way. A failed alert is logged and leaves the flag set.
    m_controller.setCrashAlertSent(true);
    m_controller.addLog(u"OBS Connection lost unexpectedly! (Was streaming recently)"_s, u"error"_s);
    QCoro::Task<> alert = sendCrashAlert();
}

QCoro::Task<> ObsSupervisor::sendCrashAlert() {
    // Dereferencing relies on the session check in checkCrashAlert(), which runs directly before
    // this with no suspension between. The copy keeps the credentials valid if the session changes
    // during the wait.
    const LinkCredentials credentials = *m_controller.getSession();
    const QString eventId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const auto sent = co_await m_zude.crashAlert(credentials, eventId);
    if (!sent)
        qCWarning(lcObs) << "Failed to send crash alert" << sent.error().text;
}
