/*
 * Links the program to an account in two ways, by approval in a browser or by a setup code. Both
 * first require an identified OBS, then obtain a grant from the service, check that it is complete
 * and pass it to completeLink(), where the session adopts it and brings the link up. Failures come
 * back as a text, empty when there is none, and the public method shows it in the error box and
 * the log. Leaving a link goes through the session's drop(), with the reason as the only
 * difference.
 */
#include "flows/account_linking.h"

#include "common/cancel_token.h"
#include "flows/activity_log.h"
#include "flows/error_box.h"
#include "flows/link_session.h"
#include "flows/sign_in_status.h"
#include "host/host_services.h"
#include "host/url_policy.h"
#include "link/zude_client.h"
#include "obs/obs_client.h"

#include <QCoro/QCoroTimer>

using namespace Qt::StringLiterals;

namespace {
const QString expiredText = u"That sign-in expired. Click Sign in to try again."_s;

// An approval must carry a usable link: without these the stored session could never be resumed.
bool isComplete(const LinkGrant& grant) {
    return !grant.serverId.isEmpty() && !grant.linkToken.isEmpty() && !grant.channel.isEmpty();
}
const QString incompleteText = u"The service sent an incomplete link. Try again."_s;
} // namespace

AccountLinking::AccountLinking(LinkSession& session, SignInStatus& signIn, ZudeClient& client,
                               ObsClient& obs, HostServices& host, ErrorBox& errors,
                               ActivityLog& log, Clock clock, QObject* parent)
    : QObject(parent), m_session(session), m_signIn(signIn), m_client(client), m_obs(obs),
      m_host(host), m_errors(errors), m_log(log), m_clock(std::move(clock)) {}

QCoro::Task<AccountLinking::Completion>
AccountLinking::completeLink(LinkGrant grant, QString successLine, QString pairingCode) {
    // The session takes the grant over before bringUp(), which is given no grant of its own.
    m_session.adopt(grant);
    m_log.add(successLine + grant.channel, ActivityLog::Kind::Success);
    const LinkSession::LinkUp up = co_await m_session.bringUp({}, pairingCode);
    // Ended is not reported as an error by either caller; they treat it as an attempt that is
    // over.
    if (up.outcome != LinkSession::LinkUp::Outcome::Connected)
        co_return Completion::Ended;
    // The link is up in both cases. NotStored tells the caller that saving failed, which it does
    // report.
    co_return up.saved ? Completion::Linked : Completion::NotStored;
}

// Linking needs OBS: without it the user is sent back to the OBS form with `errorText`.
bool AccountLinking::obsIdentified(const QString& errorText) {
    if (m_obs.isIdentified())
        return true;
    m_errors.show(errorText);
    m_log.add(u"Can't finish setup — OBS is not connected."_s, ActivityLog::Kind::Error);
    // Moves the session back to the OBS step, so the caller only has to return.
    m_session.requireObs();
    return false;
}

QCoro::Task<> AccountLinking::startDeviceSignIn() {
    if (!obsIdentified(u"OBS is not connected. Connect OBS first, then sign in."_s))
        co_return;
    m_errors.clear();
    m_signIn.setSigningIn(true);
    m_log.add(u"Starting sign-in..."_s);

    // The token and the failure text live in this coroutine's frame. runDeviceSignIn() may refer
    // to both because it is awaited here and ends first.
    CancelToken cancel;
    m_signInCancel = &cancel;
    QString failure;
    if (!co_await runDeviceSignIn(&failure, cancel)) {
        // The text is empty when the address was not a web one or the link could not be stored; a
        // general message stands in.
        const QString text = failure.isEmpty() ? u"Sign-in failed"_s : failure;
        m_errors.show(text);
        m_log.add(text, ActivityLog::Kind::Error);
    }
    // The token dies with this coroutine, so cancelSignIn() must not find the pointer afterwards.
    m_signInCancel = nullptr;
    m_signIn.setSigningIn(false);
    m_signIn.setUserCode({});
    m_signIn.setAddressToOpen({});
    m_signIn.setCancelled(false);
}

void AccountLinking::cancelSignIn() {
    // The flag is for the screen. The waiting loop looks at the token alone, which exists only
    // while a sign-in runs.
    m_signIn.setCancelled(true);
    if (m_signInCancel)
        m_signInCancel->cancel();
}

// False with the failure's text (empty when it has none); true when the attempt ended otherwise.
QCoro::Task<bool> AccountLinking::runDeviceSignIn(QString* failure, const CancelToken& cancel) {
    const ZudeResult<DeviceSignIn> started = co_await m_client.startDeviceSignIn();
    if (!started) {
        *failure = started.error().text;
        co_return false;
    }
    // Shown before the browser opens, so that the user can compare it with the code on the
    // approval page.
    m_signIn.setUserCode(started->userCode);
    const QString address = started->verificationUrlComplete;
    // Only a web address is worth showing to be opened by hand.
    if (const auto web = openableUrl(address); !web || !web->scheme().startsWith(u"http"_s))
        co_return false;
    if (const auto opened = co_await m_host.openUrl(address)) {
        m_log.add(u"Waiting for you to approve in the browser..."_s);
    } else {
        // Without a browser here the user can still approve from any other: the screen shows
        // the address, and the wait goes on.
        m_signIn.setAddressToOpen(address);
        m_log.add(u"Could not open a browser: "_s + opened.error(), ActivityLog::Kind::Error);
        m_log.add(u"Waiting for you to approve at "_s + address + u" ..."_s);
    }

    // Example with a 5 s interval and an expiry after 12 s: polls go out at about 5, 10 and 15 s,
    // since the check at 10 s still passes, and the one at 15 s ends the loop. Without an expiry
    // time the loop is never entered and the attempt counts as expired.
    while (started->expiresAt && m_clock() < *started->expiresAt) {
        // Looked at once per round. A cancel during the sleep or the poll takes effect when the
        // next round begins, and returns true because it is no failure to show.
        if (cancel.isCancelled()) {
            m_log.add(u"Sign-in cancelled."_s, ActivityLog::Kind::Error);
            co_return true;
        }
        // Sleeping first keeps the service's interval before the first poll too.
        co_await QCoro::sleepFor(std::chrono::milliseconds(started->intervalMs));
        const ZudeResult<DevicePoll> poll = co_await m_client.pollDeviceSignIn(started->deviceCode);
        // One failed poll ends the whole attempt; there is no retry within it.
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
        // Linked and Ended both count as finished. Only NotStored gives false, with no text set,
        // so the caller shows its general message.
        co_return completion != Completion::NotStored;
    }
    *failure = expiredText;
    co_return false;
}

QCoro::Task<> AccountLinking::submitSetupCode() {
    // The code as submitted: edits made while it is checked do not change what is stored.
    const QString code = m_session.setupCode();
    // An empty field is reported before OBS is checked and without a log line.
    if (code.isEmpty()) {
        m_errors.show(u"Please enter a pairing code"_s);
        co_return;
    }
    if (!obsIdentified(u"OBS is not connected. Connect OBS first, then enter your setup code."_s))
        co_return;
    m_errors.clear();
    m_log.add(u"Checking setup code "_s + code + u"..."_s);

    const ZudeResult<LinkGrant> grant = co_await m_client.checkSetupCode(code);
    QString failure;
    if (!grant) {
        failure = grant.error().text;
    } else if (!isComplete(*grant)) {
        failure = incompleteText;
    } else {
        // The code goes along so that it is stored with the session; the browser sign-in passes an
        // empty one.
        const Completion completion = co_await completeLink(*grant, u"Paired with #"_s, code);
        // Only an unsaved link falls through to the messages below, with `failure` still empty, so
        // the general texts appear.
        if (completion != Completion::NotStored)
            co_return;
    }
    // The error box and the log share the service's text when there is one, but have different
    // general texts.
    m_errors.show(failure.isEmpty() ? u"Failed to validate pairing code"_s : failure);
    m_log.add(failure.isEmpty() ? u"Pairing failed"_s : failure, ActivityLog::Kind::Error);
}

QCoro::Task<> AccountLinking::switchProfile() {
    co_await m_session.drop(LinkSession::DropReason::SwitchProfile);
}

QCoro::Task<> AccountLinking::disconnectAll() {
    co_await m_session.drop(LinkSession::DropReason::Disconnect);
}

QCoro::Task<> AccountLinking::forgetSetup() {
    co_await m_session.drop(LinkSession::DropReason::Forget);
}
