/*
 * Carries this PC through linking to a profile and through leaving it again. Device sign-in and
 * setup code each obtain a LinkGrant and hand it to completeLink(), which puts it into the
 * controller, confirms it with a heartbeat and stores the session. Leaving runs the other way: the
 * service is told while the credentials are still set, and then they are cleared. The controller
 * holds the state that the steps share, and its userDisconnecting flag stays set for a while after
 * a link is left.
 */
#include "account_linking.h"

#include "chat_connection.h"
#include "dashboard_controller.h"
#include "host_services.h"
#include "liveness.h"
#include "obs_client.h"
#include "zude_client.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
const QString obsMissingLine = u"Can't finish setup — OBS is not connected."_s;
const QString expiredText = u"That sign-in expired. Click Sign in to try again."_s;

// An approval must carry a usable link: without these the stored session could never be resumed.
bool isComplete(const LinkGrant& grant) {
    return !grant.serverId.isEmpty() && !grant.linkToken.isEmpty() && !grant.channel.isEmpty();
}
const QString incompleteText = u"The service sent an incomplete link. Try again."_s;
} // namespace

AccountLinking::AccountLinking(DashboardController& controller, ZudeClient& client, ObsClient& obs,
                               Liveness& liveness, Timings timings, Clock clock, QObject* parent)
    : QObject(parent), m_controller(controller), m_client(client), m_obs(obs),
      m_liveness(liveness), m_timings(timings), m_clock(std::move(clock)) {}

// The credentials go into the controller first because sendHeartbeat() reads them from there. The
// arguments are taken by value, as they are used across suspensions.
QCoro::Task<AccountLinking::Completion>
AccountLinking::completeLink(LinkGrant grant, QString successLine, QString pairingCode) {
    DashboardController& c = m_controller;
    c.setCredentials(LinkCredentials{grant.serverId, grant.linkToken});
    c.setPlatform(grant.platform);
    c.setChannel(grant.channel);
    c.setNoticeText({});
    c.addLog(successLine + grant.channel, u"success"_s);
    c.startChatListener(c.channel());
    // False means that the service refused the link with 403, or that no credentials were left.
    // After a refusal the heartbeat has already cleared the link and set the stage to "pairing".
    // An unreachable service gives true, so linking goes on.
    if (!co_await m_liveness.sendHeartbeat())
        co_return Completion::Expired;
    c.setStage(u"connected"_s);
    // Saved after the heartbeat, so a refused link does not overwrite the session that the
    // heartbeat has just stored without it.
    const auto saved = co_await c.host().save_session(c.fullSession(pairingCode));
    co_return saved ? Completion::Linked : Completion::NotStored;
}

QCoro::Task<> AccountLinking::startDeviceSignIn() {
    DashboardController& c = m_controller;
    if (!m_obs.identified()) {
        c.setErrorText(u"OBS is not connected. Connect OBS first, then sign in."_s);
        c.addLog(obsMissingLine, u"error"_s);
        c.setStage(u"obs"_s);
        co_return;
    }
    c.setErrorText({});
    c.setSigningIn(true);
    c.addLog(u"Starting sign-in..."_s);

    QString failure;
    if (!co_await runDeviceSignIn(&failure)) {
        const QString text = failure.isEmpty() ? u"Sign-in failed"_s : failure;
        c.setErrorText(text);
        c.addLog(text, u"error"_s);
    }
    // Reached after success, failure and cancellation alike. Resetting the cancel flag keeps it
    // from ending the next attempt.
    c.setSigningIn(false);
    c.setSignInUserCode({});
    c.setSignInCancelled(false);
}

// False with the failure's text (empty when it has none); true when the attempt ended otherwise.
QCoro::Task<bool> AccountLinking::runDeviceSignIn(QString* failure) {
    DashboardController& c = m_controller;
    const ZudeResult<DeviceSignIn> started = co_await m_client.startDeviceSignIn();
    if (!started) {
        *failure = started.error().text;
        co_return false;
    }
    c.setSignInUserCode(started->userCode);
    // `failure` stays empty here, so startDeviceSignIn() shows "Sign-in failed".
    if (!co_await c.host().open_url(started->verificationUrlComplete))
        co_return false;
    c.addLog(u"Waiting for you to approve in the browser..."_s);

    // An answer without an expiry does not enter the loop and ends as expired.
    while (started->expiresAt && m_clock() < *started->expiresAt) {
        // The flag is looked at once per round. With an interval of 5000 ms, a cancel just after
        // this test is seen about 5 s and one poll later, if that poll is still pending.
        if (c.signInCancelled()) {
            c.addLog(u"Sign-in cancelled."_s, u"error"_s);
            co_return true;
        }
        // The wait comes before the first poll too, so requests are at least one interval apart.
        co_await QCoro::sleepFor(std::chrono::milliseconds(started->intervalMs));
        const ZudeResult<DevicePoll> poll = co_await m_client.pollDeviceSignIn(started->deviceCode);
        if (!poll) {
            *failure = poll.error().text;
            co_return false;
        }
        if (poll->pending)
            continue;
        if (!isComplete(poll->grant)) {
            *failure = incompleteText;
            co_return false;
        }
        const Completion completion =
            co_await completeLink(poll->grant, u"Connected to #"_s, QString());
        // Expired is not reported as a failure because the heartbeat has already logged it and set
        // a notice. NotStored is one, with the general text.
        co_return completion != Completion::NotStored;
    }
    *failure = expiredText;
    co_return false;
}

// Both early exits come before any request: an empty code keeps the stage, a missing OBS
// connection sets it to "obs".
QCoro::Task<> AccountLinking::submitSetupCode() {
    DashboardController& c = m_controller;
    if (c.setupCode().isEmpty()) {
        c.setErrorText(u"Please enter a pairing code"_s);
        co_return;
    }
    if (!m_obs.identified()) {
        c.setErrorText(u"OBS is not connected. Connect OBS first, then enter your setup code."_s);
        c.addLog(obsMissingLine, u"error"_s);
        c.setStage(u"obs"_s);
        co_return;
    }
    c.setErrorText({});
    const QString code = c.setupCode();
    c.addLog(u"Checking setup code "_s + code + u"..."_s);

    const ZudeResult<LinkGrant> grant = co_await m_client.checkSetupCode(code);
    QString failure;
    if (!grant) {
        failure = grant.error().text;
    } else if (!isComplete(*grant)) {
        failure = incompleteText;
    } else {
        const Completion completion =
            co_await completeLink(*grant, u"Paired with #"_s, c.setupCode());
        // Expired leaves here as well as Linked, so that no second error is put on top of the
        // heartbeat's notice. NotStored falls through with an empty `failure` and gets the general
        // texts.
        if (completion != Completion::NotStored)
            co_return;
    }
    c.setErrorText(failure.isEmpty() ? u"Failed to validate pairing code"_s : failure);
    c.addLog(failure.isEmpty() ? u"Pairing failed"_s : failure, u"error"_s);
}

void AccountLinking::closeChatKeepingIt() {
    // Left recorded, so that the listener logs its own close.
    if (const auto chat = m_controller.chatConnection())
        chat->close();
}

void AccountLinking::releaseUserDisconnecting() {
    // The controller is the timer's context object: if it is destroyed first, Qt drops the call
    // and the captured pointer is not used. The call does not depend on this object still
    // existing.
    QTimer::singleShot(m_timings.userDisconnectHold, &m_controller,
                       [controller = &m_controller] { controller->setUserDisconnecting(false); });
}

// Drops the link but leaves OBS connected. sendDisconnect() reads the credentials from the
// controller, so it has to finish before they are cleared.
QCoro::Task<> AccountLinking::switchProfile() {
    DashboardController& c = m_controller;
    c.setUserDisconnecting(true);
    co_await m_liveness.sendDisconnect();
    // Unlike closeChatKeepingIt(), this takes the connection off the controller before closing it,
    // so code that reacts to the close no longer finds it there.
    if (const auto chat = c.chatConnection()) {
        c.setChatConnection(nullptr);
        chat->close();
    }
    c.setCredentials(std::nullopt);
    c.setSetupCode({});
    c.setChannel({});
    c.setNoticeText(u"OBS is still connected. Enter the setup code from the dashboard profile you "
                    "want this app to control."_s);
    c.addLog(u"Ready to pair with a different chat/profile."_s);
    c.setStage(u"pairing"_s);
    co_await c.host().save_session(c.passwordOnlySession());
    releaseUserDisconnecting();
}

QCoro::Task<> AccountLinking::disconnectAll() { co_await leaveLink(false); }

QCoro::Task<> AccountLinking::forgetSetup() { co_await leaveLink(true); }

// The chat closes first, then the service is told while the credentials still exist, and OBS goes
// last. The flag set at the start covers these closes.
QCoro::Task<> AccountLinking::leaveLink(bool forget) {
    DashboardController& c = m_controller;
    c.setUserDisconnecting(true);
    closeChatKeepingIt();
    co_await m_liveness.sendDisconnect();
    // Both unlink: forgetting drops the credentials too, not only the stored copy.
    c.setCredentials(std::nullopt);
    co_await m_obs.disconnect();
    c.setStage(u"obs"_s);
    c.setObsPassword({});
    c.setSetupCode({});
    c.setChannel({});
    c.setNoticeText({});
    c.clearLog();
    // disconnectAll() skips this and leaves the stored session as it is.
    if (forget)
        co_await c.host().clear_session();
    releaseUserDisconnecting();
}
