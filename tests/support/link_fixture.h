#pragma once

#include "fake_chat_connection.h"
#include "fake_host_services.h"
#include "fake_obs_server.h"
#include "zude_sandbox.h"

#include "flows/activity_log.h"
#include "flows/link_session.h"
#include "link/zude_client.h"
#include "obs/obs_client.h"

#include <memory>

// A link session with what it talks to: the fake host, the service sandbox, a fake OBS with the
// real client, recorded chat connections and the activity log.
struct LinkFixture {
    explicit LinkFixture(Timings timings = shortTimings());

    static Timings shortTimings();

    Timings timings;
    FakeHostServices host;
    ZudeSandbox sandbox;
    FakeObsServer obsServer;
    ObsClient obs{timings.obsHandshakeLimit, timings.obsRequestLimit};
    FakeChatConnector chat;
    ActivityLog log;
    std::unique_ptr<ZudeClient> zude;
    std::unique_ptr<LinkSession> session;

    // Takes a stored link ("srv"/"tok", channel "MyChannel") that the sandbox accepts.
    void resumeLink(const QString& platform = QStringLiteral("twitch"));
    // Resumes a link and brings it up: the stage is "connected".
    void bringUpLink(const QString& platform = QStringLiteral("twitch"));
    void connectObs();
    // The log as "type: text" lines.
    QStringList logLines() const;
    qsizetype requestsTo(QByteArrayView path) const { return sandbox.requestsTo(path).size(); }
};
