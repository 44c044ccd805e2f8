#pragma once

#include "common/timings.h"
#include "link/zude_types.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

class ActivityLog;
class CancelToken;
class ErrorBox;
class HostServices;
class LinkSession;
class ObsClient;
class SignInStatus;
class ZudeClient;

// Links this PC to a profile by device sign-in or setup code, and undoes a link: switch profile,
// disconnect everything, or forget the setup. It is the one writer of the sign-in status.
class AccountLinking : public QObject {
    Q_OBJECT
public:
    AccountLinking(LinkSession& session, SignInStatus& signIn, ZudeClient& client, ObsClient& obs,
                   HostServices& host, ErrorBox& errors, ActivityLog& log, Clock clock = systemNow,
                   QObject* parent = nullptr);

    QCoro::Task<> startDeviceSignIn();
    // The Cancel button: the sign-in loop ends at the head of its next round.
    void cancelSignIn();
    QCoro::Task<> submitSetupCode();
    QCoro::Task<> switchProfile();
    QCoro::Task<> forgetSetup();
    QCoro::Task<> disconnectAll();

private:
    enum class Completion { Linked, Ended, NotStored };
    QCoro::Task<Completion> completeLink(LinkGrant grant, QString successLine, QString pairingCode);
    QCoro::Task<bool> runDeviceSignIn(QString* failure, const CancelToken& cancel);
    bool obsIdentified(const QString& errorText);

    LinkSession& m_session;
    SignInStatus& m_signIn;
    ZudeClient& m_client;
    ObsClient& m_obs;
    HostServices& m_host;
    ErrorBox& m_errors;
    ActivityLog& m_log;
    Clock m_clock;
    // The running sign-in's, while one runs.
    QPointer<CancelToken> m_signInCancel;
};
