#pragma once

#include "common/endpoints.h"

#include <QCoro/QCoroTask>

class ActivityLog;
class HostServices;
class LinkSession;
class ObsClient;
class ObsSupervisor;

// At start: reads the stored session and, when it holds a complete link, reconnects OBS, starts
// the chat listener and resumes the link; otherwise shows the OBS form.
class RestoreSequence {
public:
    RestoreSequence(LinkSession& session, ObsClient& obs, ObsSupervisor& supervisor,
                    HostServices& host, ActivityLog& log, Endpoints endpoints);

    QCoro::Task<> run();

private:
    LinkSession& m_session;
    ObsClient& m_obs;
    ObsSupervisor& m_supervisor;
    HostServices& m_host;
    ActivityLog& m_log;
    Endpoints m_endpoints;
};
