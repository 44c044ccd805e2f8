#include "dashboard.h"

#include "host_services.h"

Dashboard::Dashboard(HostServices& host, Endpoints endpoints, Timings timings, Clock clock)
    : m_host(host), m_endpoints(std::move(endpoints)), m_timings(timings), m_clock(std::move(clock)),
      m_controller(host), m_restore(m_controller, m_obs, m_endpoints) {}

Dashboard::~Dashboard() = default;

void Dashboard::start() {
    const auto version = [](DashboardController& controller) -> QCoro::Task<> {
        const auto answer = co_await controller.host().get_app_version();
        if (answer)
            controller.setAppVersion(*answer);
    };
    QCoro::Task<> versionTask = version(m_controller);
    if (UpdateOperations* updates = m_controller.operations().updates)
        QCoro::Task<> updateTask = updates->checkForUpdates(false);
    QCoro::Task<> restoreTask = m_restore.run();
}
