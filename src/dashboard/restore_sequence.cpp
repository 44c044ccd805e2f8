/*
 * Brings back the last session in one coroutine: load it, put its fields into the controller,
 * connect OBS, start the chat and prove the link with a heartbeat. OBS being closed does not stop
 * the restore, whereas a refused heartbeat does. The stage becomes "connected" only as the last
 * step.
 */
#include "restore_sequence.h"

#include "dashboard_controller.h"
#include "host_services.h"
#include "obs_client.h"

using namespace Qt::StringLiterals;

RestoreSequence::RestoreSequence(DashboardController& controller, ObsClient& obs,
                                 Endpoints endpoints)
    : m_controller(controller), m_obs(obs), m_endpoints(std::move(endpoints)) {}

QCoro::Task<> RestoreSequence::run() {
    DashboardController& c = m_controller;
    const auto loaded = co_await c.host().load_session();
    const auto complete = [](const std::optional<QString>& text) { return text && !text->isEmpty(); };
    // The outer check covers a failed load, the inner one an absent session. Channel, server id
    // and link token must all be filled, or there is no link to resume; an empty string counts as
    // absent.
    if (!loaded || !*loaded || (*loaded)->twitch_channel.isEmpty() ||
        !complete((*loaded)->server_id) || !complete((*loaded)->link_token)) {
        c.setStage(u"obs"_s);
        co_return;
    }
    const Session session = **loaded;
    // Has to precede sendHeartbeat(), which returns false without credentials.
    c.setCredentials(LinkCredentials{*session.server_id, *session.link_token});
    // A session stored without a platform counts as a Twitch one.
    c.setPlatform(complete(session.platform) ? *session.platform : u"twitch"_s);
    c.setObsPassword(session.obs_password);
    c.setSetupCode(session.pairing_code);
    c.setChannel(session.twitch_channel);
    c.addLog(u"Restoring previous session..."_s);

    ObsConnectOperations* obs = c.operations().obs;
    HeartbeatOperations* heartbeat = c.operations().heartbeat;
    if (!heartbeat) {
        // Without liveness the link cannot be resumed; the OBS form keeps the restored fields.
        c.setStage(u"obs"_s);
        co_return;
    }

    const auto connected = co_await m_obs.connect(m_endpoints.obsUrl, session.obs_password);
    if (!connected) {
        c.addLog(u"Waiting for OBS — open it and I'll connect automatically."_s);
        c.startChatListener(c.channel());
        // Credentials are set by now, so false means the link has expired and the stage is already
        // "pairing"; it must not be overwritten.
        if (co_await heartbeat->sendHeartbeat())
            c.setStage(u"connected"_s);
        co_return;
    }

    // The stream state is read before the success is announced. Without the OBS behaviour this
    // step is skipped and the restore goes on.
    if (obs)
        co_await obs->seedStreamState();
    c.addLog(u"Connected to OBS Studio"_s, u"success"_s);
    c.startChatListener(c.channel());
    if (!co_await heartbeat->sendHeartbeat())
        co_return;
    c.addLog(u"Restored link to #"_s + c.channel(), u"success"_s);
    // Comes last because the activities bound to this stage, such as the liveness, rely on the
    // credentials and a link that has just been confirmed.
    c.setStage(u"connected"_s);
}
