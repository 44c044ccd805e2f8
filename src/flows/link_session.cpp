/*
 * Holds the state of the current link (credentials, channel, platform, stage and chat connection)
 * and moves it between unlinked, linked and connected. resume() or adopt() must fill in the link
 * before bringUp(), which opens chat for the stored channel, checks the link with a heartbeat and
 * only then reports it as connected. drop() undoes all this, either because the service refused
 * the link or because the user leaves it. Since these steps wait on the network, a generation
 * number tells whether an answer still concerns the current link, and a QPointer whether the
 * session still exists.
 */
#include "flows/link_session.h"

#include "flows/activity_log.h"
#include "flows/chat_connection.h"
#include "host/host_services.h"
#include "link/link_logging.h"
#include "link/zude_client.h"
#include "obs/obs_client.h"

#include <QTimer>

using namespace Qt::StringLiterals;

LinkSession::LinkSession(HostServices& host, ZudeClient& zude, ObsClient& obs, ChatConnector& chat,
                         ActivityLog& log, Timings timings, QObject* parent)
    : QObject(parent), m_host(host), m_zude(zude), m_obs(obs), m_chatConnector(chat), m_log(log),
      m_timings(timings) {}

// Disconnects before retiring, so that the closing connection cannot signal through a session that
// is being destroyed.
LinkSession::~LinkSession() {
    if (m_chat) {
        disconnect(m_chat.get(), nullptr, this, nullptr);
        m_chat->retire();
    }
}

// Kick counts as open because startChatListener() opens no connection for it.
bool LinkSession::chatOpen() const {
    return m_platform == Chat::Platform::Kick || (m_chat && m_chat->isOpen());
}

void LinkSession::setObsPassword(const QString& password) {
    if (m_obsPassword == password)
        return;
    m_obsPassword = password;
    emit obsPasswordChanged();
}

void LinkSession::setSetupCode(const QString& code) {
    if (m_setupCode == code)
        return;
    m_setupCode = code;
    emit setupCodeChanged();
}

QString LinkSession::platformName() const {
    return Chat::platformName(m_platform);
}

void LinkSession::setStage(Stage stage) {
    if (m_stage == stage)
        return;
    m_stage = stage;
    emit stageChanged();
}

void LinkSession::setChannel(const QString& channel) {
    if (m_channel == channel)
        return;
    m_channel = channel;
    emit channelChanged();
}

void LinkSession::setPlatform(Chat::Platform platform) {
    if (m_platform == platform)
        return;
    m_platform = platform;
    emit platformChanged();
    // chatOpen() depends on the platform too, so its readers must look again.
    emit chatOpenChanged();
}

void LinkSession::setNoticeText(const QString& text) {
    if (m_noticeText == text)
        return;
    m_noticeText = text;
    emit noticeTextChanged();
}

void LinkSession::setCredentials(std::optional<LinkCredentials> credentials) {
    // Advances even when the new credentials equal the old ones, which makes heartbeats still
    // under way stale. linkedChanged follows only a change between linked and unlinked, not the
    // replacement of one link by another.
    ++m_generation;
    const bool wasLinked = linked();
    m_credentials = std::move(credentials);
    if (wasLinked != linked())
        emit linkedChanged();
}

Session LinkSession::passwordOnlySession() const {
    return Session{m_obsPassword, {}, {}, {}, {}, {}};
}

// Without credentials the server id and token stay unset, while the other fields are still filled
// in.
Session LinkSession::fullSession(const QString& pairingCode) const {
    Session session{m_obsPassword, pairingCode, m_channel, {}, {}, Chat::platformKey(m_platform)};
    if (m_credentials) {
        session.serverId = m_credentials->serverId;
        session.linkToken = m_credentials->linkToken;
    }
    return session;
}

void LinkSession::requireObs() {
    setStage(Stage::Obs);
}

// The stage changes before the session is stored, so a failed save still leaves the user at
// pairing; the caller gets the result.
QCoro::Task<HostResult<>> LinkSession::awaitLink() {
    setStage(Stage::Pairing);
    co_return co_await m_host.saveSession(passwordOnlySession());
}

// Restores the fields without touching the stage: the link counts as connected only once bringUp()
// has checked it. Missing optional values become empty strings.
void LinkSession::resume(const Session& stored) {
    setCredentials(
        LinkCredentials{stored.serverId.value_or(QString()), stored.linkToken.value_or(QString())});
    setPlatform(Chat::platformFrom(stored.platform.value_or(QString())));
    setObsPassword(stored.obsPassword);
    setSetupCode(stored.pairingCode);
    setChannel(stored.twitchChannel);
}

void LinkSession::adopt(const LinkGrant& grant) {
    setCredentials(LinkCredentials{grant.serverId, grant.linkToken});
    setPlatform(grant.platform);
    setChannel(grant.channel);
    setNoticeText({});
}

void LinkSession::startChatListener() {
    if (m_platform == Chat::Platform::Kick)
        return;
    // The previous connection goes stale before the new one exists, so its close is not logged.
    dropChat();
    m_chat = m_chatConnector.open(m_channel);
    connect(m_chat.get(), &ChatConnection::openChanged, this, &LinkSession::chatOpenChanged);
    emit chatOpenChanged();
}

void LinkSession::dropChat() {
    // Clears the member first, so chatOpen() no longer sees this connection, while the local
    // pointer keeps it alive until it is retired. Its signals are cut off beforehand, which leaves
    // the single chatOpenChanged below.
    const auto chat = std::exchange(m_chat, nullptr);
    if (!chat)
        return;
    disconnect(chat.get(), nullptr, this, nullptr);
    chat->retire();
    emit chatOpenChanged();
}

QCoro::Task<LinkSession::LinkUp> LinkSession::bringUp(QString upLine,
                                                      std::optional<QString> pairingCode) {
    // Taken before anything is awaited, so that a link changed in the meantime is noticed before
    // the stage is set to connected.
    const quint64 generation = m_generation;
    startChatListener();
    QPointer<LinkSession> self = this;
    const Heartbeat answer = co_await heartbeat();
    if (!self)
        co_return LinkUp{LinkUp::Outcome::Superseded, {}};
    // Must come before the next test: drop() has already advanced the generation, and an expired
    // link would otherwise be reported as superseded.
    if (answer == Heartbeat::Expired)
        co_return LinkUp{LinkUp::Outcome::Expired, {}};
    if (answer != Heartbeat::Alive || generation != m_generation)
        co_return LinkUp{LinkUp::Outcome::Superseded, {}};
    if (!upLine.isEmpty())
        m_log.add(upLine, ActivityLog::Kind::Success);
    setNoticeText({});
    setStage(Stage::Connected);
    LinkUp up;
    // A failed save does not undo the connection; its result travels back in the answer for the
    // caller to handle. Without a pairing code nothing is stored.
    if (pairingCode)
        up.saved = co_await m_host.saveSession(fullSession(*pairingCode));
    co_return up;
}

QCoro::Task<bool> LinkSession::sendHeartbeat() {
    const Heartbeat answer = co_await heartbeat();
    // A stale answer counts as alive because it tells nothing against the current link. Only an
    // expired or absent link gives false.
    const bool alive = answer == Heartbeat::Alive || answer == Heartbeat::Stale;
    co_return alive;
}

QCoro::Task<LinkSession::Heartbeat> LinkSession::heartbeat() {
    if (!m_credentials)
        co_return Heartbeat::NoLink;
    // If this is 4 when the request starts and leave() makes it 5 before the answer arrives, the
    // result is Stale and even a 403 drops nothing.
    const quint64 generation = m_generation;
    QPointer<LinkSession> self = this;
    const ZudeResult<> answer = co_await m_zude.heartbeat(*m_credentials);
    // An answer about a link that has since changed or is being left says nothing about the
    // current one.
    if (!self || generation != m_generation)
        co_return Heartbeat::Stale;
    if (answer)
        co_return Heartbeat::Alive;
    // Only a 403 ends the link. Any other refusal or a network failure counts as alive, so a
    // passing outage does not force the user to pair again.
    if (answer.error().isRefusal(403)) {
        co_await drop(DropReason::Expired);
        co_return Heartbeat::Expired;
    }
    if (answer.error().kind != ZudeFailure::Kind::Refused)
        qCWarning(lcLink) << "Failed to send Zude heartbeat" << answer.error().text;
    m_log.add(u"Could not verify the chat/profile link yet. Retrying in the background."_s);
    co_return Heartbeat::Alive;
}

QCoro::Task<> LinkSession::sendDisconnect() {
    if (!m_credentials)
        co_return;
    // The outcome is not returned, so unlinking goes on locally even when the service cannot be
    // told.
    const ZudeResult<> answer = co_await m_zude.disconnect(*m_credentials);
    if (!answer && answer.error().kind == ZudeFailure::Kind::Failed)
        qCWarning(lcLink) << "Failed to disconnect Zude session" << answer.error().text;
}

QCoro::Task<> LinkSession::drop(DropReason reason) {
    if (reason != DropReason::Expired) {
        co_await leave(reason);
        co_return;
    }
    m_log.add(u"This Zude session is no longer active. Enter a new setup code."_s,
              ActivityLog::Kind::Error);
    setNoticeText(u"This app is connected to OBS, but the chat/profile link has expired or was "
                  "replaced. Enter a new setup code to choose the right stream profile."_s);
    // Retired before the channel is cleared, so the chat's close adds no line after the expiry
    // message. The OBS password stays, as only the profile link is lost.
    dropChat();
    setCredentials(std::nullopt);
    setChannel({});
    setSetupCode({});
    setStage(Stage::Pairing);
    // A failure to store is ignored: the link is gone either way.
    co_await m_host.saveSession(passwordOnlySession());
}

// The user leaves the link: switch profile, disconnect everything, or forget the setup.
QCoro::Task<> LinkSession::leave(DropReason reason) {
    // Counts overlapping unlinks; holdUserDisconnecting() lowers it again once for each that
    // finishes.
    ++m_unlinksUnderWay;
    if (!m_userDisconnecting) {
        m_userDisconnecting = true;
        emit userDisconnectingChanged();
    }
    // From here on, answers about the link being left are dropped.
    ++m_generation;
    QPointer<LinkSession> self = this;

    if (reason == DropReason::SwitchProfile) {
        // The credentials must still be set here, since the request is made with them; they are
        // cleared only after the answer.
        co_await sendDisconnect();
        if (!self)
            co_return;
        dropChat();
        setCredentials(std::nullopt);
        setSetupCode({});
        setChannel({});
        setNoticeText(u"OBS is still connected. Enter the setup code from the dashboard profile "
                      "you want this app to control."_s);
        m_log.add(u"Ready to pair with a different chat/profile."_s);
        setStage(Stage::Pairing);
        co_await m_host.saveSession(passwordOnlySession());
    } else {
        // Closed but left recorded, so that the listener logs its own close.
        if (m_chat)
            m_chat->close();
        co_await sendDisconnect();
        if (!self)
            co_return;
        setCredentials(std::nullopt);
        co_await m_obs.disconnect();
        if (!self)
            co_return;
        setStage(Stage::Obs);
        setObsPassword({});
        setSetupCode({});
        setChannel({});
        setNoticeText({});
        // Emptied before the stored session is cleared, so an error from that step remains
        // visible.
        m_log.clear();
        if (reason == DropReason::Forget) {
            // The one failure the user must hear of: what they asked to forget may still be there.
            const HostResult<> cleared = co_await m_host.clearSession();
            if (self && !cleared)
                m_log.add(cleared.error(), ActivityLog::Kind::Error);
        }
    }
    if (self)
        holdUserDisconnecting();
}

void LinkSession::holdUserDisconnecting() {
    // The flag outlasts the unlink by the hold time. With two unlinks the first timer lowers the
    // count from 2 to 1 and leaves the flag set; the second reaches 0 and clears it.
    QTimer::singleShot(m_timings.userDisconnectHold, this, [this] {
        if (--m_unlinksUnderWay > 0)
            return;
        m_userDisconnecting = false;
        emit userDisconnectingChanged();
    });
}
