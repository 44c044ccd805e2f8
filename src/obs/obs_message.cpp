/*
 * Sorts one incoming JSON text by its op into an event, a response or a handshake message.
 * Everything else becomes the empty variant, so the caller needs no separate error path.
 */
#include "obs/obs_message.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

ObsMessage readObsMessage(const QString& text) {
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QJsonValue opValue = message.value(u"op"_s);
    const QJsonValue dValue = message.value(u"d"_s);
    // Text that fails to parse gives an empty object, so both values are undefined and broken JSON
    // ends here too.
    if (!opValue.isDouble() || !dValue.isObject())
        return {};
    const QJsonObject d = dValue.toObject();

    // An op that is not a whole number is of no kind.
    switch (ObsOp(opValue.toInt(-1))) {
    case ObsOp::Event:
        return ObsEventMessage{d.value(u"eventType"_s).toString(),
                               d.value(u"eventData"_s).toObject()};
    case ObsOp::RequestResponse: {
        const QString requestId = d.value(u"requestId"_s).toString();
        const QJsonObject status = d.value(u"requestStatus"_s).toObject();
        // A missing or non-boolean result reads as false: a response without a status becomes an
        // error with code 0 and an empty message, and its request is still answered.
        if (status.value(u"result"_s).toBool())
            return ObsResponseMessage{requestId, d.value(u"responseData"_s).toObject()};
        return ObsResponseMessage{requestId,
                                  std::unexpected(ObsError{status.value(u"code"_s).toInt(),
                                                           status.value(u"comment"_s).toString()})};
    }
    case ObsOp::Hello:
    case ObsOp::Identified:
        return ObsHandshakeMessage{ObsOp(opValue.toInt()), d};
    default:
        return {};
    }
}
