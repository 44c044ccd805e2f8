#pragma once

#include "link/zude_types.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>

// Readers of the Zude service's answers: each takes the status and body as received and gives what
// the client's call of that endpoint gives. A status outside 200..299 is a refusal.

// The grant as read from an answer: no field is required to be present.
LinkGrant readGrant(const QJsonObject& answer);

// "/api/link/init": a grant; a refusal carries the answer's error text or a fixed one.
ZudeResult<LinkGrant> readSetupCodeAnswer(int status, const QByteArray& body);
// "/api/link/device/start": the sign-in attempt, its interval clamped and its moment read.
ZudeResult<DeviceSignIn> readDeviceSignIn(int status, const QByteArray& body);
// "/api/link/device/poll": pending or approved with a grant; "expired" and refusals fail.
ZudeResult<DevicePoll> readDevicePoll(int status, const QByteArray& body);
// "/api/link/commands": the batch's commands as sent (elements may be of any JSON type).
ZudeResult<QJsonArray> readCommandBatch(int status, const QByteArray& body);
// "/api/link/relay-source": the relay's read address, or whether one is coming.
ZudeResult<RelaySource> readRelaySource(int status, const QByteArray& body);
