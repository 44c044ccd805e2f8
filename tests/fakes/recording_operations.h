#pragma once

#include "dashboard_operations.h"

#include <QStringList>

// Stand-ins for the behaviours behind the controller, for tests of the controller and its
// sequences: each call is recorded by name, heartbeats answer what the test set.
class RecordingOperations final : public ObsConnectOperations,
                                  public HeartbeatOperations,
                                  public ChatListenerOperations,
                                  public StageActivity {
public:
    QStringList calls;
    bool heartbeatResult = true;
    std::function<void()> onHeartbeat; // runs before the heartbeat answers

    QCoro::Task<> submitObsConnect() override {
        calls << QStringLiteral("submitObsConnect");
        co_return;
    }
    QCoro::Task<> reconnectObs() override {
        calls << QStringLiteral("reconnectObs");
        co_return;
    }
    QCoro::Task<> seedStreamState() override {
        calls << QStringLiteral("seedStreamState");
        co_return;
    }
    QCoro::Task<bool> sendHeartbeat() override {
        calls << QStringLiteral("sendHeartbeat");
        if (onHeartbeat)
            onHeartbeat();
        co_return heartbeatResult;
    }
    void start(const QString& channel) override { calls << QStringLiteral("chat:") + channel; }
    void start() override { calls << QStringLiteral("activity:start"); }
    void stop() override { calls << QStringLiteral("activity:stop"); }
};
