#pragma once

#include "common/timings.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

class CancelToken;
class CommandHandler;
class LinkSession;
class ZudeClient;

// Keeps a link alive while the stage is "connected": a heartbeat at once and then periodically,
// and the command poll, one long request after another, whose commands go to the command handler
// one at a time. Both start when the stage becomes "connected" and stop when it changes.
class Liveness : public QObject {
    Q_OBJECT
public:
    Liveness(LinkSession& session, ZudeClient& client, CommandHandler& commands, Timings timings,
             QObject* parent = nullptr);
    ~Liveness() override;

private:
    void followStage();
    void start();
    void stop();
    QCoro::Task<> pollCommands(QPointer<CancelToken> cancel);

    LinkSession& m_session;
    ZudeClient& m_client;
    CommandHandler& m_commands;
    Timings m_timings;
    QTimer m_heartbeatTimer;
    QPointer<CancelToken> m_pollCancel;
    bool m_running = false;
};
