/*
 * Sends the service's requests and returns each answer as a typed result. Every public call ends
 * up in send(), which builds the request, applies a time limit and waits for the outcome. What
 * comes back is a Reply holding either a failure or a status with its body. Callers check the
 * failure first and only then pass status and body to the matching reader, or judge the status
 * alone where the body does not matter. Arguments are taken by value so that they live in the
 * coroutine's frame while a request is under way.
 */
#include "link/zude_client.h"

#include "common/bounded_request.h"
#include "common/cancel_token.h"
#include "common/json_text.h"
#include "link/link_logging.h"
#include "link/zude_answers.h"

#include <QNetworkReply>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// The pieces add no quotes around the values, so jsonString has to supply them. The closing brace
// must stay the last byte: crashAlert() cuts it off to add a field.
QByteArray credentialsBody(const LinkCredentials& credentials) {
    return "{\"serverId\":" + jsonString(credentials.serverId) +
           ",\"linkToken\":" + jsonString(credentials.linkToken) + '}';
}

} // namespace

ZudeClient::ZudeClient(QString apiUrl, std::chrono::milliseconds callLimit,
                       std::chrono::milliseconds commandPollLimit)
    : m_apiUrl(std::move(apiUrl)), m_callLimit(callLimit), m_commandPollLimit(commandPollLimit) {}

// A timeout of zero or less selects m_callLimit. A Reply with a failure has status 0 and an empty
// body, so its status says nothing about the service.
QCoro::Task<ZudeClient::Reply> ZudeClient::send(QByteArray method, QString pathAndQuery,
                                                std::optional<QByteArray> body, CancelToken* cancel,
                                                std::chrono::milliseconds timeout) {
    // The path is appended as it stands, so it must begin with a slash and have its query values
    // percent-encoded already.
    QNetworkRequest request(QUrl::fromEncoded((m_apiUrl + pathAndQuery).toUtf8()));
    if (body)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // A redirect is an answer like any other status: following it would carry the credentials
    // to another address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    const auto limit = timeout.count() > 0 ? timeout : m_callLimit;
    const RequestOutcome outcome = co_await boundedRequest(
        m_network, request, method, body, {answerSizeLimit, limit, limit}, {}, cancel);
    // Cancellation is tested before failure so that it keeps its own kind and callers can tell it
    // from a transport error.
    if (outcome.cancelled)
        co_return Reply{0, {}, ZudeFailure{ZudeFailure::Kind::Cancelled, 0, u"Cancelled"_s}};
    if (outcome.failure)
        co_return Reply{0, {}, ZudeFailure::failed(*outcome.failure)};
    co_return Reply{outcome.status, outcome.body, std::nullopt};
}

// Escaping keeps a typed character from changing the query: "1&2" is sent as "1%262" and stays one
// value.
QCoro::Task<ZudeResult<LinkGrant>> ZudeClient::checkSetupCode(QString code) {
    // The code is percent-encoded: six digits stay as they are.
    const QString path =
        u"/api/link/init?code="_s + QString::fromLatin1(QUrl::toPercentEncoding(code));
    const Reply reply = co_await send("GET", path, std::nullopt);
    if (reply.failure)
        co_return std::unexpected(*reply.failure);
    co_return readSetupCodeAnswer(reply.status, reply.body);
}

QCoro::Task<ZudeResult<DeviceSignIn>> ZudeClient::startDeviceSignIn() {
    const Reply reply = co_await send("POST", u"/api/link/device/start"_s, std::nullopt);
    if (reply.failure)
        co_return std::unexpected(*reply.failure);
    co_return readDeviceSignIn(reply.status, reply.body);
}

QCoro::Task<ZudeResult<DevicePoll>> ZudeClient::pollDeviceSignIn(QString deviceCode) {
    const QByteArray body = "{\"deviceCode\":" + jsonString(deviceCode) + '}';
    const Reply reply = co_await send("POST", u"/api/link/device/poll"_s, body);
    if (reply.failure)
        co_return std::unexpected(*reply.failure);
    co_return readDevicePoll(reply.status, reply.body);
}

// The refusal carries the status without text, which is enough for a caller testing
// isRefusal(403).
QCoro::Task<ZudeResult<>> ZudeClient::postCredentials(QString path, LinkCredentials credentials) {
    const Reply reply = co_await send("POST", path, credentialsBody(credentials));
    if (reply.failure)
        co_return std::unexpected(*reply.failure);
    if (!isSuccessStatus(reply.status))
        co_return std::unexpected(ZudeFailure::refused(reply.status));
    co_return ZudeResult<>{};
}

QCoro::Task<ZudeResult<>> ZudeClient::heartbeat(LinkCredentials credentials) {
    // Not a coroutine itself: it hands back the task of postCredentials(), which owns the moved
    // credentials until the request ends.
    return postCredentials(u"/api/link/heartbeat"_s, std::move(credentials));
}

QCoro::Task<ZudeResult<>> ZudeClient::disconnect(LinkCredentials credentials) {
    return postCredentials(u"/api/link/disconnect"_s, std::move(credentials));
}

// Passes its own limit because the service holds this request open, and the general call limit
// could cut it short. A cancelled poll comes back as a failure of kind Cancelled, not as an empty
// batch.
QCoro::Task<ZudeResult<QJsonArray>> ZudeClient::commands(LinkCredentials credentials,
                                                         CancelToken* cancel) {
    const Reply reply = co_await send("POST", u"/api/link/commands"_s, credentialsBody(credentials),
                                      cancel, m_commandPollLimit);
    if (reply.failure)
        co_return std::unexpected(*reply.failure);
    co_return readCommandBatch(reply.status, reply.body);
}

// The caller's timeout replaces the general limit, whether shorter or longer; zero does not mean
// "expire at once" but falls back to that limit. With no token passed, the call cannot be
// cancelled.
QCoro::Task<ZudeResult<RelaySource>> ZudeClient::relaySource(LinkCredentials credentials,
                                                             std::chrono::milliseconds timeout) {
    const Reply reply = co_await send("POST", u"/api/link/relay-source"_s,
                                      credentialsBody(credentials), nullptr, timeout);
    if (reply.failure)
        co_return std::unexpected(*reply.failure);
    co_return readRelaySource(reply.status, reply.body);
}

QCoro::Task<ZudeResult<>> ZudeClient::crashAlert(LinkCredentials credentials, QString eventId) {
    QByteArray body = credentialsBody(credentials);
    // Reopens the object to add a third key: {"serverId":"a","linkToken":"b"} loses its brace,
    // then gains ,"eventId":"e" and a new one.
    body.chop(1);
    body += ",\"eventId\":" + jsonString(eventId) + '}';
    const Reply reply = co_await send("POST", u"/api/link/crash-alert"_s, body);
    if (reply.failure)
        co_return std::unexpected(*reply.failure);
    // Unlike postCredentials(), a refusal here gets a readable text with the status in it, such as
    // "Crash alert failed: 500".
    if (!isSuccessStatus(reply.status))
        co_return std::unexpected(
            ZudeFailure::refused(reply.status, u"Crash alert failed: %1"_s.arg(reply.status)));
    co_return ZudeResult<>{};
}
