#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkRequest>
#include <chrono>
#include <functional>
#include <optional>

class CancelToken;
class QNetworkAccessManager;

struct RequestLimits {
    qint64 size = 0;                    // the answer's body may not be larger
    std::chrono::milliseconds stall{0}; // nothing received for this long (0: no limit)
    std::chrono::milliseconds total{0}; // the whole answer (0: no limit)
};

struct RequestHooks {
    // Sees the status and the announced size (if any) before any of the body.
    std::function<std::optional<QString>(int status, std::optional<qint64> contentLength)>
        onHeaders;
    // Sees every piece as it arrives, with the size received so far.
    std::function<std::optional<QString>(qint64 chunk, qint64 received)> onChunk;
    // When set, takes each piece of the body, which is then not kept: the memory a large answer
    // costs is a bounded buffer, not its size.
    std::function<std::optional<QString>(QByteArrayView piece)> onData;
};

struct RequestOutcome {
    int status = 0;                 // 0 when no answer came
    QByteArray body;                // empty when an onData hook took it
    qint64 received = 0;            // the body's size, kept or not
    std::optional<QString> failure; // the network's text, a limit, or what a hook answered
    bool cancelled = false;
};

// One HTTP request whose answer is kept in memory (or handed to an onData hook), within the limits.
// No cookies are sent or kept; a POST without a body says "Content-Length: 0". A hook that answers
// a text ends the transfer with that failure; a cancelled token ends it as cancelled.
QCoro::Task<RequestOutcome> boundedRequest(QNetworkAccessManager& network, QNetworkRequest request,
                                           QByteArray method, std::optional<QByteArray> body,
                                           RequestLimits limits, RequestHooks hooks = {},
                                           CancelToken* cancel = nullptr);
