/*
 * Builds the long-lived parts of the program, wires them together by reference and sets them
 * going. The OBS and service clients and the shared state come first, the flows that act on them
 * next, and the controller for the screens last. After construction, start() must be called once
 * the caller is ready; it launches the version query and the restore sequence as coroutines, with
 * the update check either among them or left to a later call.
 */
#include "app/dashboard.h"

#include "common/launch.h"
#include "host/host_services.h"

// Members are built in the order the header declares them, whatever the order here, so a part that
// uses another while being constructed must be declared after it.
Dashboard::Dashboard(HostServices& host, Endpoints endpoints, Timings timings, Clock clock,
                     const QString& settingsFile)
    : m_host(host), m_endpoints(std::move(endpoints)), m_timings(timings),
      m_clock(std::move(clock)), m_obs(m_timings.obsHandshakeLimit, m_timings.obsRequestLimit),
      m_zude(m_endpoints.apiUrl, m_timings.serviceCallLimit, m_timings.commandPollLimit),
      m_interpreter(m_obs, host, m_log, m_timings),
      m_chat(m_interpreter, m_log, m_endpoints.chatUrl, {}, m_timings.chatOpenLimit),
      m_session(host, m_zude, m_obs, m_chat, m_log, m_timings),
      m_liveness(m_session, m_zude, m_interpreter, m_timings),
      m_supervisor(m_obsStatus, m_session, m_obs, m_zude, m_errors, m_log, m_endpoints, m_timings,
                   m_clock),
      m_live(m_obs, m_clock),
      m_linking(m_session, m_signIn, m_zude, m_obs, host, m_errors, m_log, m_clock),
      m_restore(m_session, m_obs, m_supervisor, host, m_log, m_endpoints),
      m_knownRelays(settingsFile), m_relay(m_session, m_obsStatus, m_obs, m_zude, m_knownRelays,
                                           host, m_log, m_endpoints, m_timings),
      m_updateFlow(m_updates, host, m_log, m_timings),
      m_controller(host, {m_session, m_obsStatus, m_signIn, m_errors, m_updates, m_log, &m_live},
                   {&m_supervisor, &m_linking, &m_relay, &m_updateFlow}, m_endpoints) {
    QObject::connect(&m_interpreter, &CommandInterpreter::relayChanged, &m_relay,
                     &RelayKeeper::relayChanged);
}

Dashboard::~Dashboard() = default;

void Dashboard::start(UpdateCheck updateCheck) {
    m_supervisor.start();
    // The lambda captures nothing and takes its references as parameters, because a coroutine
    // keeps its parameters but not the closure, which is gone once start() returns.
    const auto version = [](HostServices& host, DashboardController& controller) -> QCoro::Task<> {
        const auto answer = co_await host.appVersion();
        if (answer)
            controller.setAppVersion(*answer);
    };
    launch(&m_controller, version(m_host, m_controller));
    if (updateCheck == UpdateCheck::Now)
        checkForUpdates();
    launch(&m_controller, m_restore.run());
}

void Dashboard::checkForUpdates() {
    launch(&m_updateFlow, m_updateFlow.checkForUpdates(false));
}
