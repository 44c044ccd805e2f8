#pragma once

#include "fake_chat_server.h"
#include "fake_obs_server.h"
#include "zude_sandbox.h"

#include "app/dashboard.h"

class HostServices;

// The program's whole dashboard, built but not started, against local peers: the service sandbox
// (which accepts the one stored link below), a chat endpoint, and a fake OBS that only a button
// press would reach. Stages are reached through the link session's own transitions, the way the
// program reaches them, so that whoever shows the screens sees what the program would show.
class DashboardFixture {
public:
    explicit DashboardFixture(HostServices& host);

    Dashboard& dashboard() { return m_dashboard; }

    // A complete stored link to `channel` on `platform` that the sandbox accepts.
    static Session storedLink(const QString& channel, const QString& platform);

    // Walks forward from the current stage to `stage`: "obs" by requiring OBS, "pairing" by
    // awaiting a link, "connected" by resuming the stored link to `channel` on `platform` and
    // bringing it up. Arriving in "connected", the log is emptied once the chat listener has
    // reported its connection, so that it holds only what the caller adds. False when a step did
    // not arrive (or `stage` lies behind the current one).
    bool advanceTo(LinkSession::Stage stage, const QString& channel, const QString& platform);

private:
    ZudeSandbox m_service;
    FakeChatServer m_chat;
    FakeObsServer m_obs;
    bool m_listening;
    Dashboard m_dashboard;
};
