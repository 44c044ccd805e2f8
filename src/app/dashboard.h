#pragma once

#include "common/endpoints.h"
#include "common/timings.h"
#include "dashboard/dashboard_controller.h"
#include "flows/account_linking.h"
#include "flows/activity_log.h"
#include "flows/chat_listener.h"
#include "flows/command_interpreter.h"
#include "flows/error_box.h"
#include "flows/known_relay_sources.h"
#include "flows/link_session.h"
#include "flows/live_state.h"
#include "flows/liveness.h"
#include "flows/obs_status.h"
#include "flows/obs_supervisor.h"
#include "flows/relay_keeper.h"
#include "flows/restore_sequence.h"
#include "flows/sign_in_status.h"
#include "flows/update_flow.h"
#include "flows/update_status.h"
#include "link/zude_client.h"
#include "obs/obs_client.h"

class HostServices;

// The dashboard's parts for the program's whole run, built and connected: the one ObsClient and
// ZudeClient, the state, the behaviours and the controller the screens bind to. It decides
// nothing itself.
class Dashboard {
public:
    // `settingsFile` keeps what is remembered beside the session (the relay's OBS source); none
    // remembers it for this run only.
    Dashboard(HostServices& host, Endpoints endpoints = {}, Timings timings = {},
              Clock clock = systemNow, const QString& settingsFile = {});
    ~Dashboard();

    DashboardController& controller() { return m_controller; }
    LinkSession& session() { return m_session; }
    ActivityLog& log() { return m_log; }
    ObsClient& obs() { return m_obs; }
    ObsStatus& obsStatus() { return m_obsStatus; }
    SignInStatus& signInStatus() { return m_signIn; }
    ErrorBox& errors() { return m_errors; }
    UpdateStatus& updates() { return m_updates; }
    RelayKeeper& relay() { return m_relay; }
    ObsSupervisor& supervisor() { return m_supervisor; }
    LiveState& liveState() { return m_live; }

    // Subscribes the OBS event handlers, then asks the version and starts the restore sequence
    // and, unless the caller leaves it for checkForUpdates(), the silent update check side by side.
    enum class UpdateCheck { Now, Later };
    void start(UpdateCheck updateCheck = UpdateCheck::Now);
    void checkForUpdates();

private:
    HostServices& m_host;
    Endpoints m_endpoints;
    Timings m_timings;
    Clock m_clock;

    ObsClient m_obs;
    ZudeClient m_zude;

    ActivityLog m_log;
    ObsStatus m_obsStatus;
    SignInStatus m_signIn;
    ErrorBox m_errors;
    UpdateStatus m_updates;

    CommandInterpreter m_interpreter;
    ChatListener m_chat;
    LinkSession m_session;
    Liveness m_liveness;
    // After the supervisor: an identified OBS is first told to the status, then read.
    ObsSupervisor m_supervisor;
    LiveState m_live;
    AccountLinking m_linking;
    RestoreSequence m_restore;
    KnownRelaySources m_knownRelays;
    RelayKeeper m_relay;
    UpdateFlow m_updateFlow;
    DashboardController m_controller;
};
