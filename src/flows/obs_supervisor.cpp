/*
 * Connects to OBS, notices when it goes away and tries to get it back. The form's connect and the
 * reconnect both end in the client's signals, which set the connected flag; that flag and the
 * session's stage together decide whether the countdown and the port check run. Either timer can
 * start a reconnect, and a flag in the status lets only one run at a time. A loss is first checked
 * for a crash alert and then published as disconnected.
 */
#include "flows/obs_supervisor.h"

#include "common/launch.h"
#include "flows/activity_log.h"
#include "flows/error_box.h"
#include "flows/link_session.h"
#include "flows/obs_status.h"
#include "link/zude_client.h"
#include "obs/obs_client.h"
#include "obs/obs_logging.h"

#include <QCoro/QCoroAbstractSocket>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// A failed connect as the error box and the wait box say it.
QString obsErrorText(const ObsError& error) {
    return u"OBS Error: "_s +
           (error.message.isEmpty() ? u"Could not connect on port 4455"_s : error.message);
}

} // namespace

ObsSupervisor::ObsSupervisor(ObsStatus& status, LinkSession& session, ObsClient& obs,
                             ZudeClient& zude, ErrorBox& errors, ActivityLog& log,
                             Endpoints endpoints, Timings timings, Clock clock, QObject* parent)
    : QObject(parent), m_status(status), m_session(session), m_obs(obs), m_zude(zude),
      m_errors(errors), m_log(log), m_endpoints(std::move(endpoints)), m_timings(timings),
      m_clock(std::move(clock)) {
    m_countdown.setInterval(m_timings.countdownTick);
    connect(&m_countdown, &QTimer::timeout, this, &ObsSupervisor::tick);
    m_portCheck.setInterval(m_timings.obsPortCheck);
    connect(&m_portCheck, &QTimer::timeout, this, [this] { launch(this, checkObsPort()); });
    connect(&m_obs, &ObsClient::identified, this, [this] {
        m_status.setCrashAlertSent(false);
        m_status.setAttemptError({});
        m_status.setLostWhileLive(false);
        // Set last, because its change signal runs updateCountdown() and other listeners, which
        // should find the traces of the previous loss already cleared.
        m_status.setObsConnected(true);
    });
    // One loss may be reported by both signals. The second report changes nothing: crashAlertSent
    // blocks another alert, and the status ignores an equal value.
    connect(&m_obs, &ObsClient::connectionError, this, &ObsSupervisor::obsLost);
    connect(&m_obs, &ObsClient::connectionClosed, this, &ObsSupervisor::obsLost);
    connect(&m_obs, &ObsClient::eventReceived, this,
            [this](const QString& type, const QJsonObject& data) {
                if (type != u"StreamStateChanged"_s)
                    return;
                m_status.setStreamingNow(data.value(u"outputActive"_s).toBool());
                m_status.setLastStreamActivityAt(m_clock());
            });
}

// A second call would connect the signals twice. The direct updateCountdown() covers a session
// that is already on the connected stage without OBS.
void ObsSupervisor::start() {
    connect(&m_session, &LinkSession::stageChanged, this, &ObsSupervisor::updateCountdown);
    connect(&m_status, &ObsStatus::obsConnectedChanged, this, &ObsSupervisor::updateCountdown);
    updateCountdown();
}

void ObsSupervisor::obsLost() {
    // Runs before the flag falls, so that listeners of obsConnectedChanged already see the
    // lost-while-live alert.
    checkCrashAlert();
    m_status.setObsConnected(false);
}

QCoro::Task<> ObsSupervisor::seedStreamState() {
    const auto status = co_await m_obs.call(u"GetStreamStatus"_s);
    if (!status)
        co_return;
    const bool active = status->value(u"outputActive"_s).toBool();
    m_status.setStreamingNow(active);
    // An idle stream leaves the earlier activity time alone, so a stream that ended shortly before
    // still counts as recent for the crash check.
    if (active)
        m_status.setLastStreamActivityAt(m_clock());
}

void ObsSupervisor::dismissLostWhileLive() {
    m_status.setLostWhileLive(false);
}

QCoro::Task<> ObsSupervisor::submitObsConnect() {
    // One form connect at a time: a second one would replace the first, which would then report
    // a failure over the second's success.
    if (m_formConnecting)
        co_return;
    m_formConnecting = true;
    co_await connectFromForm();
    // Reset here and not in connectFromForm(), whose early returns all come back to this line.
    m_formConnecting = false;
}

QCoro::Task<> ObsSupervisor::connectFromForm() {
    m_errors.clear();
    m_log.add(u"Connecting to OBS Studio on this computer..."_s);

    const auto connected = co_await m_obs.connect(m_endpoints.obsUrl, m_session.obsPassword());
    if (!connected) {
        m_errors.show(obsErrorText(connected.error()));
        m_log.add(u"OBS Connection failed"_s, ActivityLog::Kind::Error);
        co_return;
    }
    // Done before the link is brought up, so the crash check knows of a running stream by the time
    // the stage becomes "connected".
    co_await seedStreamState();
    m_log.add(u"Connected to OBS Studio"_s, ActivityLog::Kind::Success);

    HostResult<> saved;
    // A held link with a channel is resumed and needs no new pairing; otherwise the session goes
    // on to the pairing stage. Passing the setup code makes bringUp() save the full session, while
    // awaitLink() saves the password alone.
    if (m_session.linked() && !m_session.channel().isEmpty()) {
        const LinkSession::LinkUp up = co_await m_session.bringUp(
            u"Resumed link to #"_s + m_session.channel(), m_session.setupCode());
        // The link was refused or has changed meanwhile, so no save was made for it and there is
        // nothing to report here.
        if (up.outcome != LinkSession::LinkUp::Outcome::Connected)
            co_return;
        saved = up.saved;
    } else {
        saved = co_await m_session.awaitLink();
    }
    // OBS is connected: a failed save is reported as what it is, not as a failed connect.
    if (!saved) {
        m_errors.show(u"OBS is connected, but the session could not be saved: "_s + saved.error());
        m_log.add(u"Could not save the session"_s, ActivityLog::Kind::Error);
    }
}

QCoro::Task<bool> ObsSupervisor::reconnectObs() {
    // The timers and the user can all ask for an attempt. A call during a running one returns the
    // present state at once and does not wait for its result.
    if (m_status.lookingForObs() || m_obs.isIdentified())
        co_return m_obs.isIdentified();
    m_status.setLookingForObs(true);
    const auto connected = co_await m_obs.connect(m_endpoints.obsUrl, m_session.obsPassword());
    if (connected) {
        co_await seedStreamState();
        m_log.add(u"Connected to OBS Studio"_s, ActivityLog::Kind::Success);
        // The link may have outlived the loss of OBS. The chat listener is started only if no
        // connection is held, so an existing one is not replaced.
        if (m_session.linked() && !m_session.channel().isEmpty() &&
            !m_session.hasChatConnection()) {
            m_session.startChatListener();
            co_await m_session.sendHeartbeat();
        }
    } else {
        m_status.setAttemptError(obsErrorText(connected.error()));
    }
    m_status.setLookingForObs(false);
    co_return bool(connected);
}

void ObsSupervisor::updateCountdown() {
    const bool active =
        m_session.stage() == LinkSession::Stage::Connected && !m_status.obsConnected();
    // The timer's own state tells whether the wait has begun, so a repeated signal does not set a
    // running countdown back to its full length.
    if (active && !m_countdown.isActive()) {
        m_status.setRetryCountdown(m_timings.retryCountdownSeconds);
        m_countdown.start();
        // Forgets the looks of an earlier wait: a port that is already open at the first look then
        // counts as just opened and starts an attempt.
        m_portWasOpen = false;
        m_portCheck.start();
    } else if (!active && m_countdown.isActive()) {
        m_countdown.stop();
        m_portCheck.stop();
        m_status.setRetryCountdown(std::nullopt);
    }
}

// A look at OBS's port costs a local connect, no handshake; a port that has just opened is most
// likely OBS starting, which the guarded reconnect then waits for.
QCoro::Task<> ObsSupervisor::checkObsPort() {
    const QUrl url(m_endpoints.obsUrl);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port(4455)));
    const bool open = co_await qCoro(socket).waitForConnected(m_timings.obsPortCheck);
    socket.abort();
    // Only the change from closed to open counts. Looks that find closed, open, open, closed, open
    // start an attempt at the second and the fifth.
    const bool opened = open && !m_portWasOpen;
    m_portWasOpen = open;
    // The wait may have ended while the socket was connecting, by OBS coming back or the stage
    // changing; no attempt is wanted then.
    if (opened && m_portCheck.isActive())
        co_await reconnectObs();
}

void ObsSupervisor::tick() {
    // Counting from 30, the 30th tick finds 1, starts the attempt and shows 30 again, so 0 is
    // never shown. The count goes on during the attempt, and if it runs out before that ends,
    // reconnectObs() returns at once.
    const int next = m_status.retryCountdown().value_or(m_timings.retryCountdownSeconds) - 1;
    if (next <= 0) {
        launch(this, reconnectObs());
        m_status.setRetryCountdown(m_timings.retryCountdownSeconds);
    } else {
        m_status.setRetryCountdown(next);
    }
}

void ObsSupervisor::checkCrashAlert() {
    // Either the stream was on at the last report or its last activity lies inside the window.
    // With a window of 60000 ms, a stream stopped 40000 ms ago counts and one stopped 60000 ms ago
    // does not.
    const bool recent = m_status.streamingNow() || m_clock() - m_status.lastStreamActivityAt() <
                                                       m_timings.crashAlertWindow.count();
    // An alert needs a linked, connected session with a channel, and a loss the user did not cause
    // by unlinking. It is raised once until OBS is identified again.
    if (m_status.crashAlertSent() || !m_session.linked() || m_session.userDisconnecting() ||
        m_session.stage() != LinkSession::Stage::Connected || m_session.channel().isEmpty() ||
        !recent)
        return;
    m_status.setCrashAlertSent(true);
    m_log.add(u"OBS Connection lost unexpectedly! (Was streaming recently)"_s,
              ActivityLog::Kind::Error);
    launch(this, sendCrashAlert());
    m_status.setLostWhileLive(true);
    emit obsLostWhileLive();
}

QCoro::Task<> ObsSupervisor::sendCrashAlert() {
    // Relies on checkCrashAlert() having just tested linked(), as an empty optional must not be
    // dereferenced. The copy keeps the alert tied to this link even if the session changes during
    // the await.
    const LinkCredentials credentials = *m_session.credentials();
    const QString eventId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QPointer<ObsSupervisor> self(this);
    // A count and not a flag: OBS may come back and be lost again while the first alert is still
    // being sent.
    ++m_crashAlertsSending;
    const auto sent = co_await m_zude.crashAlert(credentials, eventId);
    // The supervisor may be gone when the answer arrives; from here on only locals are used
    // without this test.
    if (self)
        --m_crashAlertsSending;
    if (!sent)
        qCWarning(lcObs) << "Failed to send crash alert" << sent.error().text;
}
