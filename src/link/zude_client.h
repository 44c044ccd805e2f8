#pragma once

#include "common/timings.h"
#include "link/link_credentials.h"
#include "link/zude_types.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <chrono>

class CancelToken;

// The client of the Zude service's HTTP API. It keeps no state between requests; the caller
// passes the credentials it read at the moment of the call. Bodies are compact JSON with the keys
// in a fixed order and the one header Content-Type.
class ZudeClient {
public:
    // Every call ends within `callLimit`, the command poll (held open by the service) within
    // `commandPollLimit`; no answer may be larger than `answerSizeLimit`. Beyond a limit a call
    // fails like a request that could not be made.
    explicit ZudeClient(QString apiUrl,
                        std::chrono::milliseconds callLimit = Timings{}.serviceCallLimit,
                        std::chrono::milliseconds commandPollLimit = Timings{}.commandPollLimit);

    static constexpr qint64 answerSizeLimit = 4 * 1024 * 1024;

    QCoro::Task<ZudeResult<LinkGrant>> checkSetupCode(QString code);
    QCoro::Task<ZudeResult<DeviceSignIn>> startDeviceSignIn();
    QCoro::Task<ZudeResult<DevicePoll>> pollDeviceSignIn(QString deviceCode);
    QCoro::Task<ZudeResult<>> heartbeat(LinkCredentials credentials);
    QCoro::Task<ZudeResult<>> disconnect(LinkCredentials credentials);
    // The batch's commands as sent (elements may be of any JSON type); cancellable.
    QCoro::Task<ZudeResult<QJsonArray>> commands(LinkCredentials credentials, CancelToken* cancel);
    // `timeout` bounds the request; a time-out is a failure.
    QCoro::Task<ZudeResult<RelaySource>> relaySource(LinkCredentials credentials,
                                                     std::chrono::milliseconds timeout);
    QCoro::Task<ZudeResult<>> crashAlert(LinkCredentials credentials, QString eventId);

private:
    struct Reply {
        int status = 0;
        QByteArray body;
        std::optional<ZudeFailure> failure; // transport failure or cancellation
    };
    // A POST of the credentials whose answer body is not read.
    QCoro::Task<ZudeResult<>> postCredentials(QString path, LinkCredentials credentials);
    QCoro::Task<Reply> send(QByteArray method, QString pathAndQuery, std::optional<QByteArray> body,
                            CancelToken* cancel = nullptr,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

    QString m_apiUrl;
    std::chrono::milliseconds m_callLimit;
    std::chrono::milliseconds m_commandPollLimit;
    QNetworkAccessManager m_network;
};
