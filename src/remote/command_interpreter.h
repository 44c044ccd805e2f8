#pragma once

#include "dashboard_operations.h"
#include "timings.h"

class DashboardController;
class ObsClient;

// Carries out stream commands ("#OndrakeLink_Cmd: " and a command word) through OBS or the host,
// logging what happens. Matching is exact and case-sensitive; unknown texts are ignored silently.
class CommandInterpreter : public CommandHandler {
public:
    CommandInterpreter(DashboardController& controller, ObsClient& obs, Timings timings);

    QCoro::Task<> handleCommand(QString text) override;

private:
    QCoro::Task<> switchScene(QString name);
    QCoro::Task<> streamRequest(QString request, QString requested, QString done, QString failed);

    DashboardController& m_controller;
    ObsClient& m_obs;
    Timings m_timings;
};
