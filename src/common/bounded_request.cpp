/*
 * Sends a request and gathers its answer in one coroutine that waits for the reply to finish,
 * while lambdas connected to the reply, the timers and the cancel token do the work in between.
 * They share `outcome`: headersIn() fills in the status, readBody() counts the data and stores it
 * or hands it on, and fail() records the first failure, after which no more of the body is read.
 * An HTTP error status is not a failure here, so the status has to be looked at separately.
 */
#include "common/bounded_request.h"

#include "common/cancel_token.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The coroutine may end inside the reply's own finished() signal, where Qt does not allow deleting
// the reply outright.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Fractions are kept: 1500 ms reads "1.5" and 30000 ms "30".
QString seconds(std::chrono::milliseconds limit) {
    return QString::number(std::chrono::duration<double>(limit).count());
}

} // namespace

QCoro::Task<RequestOutcome> boundedRequest(QNetworkAccessManager& network, QNetworkRequest request,
                                           QByteArray method, std::optional<QByteArray> body,
                                           RequestLimits limits, RequestHooks hooks,
                                           CancelToken* cancel) {
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (!body && method == "POST") {
        // Some HTTP/1.1 front ends refuse a POST without a length, as browsers never send one.
        request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
        // Gives `body` a value, so the overload that sends data is chosen below.
        body = QByteArray("");
    }
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        body ? network.sendCustomRequest(request, method, *body)
             : network.sendCustomRequest(request, method));
    // Taken by a hook, the body waits in no more than this: the network is read no faster.
    if (hooks.onData)
        reply->setReadBufferSize(1024 * 1024);
    RequestOutcome outcome;
    // Makes the header step run once, though metaDataChanged, readyRead and the end of the
    // transfer all lead to it.
    bool headersSeen = false;
    // Every connection below has this as its context, so none outlives this call.
    QObject scope;

    // Aborting from inside the reply's own signals upsets it: the abort is queued, and nothing
    // more is taken in meanwhile.
    const auto fail = [&](const QString& text) {
        // The first reason stands: later failures change nothing, and a cancelled request gets no
        // failure text.
        if (outcome.failure || outcome.cancelled)
            return;
        outcome.failure = text;
        QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
    };
    if (cancel) {
        const auto cancelled = [&] {
            // A failure recorded earlier stands, so an outcome is not both failed and cancelled.
            if (!outcome.failure)
                outcome.cancelled = true;
            reply->abort();
        };
        QObject::connect(cancel, &CancelToken::cancelled, &scope, cancelled);
        // A token cancelled earlier does not emit its signal again, so it has to be asked.
        if (cancel->isCancelled())
            cancelled();
    }

    QTimer stall;
    stall.setSingleShot(true);
    QObject::connect(&stall, &QTimer::timeout, &scope, [&] {
        fail(u"The server sent nothing for %1 seconds"_s.arg(seconds(limits.stall)));
    });
    QTimer total;
    total.setSingleShot(true);
    QObject::connect(&total, &QTimer::timeout, &scope, [&] {
        fail(u"The server took longer than %1 seconds to answer"_s.arg(seconds(limits.total)));
    });
    const auto restartStall = [&] {
        // Starting a running timer begins its full period anew. With a limit of 0 it never starts.
        if (limits.stall.count() > 0)
            stall.start(limits.stall);
    };
    restartStall();
    // Started once and not renewed by arriving data, so it also ends an answer that trickles in
    // just fast enough to keep the stall timer from firing.
    if (limits.total.count() > 0)
        total.start(limits.total);

    const auto headersIn = [&] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (headersSeen || !status.isValid())
            return;
        outcome.status = status.toInt();
        // For a 302 with a target that is to be followed, headersSeen stays false, so the hook
        // sees the final answer instead. A 304 has no target and is reported as it is.
        if (outcome.status >= 300 && outcome.status < 400 &&
            reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid() &&
            request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt() !=
                QNetworkRequest::ManualRedirectPolicy)
            return; // a redirect about to be followed
        headersSeen = true;
        restartStall();
        if (!hooks.onHeaders)
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (const auto refusal = hooks.onHeaders(
                outcome.status,
                length.isValid() ? std::optional(length.toLongLong()) : std::nullopt))
            fail(*refusal);
    };
    const auto readBody = [&] {
        // Comes first so that a refusal by the header hook sets the failure checked next, before
        // any of the body is taken.
        headersIn();
        if (outcome.failure || outcome.cancelled)
            return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        restartStall();
        // Tested before the piece is counted or kept: with a limit of 100 and 90 received, a piece
        // of 10 passes, and one of 20 fails with `received` still 90. A limit of 0 allows no body
        // at all.
        if (outcome.received + chunk.size() > limits.size) {
            fail(u"The answer is larger than %1 bytes"_s.arg(limits.size));
            return;
        }
        outcome.received += chunk.size();
        if (hooks.onData) {
            if (const auto refusal = hooks.onData(chunk)) {
                fail(*refusal);
                return;
            }
        } else {
            outcome.body += chunk;
        }
        if (hooks.onChunk) {
            if (const auto refusal = hooks.onChunk(chunk.size(), outcome.received))
                fail(*refusal);
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &scope, headersIn);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &scope, readBody);

    if (!reply->isFinished())
        co_await reply.get();
    // Takes what is still buffered and runs the header step if no signal has done so yet.
    readBody();

    // Qt reports a 404 as an error too, but it comes with a status and so stays an ordinary
    // answer. Only an error without any status becomes a failure.
    if (!outcome.failure && !outcome.cancelled && reply->error() != QNetworkReply::NoError &&
        !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        outcome.failure = reply->errorString();
    co_return outcome;
}
