#pragma once

#include "dashboard_operations.h"
#include "endpoints.h"
#include "timings.h"

#include <QObject>
#include <QTimer>

class DashboardController;
class ObsClient;
class ZudeClient;

// Supervises the one OBS connection for the dashboard: the password form's connect, the guarded
// reconnect and its 30-second countdown, the live flag and stream tracking, and the crash alert
// when OBS vanishes while the streamer is or was recently live.
class ObsSupervisor : public QObject, public ObsConnectOperations {
    Q_OBJECT
public:
    ObsSupervisor(DashboardController& controller, ObsClient& obs, ZudeClient& zude,
                  HeartbeatOperations& heartbeat, Endpoints endpoints, Timings timings,
                  Clock clock = systemNow, QObject* parent = nullptr);

    // Subscribes the OBS event handlers and the countdown; once, before the first connect.
    void subscribe();

    QCoro::Task<> submitObsConnect() override;
    QCoro::Task<> reconnectObs() override;
    QCoro::Task<> seedStreamState() override;
    // True when OBS is identified afterwards.
    QCoro::Task<bool> reconnect();

private:
    void checkCrashAlert();
    QCoro::Task<> sendCrashAlert();
    void updateCountdown();
    void tick();

    DashboardController& m_controller;
    ObsClient& m_obs;
    ZudeClient& m_zude;
    HeartbeatOperations& m_heartbeat;
    Endpoints m_endpoints;
    Timings m_timings;
    Clock m_clock;
    QTimer m_countdown;
};
