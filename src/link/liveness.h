#pragma once

#include "dashboard_operations.h"
#include "timings.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class CancelToken;
class DashboardController;
class ZudeClient;

// Keeps a link alive while the stage is "connected": a heartbeat at once and then periodically
// (a 403 ends the link), and the command poll, one long request after another, whose commands
// go to the command handler one at a time.
class Liveness : public QObject, public HeartbeatOperations, public StageActivity {
    Q_OBJECT
public:
    Liveness(DashboardController& controller, ZudeClient& client, Timings timings,
             QObject* parent = nullptr);
    ~Liveness() override;

    void setCommandHandler(CommandHandler* handler) { m_commands = handler; }

    QCoro::Task<bool> sendHeartbeat() override;
    // Tells the service this app leaves the current link; every outcome is ignored.
    QCoro::Task<> sendDisconnect();

    void start() override;
    void stop() override;

private:
    QCoro::Task<> pollCommands(QPointer<CancelToken> cancel);

    DashboardController& m_controller;
    ZudeClient& m_client;
    Timings m_timings;
    CommandHandler* m_commands = nullptr;
    QTimer m_heartbeatTimer;
    QPointer<CancelToken> m_pollCancel;
};
