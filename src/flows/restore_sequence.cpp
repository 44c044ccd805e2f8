/*
 * Runs once through a chain of early exits: no usable stored session leads to the OBS form, and a
 * failed OBS connection still brings the link up, only without OBS. Each path awaits its steps in
 * turn, so the order of the log lines follows the order of the work.
 */
#include "flows/restore_sequence.h"

#include "flows/activity_log.h"
#include "flows/link_session.h"
#include "flows/obs_supervisor.h"
#include "host/host_services.h"
#include "obs/obs_client.h"

using namespace Qt::StringLiterals;

RestoreSequence::RestoreSequence(LinkSession& session, ObsClient& obs, ObsSupervisor& supervisor,
                                 HostServices& host, ActivityLog& log, Endpoints endpoints)
    : m_session(session), m_obs(obs), m_supervisor(supervisor), m_host(host), m_log(log),
      m_endpoints(std::move(endpoints)) {}

QCoro::Task<> RestoreSequence::run() {
    const auto loaded = co_await m_host.loadSession();
    const auto complete = [](const std::optional<QString>& text) {
        return text && !text->isEmpty();
    };
    // Three cases end here: loading failed, nothing was stored, or a stored part is absent or
    // empty.
    if (!loaded || !*loaded || (*loaded)->twitchChannel.isEmpty() ||
        !complete((*loaded)->serverId) || !complete((*loaded)->linkToken)) {
        m_session.requireObs();
        co_return;
    }
    const Session stored = **loaded;
    m_session.resume(stored);
    m_log.add(u"Restoring previous session..."_s);

    const auto connected = co_await m_obs.connect(m_endpoints.obsUrl, stored.obsPassword);
    if (!connected) {
        m_log.add(u"Waiting for OBS — open it and I'll connect automatically."_s);
        co_await m_session.bringUp({}, std::nullopt);
        co_return;
    }
    // Awaited before bringUp(), so the stream state is seeded before the link comes up.
    co_await m_supervisor.seedStreamState();
    m_log.add(u"Connected to OBS Studio"_s, ActivityLog::Kind::Success);
    co_await m_session.bringUp(u"Restored link to #"_s + m_session.channel(), std::nullopt);
}
