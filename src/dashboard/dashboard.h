#pragma once

#include "account_linking.h"
#include "chat_listener.h"
#include "command_interpreter.h"
#include "obs_supervisor.h"
#include "dashboard_controller.h"
#include "liveness.h"
#include "zude_client.h"
#include "endpoints.h"
#include "obs_client.h"
#include "restore_sequence.h"
#include "timings.h"

#include <QObject>

class HostServices;

// The dashboard's parts for the program's whole run: the controller, the one ObsClient and the
// behaviours, wired together. start() runs the start-up of the dashboard.
class Dashboard {
public:
    Dashboard(HostServices& host, Endpoints endpoints = {}, Timings timings = {},
              Clock clock = systemNow);
    ~Dashboard();

    DashboardController& controller() { return m_controller; }
    ObsClient& obs() { return m_obs; }
    Liveness& liveness() { return m_liveness; }
    CommandInterpreter& interpreter() { return m_interpreter; }

    // Subscribes the OBS event handlers, then asks the version, starts the silent update check
    // and the restore sequence side by side.
    void start();

private:
    Endpoints m_endpoints;
    Timings m_timings;
    Clock m_clock;
    DashboardController m_controller;
    ObsClient m_obs;
    ZudeClient m_zude;
    Liveness m_liveness;
    AccountLinking m_linking;
    ObsSupervisor m_supervisor;
    CommandInterpreter m_interpreter;
    ChatListener m_chat;
    RestoreSequence m_restore;
};
