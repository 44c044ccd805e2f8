#pragma once

#include "common/timings.h"
#include "flows/command_handler.h"

#include <QObject>

class ActivityLog;
class HostServices;
class ObsClient;

// Carries out stream commands ("#OndrakeLink_Cmd: " and a command word) through OBS or the host,
// logging what happens. Matching is exact and case-sensitive; unknown texts are ignored silently.
class CommandInterpreter : public QObject, public CommandHandler {
    Q_OBJECT
public:
    CommandInterpreter(ObsClient& obs, HostServices& host, ActivityLog& log, Timings timings,
                       QObject* parent = nullptr);

    QCoro::Task<> handleCommand(QString text) override;

signals:
    // A "RelayChanged" command: the relay's address changed.
    void relayChanged();

private:
    QCoro::Task<> switchScene(QString name);
    QCoro::Task<> streamRequest(QString request, QString requested, QString done, QString failed);
    QCoro::Task<> shutdownPc();

    ObsClient& m_obs;
    HostServices& m_host;
    ActivityLog& m_log;
    Timings m_timings;
};
