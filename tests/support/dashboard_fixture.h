#pragma once

#include "fake_chat_server.h"
#include "fake_obs_inputs.h"
#include "fake_obs_server.h"
#include "zude_sandbox.h"

#include "app/dashboard.h"

class HostServices;

// The program's whole dashboard, built but not started, against local peers: the service sandbox
// (which accepts the one stored link below), a chat endpoint, and a fake OBS with a scene
// collection that only a button press or `startConnected` reaches. Stages are reached through the
// link session's own transitions, the way the program reaches them, so that whoever shows the
// screens sees what the program would show.
class DashboardFixture {
public:
    // `clock` is the dashboard's "now".
    explicit DashboardFixture(HostServices& host, Clock clock = systemNow);

    Dashboard& dashboard() { return m_dashboard; }
    // The peers, for callers to script: the service's answers (the relay among them), the fake
    // OBS and its scene collection.
    ZudeSandbox& service() { return m_service; }
    FakeObsServer& obsServer() { return m_obs; }
    FakeObsInputs& obsInputs() { return m_obsInputs; }
    FakeChatServer& chatServer() { return m_chat; }

    // A complete stored link to `channel` on `platform` that the sandbox accepts.
    static Session storedLink(const QString& channel, const QString& platform);

    // Walks forward from the current stage to `stage`: "obs" by requiring OBS, "pairing" by
    // awaiting a link, "connected" by resuming the stored link to `channel` on `platform` and
    // bringing it up. Arriving in "connected", the log is emptied once the chat listener has
    // reported its connection, so that it holds only what the caller adds. False when a step did
    // not arrive (or `stage` lies behind the current one).
    bool advanceTo(LinkSession::Stage stage, const QString& channel, const QString& platform);

    // Starts the dashboard the way the program starts with a stored link to `channel` on
    // `platform` while OBS runs: it subscribes its OBS handlers and restores, which connects to the
    // fake OBS and brings the link up. The log is emptied as `advanceTo` empties it. False unless
    // the dashboard was never started nor advanced and it arrived in "connected" with OBS
    // connected.
    bool startConnected(const QString& channel, const QString& platform);

    // Connects the dashboard's OBS client to the fake OBS again (after the fake dropped it, say);
    // the OBS status follows through the handlers of a started dashboard. True when OBS shows as
    // connected.
    bool connectObs();

private:
    bool awaitChatListener(const QString& channel, const QString& platform);

    HostServices& m_host;
    ZudeSandbox m_service;
    FakeChatServer m_chat;
    FakeObsServer m_obs;
    FakeObsInputs m_obsInputs;
    bool m_listening;
    bool m_started = false;
    Dashboard m_dashboard;
};
