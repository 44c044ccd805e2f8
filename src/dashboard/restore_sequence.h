#pragma once

#include "endpoints.h"

#include <QCoro/QCoroTask>

class DashboardController;
class ObsClient;

// At start: reads the stored session and, when it holds a complete link, reconnects OBS, starts
// the chat listener and resumes the link; otherwise shows the OBS form.
class RestoreSequence {
public:
    RestoreSequence(DashboardController& controller, ObsClient& obs, Endpoints endpoints);

    QCoro::Task<> run();

private:
    DashboardController& m_controller;
    ObsClient& m_obs;
    Endpoints m_endpoints;
};
