/*
 * Turns the status and body of a service answer into a typed result or a ZudeFailure. The status
 * is looked at before any field is used, so a refusal never yields a value. Bodies go through one
 * of two readers: the strict one reports a parse error, the tolerant one gives an empty object
 * where a missing field is acceptable. Fields are then picked out one by one, and an absent or
 * wrongly typed string becomes an empty QString rather than a failure. The functions share no
 * state and can be called in any order.
 */
#include "link/zude_answers.h"

#include <QDateTime>
#include <QJsonDocument>
#include <climits>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Strict reading: a body that is not JSON fails with the reader's message.
std::expected<QJsonObject, QString> readJson(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(error.errorString());
    // Valid JSON whose top level is an array also passes, as an empty object, so the fields looked
    // up later are simply absent.
    return document.object();
}

// Tolerant reading: anything unreadable is an empty object.
QJsonObject readJsonOrEmpty(const QByteArray& body) {
    return QJsonDocument::fromJson(body).object();
}

// An empty or non-string "error" counts as none, so the user never sees a blank message in place
// of the fallback.
QString errorTextOr(const QJsonObject& answer, const QString& fallback) {
    const QJsonValue error = answer.value(u"error"_s);
    return error.isString() && !error.toString().isEmpty() ? error.toString() : fallback;
}

// A successful answer that must be a JSON object; any refusal carries only its status.
ZudeResult<QJsonObject> readObjectAnswer(int status, const QByteArray& body) {
    if (!isSuccessStatus(status))
        return std::unexpected(ZudeFailure::refused(status));
    const auto answer = readJson(body);
    if (!answer)
        return std::unexpected(ZudeFailure::failed(answer.error()));
    return *answer;
}

// Accepts a number or a numeric string: "1500" gives 1500, 300 or -5 gives 1000, and 0, absent or
// unreadable gives 2000.
int readInterval(const QJsonValue& value) {
    double ms = 0;
    if (value.isDouble())
        ms = value.toDouble();
    else if (value.isString())
        ms = value.toString().trimmed().toDouble(); // not a number reads as 0
    // NaN has to be caught before the clamp, which would let it through to an undefined conversion
    // to int. The clamp's upper end does the same job for huge values.
    if (std::isnan(ms) || ms == 0)
        return 2000;
    return int(std::clamp(ms, 1000.0, double(INT_MAX)));
}

// A number is taken as milliseconds since the epoch with its fraction cut off; a string is read as
// an ISO date, so "1970-01-01T00:00:01Z" gives 1000.
std::optional<qint64> readMoment(const QJsonValue& value) {
    // Beyond 64 bits the conversion is undefined: such a moment is unreadable.
    constexpr double limit = 9223372036854775808.0; // 2^63
    // The lower bound is inclusive and the upper exclusive because -2^63 fits in qint64 and 2^63
    // does not.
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

LinkGrant readGrant(const QJsonObject& answer) {
    LinkGrant grant;
    grant.serverId = answer.value(u"serverId"_s).toString();
    grant.linkToken = answer.value(u"linkToken"_s).toString();
    // An empty "channel" falls back to "twitchChannel" just as a missing one does; with neither
    // present the channel stays empty.
    const QJsonValue channel = answer.value(u"channel"_s);
    grant.channel = channel.isString() && !channel.toString().isEmpty()
                        ? channel.toString()
                        : answer.value(u"twitchChannel"_s).toString();
    grant.platform = Chat::platformFrom(answer.value(u"platform"_s).toString());
    return grant;
}

ZudeResult<LinkGrant> readSetupCodeAnswer(int status, const QByteArray& body) {
    // The refusal body is read tolerantly, so an error page that is not JSON still gives the fixed
    // text instead of a parse message.
    if (!isSuccessStatus(status))
        return std::unexpected(ZudeFailure::refused(
            status, errorTextOr(readJsonOrEmpty(body), u"Invalid or expired pairing code"_s)));
    const auto answer = readJson(body);
    if (!answer)
        return std::unexpected(ZudeFailure::failed(answer.error()));
    return readGrant(*answer);
}

ZudeResult<DeviceSignIn> readDeviceSignIn(int status, const QByteArray& body) {
    if (!isSuccessStatus(status))
        return std::unexpected(
            ZudeFailure::refused(status, u"Could not start sign-in. Try again."_s));
    const auto answer = readJson(body);
    if (!answer)
        return std::unexpected(ZudeFailure::failed(answer.error()));
    DeviceSignIn signIn;
    signIn.deviceCode = answer->value(u"deviceCode"_s).toString();
    signIn.userCode = answer->value(u"userCode"_s).toString();
    signIn.verificationUrlComplete = answer->value(u"verificationUrlComplete"_s).toString();
    signIn.intervalMs = readInterval(answer->value(u"intervalMs"_s));
    signIn.expiresAt = readMoment(answer->value(u"expiresAt"_s));
    return signIn;
}

ZudeResult<DevicePoll> readDevicePoll(int status, const QByteArray& body) {
    // Parsed before the status check because both branches need it: a refusal for its error text,
    // a success for its state.
    const QJsonObject answer = readJsonOrEmpty(body);
    if (!isSuccessStatus(status))
        return std::unexpected(
            ZudeFailure::refused(status, errorTextOr(answer, u"Sign-in failed."_s)));
    const QJsonValue state = answer.value(u"status"_s);
    if (state == u"pending"_s)
        return DevicePoll{true, {}};
    if (state == u"expired"_s)
        return std::unexpected(
            ZudeFailure::failed(u"That sign-in expired. Click Sign in to try again."_s));
    // Any other state, an absent one included, counts as approved, so the grant's strings can be
    // empty.
    return DevicePoll{false, readGrant(answer)};
}

ZudeResult<QJsonArray> readCommandBatch(int status, const QByteArray& body) {
    const auto answer = readObjectAnswer(status, body);
    if (!answer)
        return std::unexpected(answer.error());
    const QJsonValue commands = answer->value(u"commands"_s);
    // No "commands" means an empty batch, while a value of another type, such as an object, is a
    // failure.
    if (commands.isUndefined() || commands.isNull())
        return QJsonArray();
    if (!commands.isArray())
        return std::unexpected(ZudeFailure::failed(u"The command batch is not a list"_s));
    return commands.toArray();
}

ZudeResult<RelaySource> readRelaySource(int status, const QByteArray& body) {
    const auto answer = readObjectAnswer(status, body);
    if (!answer)
        return std::unexpected(answer.error());
    RelaySource source;
    // A relay object without a "readUrl" string still sets readUrl, to an empty string; "retry" is
    // read only when there is no relay object.
    const QJsonValue relay = answer->value(u"relay"_s);
    if (relay.isObject())
        source.readUrl = relay.toObject().value(u"readUrl"_s).toString();
    else
        source.retry = answer->value(u"retry"_s).toBool(false);
    return source;
}
