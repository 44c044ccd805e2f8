#include "link/zude_client.h"

#include "common/bounded_request.h"
#include "common/cancel_token.h"
#include "common/json_text.h"
#include "link/link_logging.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QUrl>
#include <climits>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

QByteArray credentialsBody(const LinkCredentials& credentials) {
    return "{\"serverId\":" + jsonString(credentials.serverId) +
           ",\"linkToken\":" + jsonString(credentials.linkToken) + '}';
}

// Strict reading: a body that is not JSON fails with the reader's message.
std::expected<QJsonObject, QString> readJson(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(error.errorString());
    return document.object();
}

// Tolerant reading: anything unreadable is an empty object.
QJsonObject readJsonOrEmpty(const QByteArray& body) {
    return QJsonDocument::fromJson(body).object();
}

QString errorTextOr(const QJsonObject& answer, const QString& fallback) {
    const QJsonValue error = answer.value(u"error"_s);
    return error.isString() && !error.toString().isEmpty() ? error.toString() : fallback;
}

ZudeFailure refused(int status, QString text = {}) {
    return {ZudeFailure::Kind::Refused, status, std::move(text)};
}

ZudeFailure failed(QString text) {
    return {ZudeFailure::Kind::Failed, 0, std::move(text)};
}

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

int readInterval(const QJsonValue& value) {
    double ms = 0;
    if (value.isDouble())
        ms = value.toDouble();
    else if (value.isString())
        ms = value.toString().trimmed().toDouble(); // not a number reads as 0
    if (std::isnan(ms) || ms == 0)
        return 2000;
    return int(std::clamp(ms, 1000.0, double(INT_MAX)));
}

std::optional<qint64> readMoment(const QJsonValue& value) {
    // Beyond 64 bits the conversion is undefined: such a moment is unreadable.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (value.isDouble() && std::isfinite(value.toDouble()) && value.toDouble() >= -limit &&
        value.toDouble() < limit)
        return qint64(value.toDouble());
    if (value.isString()) {
        QDateTime moment = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (!moment.isValid())
            moment = QDateTime::fromString(value.toString(), Qt::ISODate);
        if (moment.isValid())
            return moment.toMSecsSinceEpoch();
    }
    return std::nullopt;
}

} // namespace

ZudeClient::ZudeClient(QString apiUrl, std::chrono::milliseconds callLimit,
                       std::chrono::milliseconds commandPollLimit)
    : m_apiUrl(std::move(apiUrl)), m_callLimit(callLimit), m_commandPollLimit(commandPollLimit) {}

LinkGrant ZudeClient::readGrant(const QJsonObject& answer) {
    LinkGrant grant;
    grant.serverId = answer.value(u"serverId"_s).toString();
    grant.linkToken = answer.value(u"linkToken"_s).toString();
    const QJsonValue channel = answer.value(u"channel"_s);
    grant.channel = channel.isString() && !channel.toString().isEmpty()
                        ? channel.toString()
                        : answer.value(u"twitchChannel"_s).toString();
    grant.platform = answer.value(u"platform"_s).toString();
    if (grant.platform.isEmpty())
        grant.platform = u"twitch"_s;
    return grant;
}

QCoro::Task<ZudeClient::Reply> ZudeClient::send(QByteArray method, QString pathAndQuery,
                                                std::optional<QByteArray> body, CancelToken* cancel,
                                                std::chrono::milliseconds timeout) {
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
    if (outcome.cancelled)
        co_return Reply{0, {}, ZudeFailure{ZudeFailure::Kind::Cancelled, 0, u"Cancelled"_s}};
    if (outcome.failure)
        co_return Reply{0, {}, failed(*outcome.failure)};
    co_return Reply{outcome.status, outcome.body, std::nullopt};
}

QCoro::Task<ZudeResult<LinkGrant>> ZudeClient::checkSetupCode(QString code) {
    // The code is percent-encoded: six digits stay as they are.
    const QString path =
        u"/api/link/init?code="_s + QString::fromLatin1(QUrl::toPercentEncoding(code));
    const Reply reply = co_await send("GET", path, std::nullopt);
    if (reply.failure)
        co_return std::unexpected(*reply.failure);
    if (!isSuccess(reply.status))
        co_return std::unexpected(
            refused(reply.status, errorTextOr(readJsonOrEmpty(reply.body),
                                              u"Invalid or expired pairing code"_s)));
    const auto answer = readJson(reply.body);
    if (!answer)
        co_return std::unexpected(failed(answer.error()));
    co_return readGrant(*answer);
}

QCoro::Task<ZudeResult<DeviceSignIn>> ZudeClient::startDeviceSignIn() {
    const Reply reply = co_await send("POST", u"/api/link/device/start"_s, std::nullopt);
    if (reply.failure)
        co_return std::unexpected(*reply.failure);
    if (!isSuccess(reply.status))
        co_return std::unexpected(refused(reply.status, u"Could not start sign-in. Try again."_s));
    const auto answer = readJson(reply.body);
    if (!answer)
        co_return std::unexpected(failed(answer.error()));
    DeviceSignIn signIn;
    signIn.deviceCode = answer->value(u"deviceCode"_s).toString();
    signIn.userCode = answer->value(u"userCode"_s).toString();
    signIn.verificationUrlComplete = answer->value(u"verificationUrlComplete"_s).toString();
    signIn.intervalMs = readInterval(answer->value(u"intervalMs"_s));
    signIn.expiresAt = readMoment(answer->value(u"expiresAt"_s));
    co_return signIn;
}

QCoro::Task<ZudeResult<DevicePoll>> ZudeClient::pollDeviceSignIn(QString deviceCode) {
    const QByteArray body = "{\"deviceCode\":" + jsonString(deviceCode) + '}';
    const Reply reply = co_await send("POST", u"/api/link/device/poll"_s, body);
    if (reply.failure)
        co_return std::unexpected(*reply.failure);
    const QJsonObject answer = readJsonOrEmpty(reply.body);
    if (!isSuccess(reply.status))
        co_return std::unexpected(refused(reply.status, errorTextOr(answer, u"Sign-in failed."_s)));
    const QJsonValue status = answer.value(u"status"_s);
    if (status == u"pending"_s)
        co_return DevicePoll{true, {}};
    if (status == u"expired"_s)
        co_return std::unexpected(failed(u"That sign-in expired. Click Sign in to try again."_s));
    co_return DevicePoll{false, readGrant(answer)};
}

QCoro::Task<ZudeResult<>> ZudeClient::postCredentials(QString path, LinkCredentials credentials) {
    const Reply reply = co_await send("POST", path, credentialsBody(credentials));
    if (reply.failure)
        co_return std::unexpected(*reply.failure);
    if (!isSuccess(reply.status))
        co_return std::unexpected(refused(reply.status));
    co_return ZudeResult<>{};
}

QCoro::Task<ZudeResult<QJsonObject>> ZudeClient::postForJson(QString path,
                                                             LinkCredentials credentials,
                                                             CancelToken* cancel,
                                                             std::chrono::milliseconds timeout) {
    const Reply reply = co_await send("POST", path, credentialsBody(credentials), cancel, timeout);
    if (reply.failure)
        co_return std::unexpected(*reply.failure);
    if (!isSuccess(reply.status))
        co_return std::unexpected(refused(reply.status));
    const auto answer = readJson(reply.body);
    if (!answer)
        co_return std::unexpected(failed(answer.error()));
    co_return *answer;
}

QCoro::Task<ZudeResult<>> ZudeClient::heartbeat(LinkCredentials credentials) {
    return postCredentials(u"/api/link/heartbeat"_s, std::move(credentials));
}

QCoro::Task<ZudeResult<>> ZudeClient::disconnect(LinkCredentials credentials) {
    return postCredentials(u"/api/link/disconnect"_s, std::move(credentials));
}

QCoro::Task<ZudeResult<QJsonArray>> ZudeClient::commands(LinkCredentials credentials,
                                                         CancelToken* cancel) {
    const auto answer = co_await postForJson(u"/api/link/commands"_s, std::move(credentials),
                                             cancel, m_commandPollLimit);
    if (!answer)
        co_return std::unexpected(answer.error());
    const QJsonValue commands = answer->value(u"commands"_s);
    if (commands.isUndefined() || commands.isNull())
        co_return QJsonArray();
    if (!commands.isArray())
        co_return std::unexpected(failed(u"The command batch is not a list"_s));
    co_return commands.toArray();
}

QCoro::Task<ZudeResult<RelaySource>> ZudeClient::relaySource(LinkCredentials credentials,
                                                             std::chrono::milliseconds timeout) {
    const auto answer =
        co_await postForJson(u"/api/link/relay-source"_s, std::move(credentials), nullptr, timeout);
    if (!answer)
        co_return std::unexpected(answer.error());
    RelaySource source;
    const QJsonValue relay = answer->value(u"relay"_s);
    if (relay.isObject())
        source.readUrl = relay.toObject().value(u"readUrl"_s).toString();
    else
        source.retry = answer->value(u"retry"_s).toBool(false);
    co_return source;
}

QCoro::Task<ZudeResult<>> ZudeClient::crashAlert(LinkCredentials credentials, QString eventId) {
    QByteArray body = credentialsBody(credentials);
    body.chop(1);
    body += ",\"eventId\":" + jsonString(eventId) + '}';
    const Reply reply = co_await send("POST", u"/api/link/crash-alert"_s, body);
    if (reply.failure)
        co_return std::unexpected(*reply.failure);
    if (!isSuccess(reply.status))
        co_return std::unexpected(
            refused(reply.status, u"Crash alert failed: %1"_s.arg(reply.status)));
    co_return ZudeResult<>{};
}
