#pragma once

#include "common/endpoints.h"
#include "common/timings.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

class ActivityLog;
class ErrorBox;
class LinkSession;
class ObsClient;
class ObsStatus;
class ZudeClient;

// Supervises the one OBS connection: the password form's connect, the guarded reconnect with its
// 30-second countdown and the quick look at OBS's port that starts it as soon as OBS is there, the
// identified flag and stream tracking, and the crash alert when OBS vanishes while the streamer is
// or was recently live. It is the one writer of the OBS status.
class ObsSupervisor : public QObject {
    Q_OBJECT
public:
    ObsSupervisor(ObsStatus& status, LinkSession& session, ObsClient& obs, ZudeClient& zude,
                  ErrorBox& errors, ActivityLog& log, Endpoints endpoints, Timings timings,
                  Clock clock = systemNow, QObject* parent = nullptr);

    // Starts the retry countdown whenever the connected screen waits for OBS; once.
    void start();

    // A crash alert is on its way to the service.
    bool sendingCrashAlert() const { return m_crashAlertsSending > 0; }

    // The OBS password form was submitted. A submit while the form's connect is under way is
    // ignored.
    QCoro::Task<> submitObsConnect();
    // "Retry now" or the end of the countdown; true when OBS is identified afterwards. Does
    // nothing while an attempt is under way.
    QCoro::Task<bool> reconnectObs();
    // Reads the stream state after a successful connect; its failures are silent.
    QCoro::Task<> seedStreamState();
    // The user closed the "OBS closed while you were live" alert.
    void dismissLostWhileLive();

signals:
    // OBS went away while the streamer was or had recently been live; once per loss, with the
    // crash alert.
    void obsLostWhileLive();

private:
    QCoro::Task<> connectFromForm();
    void obsLost();
    void checkCrashAlert();
    QCoro::Task<> sendCrashAlert();
    void updateCountdown();
    void tick();
    QCoro::Task<> checkObsPort();

    ObsStatus& m_status;
    LinkSession& m_session;
    ObsClient& m_obs;
    ZudeClient& m_zude;
    ErrorBox& m_errors;
    ActivityLog& m_log;
    Endpoints m_endpoints;
    Timings m_timings;
    Clock m_clock;
    QTimer m_countdown;
    QTimer m_portCheck;
    // OBS's port was found open at the last look: only its opening starts an attempt, so that an
    // OBS that refuses us is not asked again every few seconds.
    bool m_portWasOpen = false;
    bool m_formConnecting = false;
    int m_crashAlertsSending = 0;
};
