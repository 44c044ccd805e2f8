#include "dashboard_fixture.h"

#include <QCoro/QCoroTask>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString serverId = u"srv-screens"_s;
const QString linkToken = u"tok-screens"_s;
} // namespace

DashboardFixture::DashboardFixture(HostServices& host)
    : m_listening(m_service.listen()),
      m_dashboard(host, Endpoints{m_obs.url(), m_service.url(), m_service.url(), m_chat.url()}) {
    m_service.addValidLink(serverId, linkToken);
}

Session DashboardFixture::storedLink(const QString& channel, const QString& platform) {
    return Session{{}, {}, channel, serverId, linkToken, platform};
}

bool DashboardFixture::advanceTo(LinkSession::Stage stage, const QString& channel,
                                 const QString& platform) {
    using Stage = LinkSession::Stage;
    LinkSession& session = m_dashboard.session();
    if (session.stage() < Stage::Obs && stage >= Stage::Obs)
        session.requireObs();
    if (session.stage() < Stage::Pairing && stage >= Stage::Pairing) {
        if (!QCoro::waitFor(session.awaitLink()))
            return false;
    }
    if (session.stage() < Stage::Connected && stage == Stage::Connected) {
        if (!m_listening)
            return false;
        session.resume(storedLink(channel, platform));
        const LinkSession::LinkUp up = QCoro::waitFor(session.bringUp({}, std::nullopt));
        if (up.outcome != LinkSession::LinkUp::Outcome::Connected)
            return false;
        // The chat listener logs its connection whenever the socket opens; emptying the log
        // before that would leave its line to arrive in the middle of the caller's.
        if (platform != u"kick"_s) {
            const LogEntry listening{u"Listening to #%1 commands"_s.arg(channel.toLower()),
                                     u"success"_s};
            if (!QTest::qWaitFor([&] { return m_dashboard.log().entries().contains(listening); }))
                return false;
        }
        m_dashboard.log().clear();
    }
    return session.stage() == stage;
}
