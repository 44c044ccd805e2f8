#pragma once

#include "dashboard_operations.h"
#include "timings.h"
#include "zude_types.h"

#include <QObject>

class DashboardController;
class Liveness;
class ObsClient;
class ZudeClient;

// Links this PC to a profile by device sign-in or setup code, and undoes a link: switch profile,
// disconnect everything, or forget the setup.
class AccountLinking : public QObject, public LinkingOperations {
    Q_OBJECT
public:
    AccountLinking(DashboardController& controller, ZudeClient& client, ObsClient& obs,
                   Liveness& liveness, Timings timings, Clock clock = systemNow,
                   QObject* parent = nullptr);

    QCoro::Task<> startDeviceSignIn() override;
    QCoro::Task<> submitSetupCode() override;
    QCoro::Task<> switchProfile() override;
    QCoro::Task<> forgetSetup() override;
    QCoro::Task<> disconnectAll() override;

private:
    enum class Completion { Linked, Expired, NotStored };
    QCoro::Task<Completion> completeLink(LinkGrant grant, QString successLine,
                                         QString pairingCode);
    QCoro::Task<bool> runDeviceSignIn(QString* failure);
    // Disconnect OBS + chat; forgetting also erases the stored session.
    QCoro::Task<> leaveLink(bool forget);
    void closeChatKeepingIt();
    void releaseUserDisconnecting();

    DashboardController& m_controller;
    ZudeClient& m_client;
    ObsClient& m_obs;
    Liveness& m_liveness;
    Timings m_timings;
    Clock m_clock;
};
