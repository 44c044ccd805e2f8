#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// The operations that behaviours outside the controller supply. Each is implemented by the class
// named after the behaviour; the controller and the screens call them through these interfaces.

class ObsConnectOperations {
public:
    virtual ~ObsConnectOperations() = default;
    // The OBS password form was submitted.
    virtual QCoro::Task<> submitObsConnect() = 0;
    // "Retry now" or the end of the retry countdown; does nothing while an attempt is under way.
    virtual QCoro::Task<> reconnectObs() = 0;
    // Reads the stream state after a successful connect; its failures are silent.
    virtual QCoro::Task<> seedStreamState() = 0;
};

class HeartbeatOperations {
public:
    virtual ~HeartbeatOperations() = default;
    // False only without credentials, or when the service reported the link expired (then the
    // stage is already "pairing").
    virtual QCoro::Task<bool> sendHeartbeat() = 0;
};

class LinkingOperations {
public:
    virtual ~LinkingOperations() = default;
    virtual QCoro::Task<> startDeviceSignIn() = 0;
    virtual QCoro::Task<> submitSetupCode() = 0;
    virtual QCoro::Task<> switchProfile() = 0;
    virtual QCoro::Task<> forgetSetup() = 0;
    virtual QCoro::Task<> disconnectAll() = 0;
};

class UpdateOperations {
public:
    virtual ~UpdateOperations() = default;
    virtual QCoro::Task<> checkForUpdates(bool userInitiated) = 0;
    virtual QCoro::Task<> installUpdate() = 0;
};

class ChatListenerOperations {
public:
    virtual ~ChatListenerOperations() = default;
    // Closes a running listener first.
    virtual void start(const QString& channel) = 0;
};

// Something that runs only while the stage is "connected".
class StageActivity {
public:
    virtual ~StageActivity() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

class CommandHandler {
public:
    virtual ~CommandHandler() = default;
    // Carries out one stream command text and logs its own lines; never fails.
    virtual QCoro::Task<> handleCommand(QString text) = 0;
};
