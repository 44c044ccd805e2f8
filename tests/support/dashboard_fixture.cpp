/*
 * Brings a dashboard to a chosen state for a test, using the servers the fixture owns. There are
 * two ways: advanceTo() drives the LinkSession step by step, while startConnected() saves a link
 * in the host and lets the dashboard restore it by itself. The second needs a session still at
 * Loading, so it cannot follow an advance to a later stage, and connectObs() works only after it.
 * Failures are reported as false, so callers have to check the result.
 */
#include "dashboard_fixture.h"

#include "awaited.h"
#include "host/host_services.h"

#include <QCoro/QCoroTask>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// The constructor registers this pair with the service and storedLink() puts the same pair in the
// session, so the two must stay in step.
const QString serverId = u"srv-screens"_s;
const QString linkToken = u"tok-screens"_s;
} // namespace

// A constructor cannot return a failure, so the result of listen() is kept in m_listening and
// checked by the functions that need the service.
DashboardFixture::DashboardFixture(HostServices& host, Clock clock)
    : m_host(host), m_obsInputs(m_obs), m_listening(m_service.listen()),
      m_dashboard(host, Endpoints{m_obs.url(), m_service.url(), m_service.url(), m_chat.url()}, {},
                  std::move(clock)) {
    m_service.addValidLink(serverId, linkToken);
}

Session DashboardFixture::storedLink(const QString& channel, const QString& platform) {
    return Session{{}, {}, channel, serverId, linkToken, platform};
}

// Stages are compared by order, so steps already behind the session are skipped and a test can
// advance in several calls. A session cannot go back: asking for an earlier stage than the current
// one returns false.
bool DashboardFixture::advanceTo(LinkSession::Stage stage, const QString& channel,
                                 const QString& platform) {
    using Stage = LinkSession::Stage;
    LinkSession& session = m_dashboard.session();
    if (session.stage() < Stage::Obs && stage >= Stage::Obs)
        session.requireObs();
    if (session.stage() < Stage::Pairing && stage >= Stage::Pairing) {
        if (!awaited(session.awaitLink()))
            return false;
    }
    if (session.stage() < Stage::Connected && stage == Stage::Connected) {
        if (!m_listening)
            return false;
        session.resume(storedLink(channel, platform));
        const LinkSession::LinkUp up = awaited(session.bringUp({}, std::nullopt));
        if (up.outcome != LinkSession::LinkUp::Outcome::Connected)
            return false;
        if (!awaitChatListener(channel, platform))
            return false;
        // Removes the lines written on the way here, so a test sees only its own.
        m_dashboard.log().clear();
    }
    return session.stage() == stage;
}

bool DashboardFixture::startConnected(const QString& channel, const QString& platform) {
    // The restore would walk a dashboard that already left "loading" back to "obs".
    if (m_started || m_dashboard.session().stage() != LinkSession::Stage::Loading || !m_listening ||
        !m_obs.isListening())
        return false;
    // Has to be saved before start(), which is what restores it.
    if (!awaited(m_host.saveSession(storedLink(channel, platform))))
        return false;
    m_started = true;
    m_dashboard.start();
    // The link and the OBS connection come up independently, so both are waited for.
    if (!QTest::qWaitFor([this] {
            return m_dashboard.session().stage() == LinkSession::Stage::Connected &&
                   m_dashboard.obsStatus().obsConnected();
        }))
        return false;
    if (!awaitChatListener(channel, platform))
        return false;
    m_dashboard.log().clear();
    return true;
}

bool DashboardFixture::connectObs() {
    // Only a started dashboard restores and reconnects.
    if (!m_started)
        return false;
    if (!awaited(m_dashboard.obs().connect(m_obs.url(), m_dashboard.session().obsPassword())))
        return false;
    // The client being connected does not mean that the dashboard's own status has caught up yet.
    return QTest::qWaitFor([this] { return m_dashboard.obsStatus().obsConnected(); });
}

// The chat listener logs its connection whenever the socket opens; emptying the log before that
// would leave its line to arrive in the middle of the caller's.
bool DashboardFixture::awaitChatListener(const QString& channel, const QString& platform) {
    // No such log line is awaited for this platform.
    if (platform == u"kick"_s)
        return true;
    // The whole entry has to match, with the channel in lower case. If the dashboard words this
    // line differently, the wait runs out and the callers return false.
    const ActivityLog::Entry listening{u"Listening to #%1 commands"_s.arg(channel.toLower()),
                                       ActivityLog::Kind::Success};
    return QTest::qWaitFor([&] { return m_dashboard.log().entries().contains(listening); });
}
