/*
 * Builds the dashboard's parts, connects them to each other and sets them going. The controller is
 * the hub: the behaviours take it by reference, and the constructor then hands it pointers back to
 * them, so that calls run both ways. start() comes once the wiring stands.
 */
#include "dashboard.h"

#include "host_services.h"

Dashboard::Dashboard(HostServices& host, Endpoints endpoints, Timings timings, Clock clock)
    : m_endpoints(std::move(endpoints)), m_timings(timings), m_clock(std::move(clock)),
      m_controller(host), m_zude(m_endpoints.apiUrl, m_timings.commandPollLimit),
      m_liveness(m_controller, m_zude, m_timings),
      m_linking(m_controller, m_zude, m_obs, m_liveness, m_timings, m_clock),
      m_supervisor(m_controller, m_obs, m_zude, m_liveness, m_endpoints, m_timings, m_clock),
      m_interpreter(m_controller, m_obs, m_timings),
      m_chat(m_controller, m_interpreter, m_endpoints.chatUrl),
      m_restore(m_controller, m_obs, m_endpoints) {
    // The controller is constructed before the behaviours that need it, so it can learn of them
    // only here. Declared after it, they are also destroyed before it.
    m_controller.setOperations(
        {.obs = &m_supervisor, .heartbeat = &m_liveness, .linking = &m_linking, .chat = &m_chat});
    m_controller.addStageActivity(&m_liveness);
    m_liveness.setCommandHandler(&m_interpreter);
}

Dashboard::~Dashboard() = default;

void Dashboard::start() {
    m_supervisor.subscribe();
    // Captures nothing and takes the controller as a parameter: the coroutine can still be
    // suspended when start() returns, and captures would have died with this local lambda.
    const auto version = [](DashboardController& controller) -> QCoro::Task<> {
        const auto answer = co_await controller.host().get_app_version();
        if (answer)
            controller.setAppVersion(*answer);
    };
    QCoro::Task<> versionTask = version(m_controller);
    if (UpdateOperations* updates = m_controller.operations().updates)
        QCoro::Task<> updateTask = updates->checkForUpdates(false);
    // Runs after subscribe(), so the handlers are in place before the restore opens the first OBS
    // connection.
    QCoro::Task<> restoreTask = m_restore.run();
}
