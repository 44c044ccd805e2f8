#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkRequest>
#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

struct GetLimits {
    qint64 size = 0;                    // the body may not be larger
    std::chrono::milliseconds stall{0}; // nothing received for this long (0: no limit)
    std::chrono::milliseconds total{0}; // the whole answer (0: no limit)
};

struct GetHooks {
    // Sees the status and the announced size (if any) before any of the body.
    std::function<std::optional<QString>(int status, std::optional<qint64> contentLength)>
        onHeaders;
    // Sees every piece as it arrives, with the size received so far.
    std::function<std::optional<QString>(qint64 chunk, qint64 received)> onChunk;
};

struct GetOutcome {
    int status = 0; // 0 when no answer came
    QByteArray body;
    std::optional<QString> failure; // the network's text, a limit, or what a hook answered
};

// One GET whose answer is kept in memory, within the limits; a hook that answers a text ends the
// transfer with that failure.
QCoro::Task<GetOutcome> boundedGet(QNetworkAccessManager& network, QNetworkRequest request,
                                   GetLimits limits, GetHooks hooks = {});
