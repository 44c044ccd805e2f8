#pragma once

#include "obs/obs_error.h"

#include <QJsonObject>
#include <QString>
#include <variant>

// The obs-websocket 5 message kinds (op) the client sends or reads.
enum class ObsOp {
    Hello = 0,
    Identify = 1,
    Identified = 2,
    Event = 5,
    Request = 6,
    RequestResponse = 7
};

// An OBS event: its eventType and eventData (empty when absent).
struct ObsEventMessage {
    QString eventType;
    QJsonObject eventData;
};

// The answer to a request: responseData when requestStatus.result is true, else OBS's code and
// comment (empty when absent).
struct ObsResponseMessage {
    QString requestId;
    ObsResult<QJsonObject> outcome;
};

// Hello or Identified, for the handshake that waits for it.
struct ObsHandshakeMessage {
    ObsOp op;
    QJsonObject d;
};

// What one incoming message asks of the client; monostate for text that is not JSON, lacks "op" or
// "d", or is of a kind the client does not read.
using ObsMessage =
    std::variant<std::monostate, ObsEventMessage, ObsResponseMessage, ObsHandshakeMessage>;

ObsMessage readObsMessage(const QString& text);
