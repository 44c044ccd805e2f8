/*
 * Feeds literal WebSocket frames to readObsMessage() and checks which kind of message comes out.
 * reading_data() fills the table and reading() runs once per row, so a new case needs only a new
 * row. describe() flattens the returned variant to one line of text, which lets a single string
 * comparison cover the kind of message and its fields. Frames that must not be understood share
 * the reading "nothing".
 */
#include "obs/obs_message.h"

#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Compact output has no blanks or line breaks, so the expected objects in the table have to be
// written the same way.
QString json(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// One line per reading, so that a table row states the whole of it.
QString describe(const ObsMessage& message) {
    if (const auto* event = std::get_if<ObsEventMessage>(&message))
        return u"event %1 %2"_s.arg(event->eventType, json(event->eventData));
    if (const auto* response = std::get_if<ObsResponseMessage>(&message)) {
        // An outcome holds either the response data or an error. An error without a code prints as
        // -1, which keeps it apart from a code that is really 0.
        if (response->outcome)
            return u"response %1 ok %2"_s.arg(response->requestId, json(*response->outcome));
        // The message is filled in last, so a percent sign inside it is not taken for a
        // placeholder.
        return u"response %1 failed %2 \"%3\""_s.arg(response->requestId)
            .arg(response->outcome.error().code.value_or(-1))
            .arg(response->outcome.error().message);
    }
    if (const auto* handshake = std::get_if<ObsHandshakeMessage>(&message))
        return u"op %1 %2"_s.arg(int(handshake->op)).arg(json(handshake->d));
    // Reached when the variant holds none of the three kinds above.
    return u"nothing"_s;
}

} // namespace

class TestObsMessage : public QObject {
    Q_OBJECT

private slots:
    void reading_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reading");

        // eventIntent is in the frame but not in the reading, because describe() prints only the
        // type and the data.
        QTest::newRow("event") << QByteArray(
                                      R"({"op":5,"d":{"eventType":"StreamStateChanged",)"
                                      R"("eventIntent":64,"eventData":{"outputActive":true}}})")
                               << uR"(event StreamStateChanged {"outputActive":true})"_s;
        // JSON has a single number type, so 5.0 has to count as op 5. A missing eventData reads as
        // an empty object, not as a broken event.
        QTest::newRow("event without data, op written as 5.0")
            << QByteArray(R"({"d":{"eventType":"InputCreated"},"op":5.0})")
            << u"event InputCreated {}"_s;
        QTest::newRow("response")
            << QByteArray(R"({"op":7,"d":{"requestId":"3","requestStatus":{"result":true,)"
                          R"("code":100},"responseData":{"outputActive":false}}})")
            << uR"(response 3 ok {"outputActive":false})"_s;
        QTest::newRow("response without data")
            << QByteArray(R"({"op":7,"d":{"requestId":"4","requestStatus":{"result":true}}})")
            << u"response 4 ok {}"_s;
        QTest::newRow("refused with comment")
            << QByteArray(R"({"op":7,"d":{"requestId":"5","requestStatus":{"result":false,)"
                          R"("code":600,"comment":"No source was found"}}})")
            << uR"(response 5 failed 600 "No source was found")"_s;
        QTest::newRow("refused without comment")
            << QByteArray(R"({"op":7,"d":{"requestId":"6","requestStatus":{"result":false,)"
                          R"("code":204}}})")
            << uR"(response 6 failed 204 "")"_s;
        // Only the boolean true means success, so the text "yes" is a failure. The missing code
        // reads as 0, not as an absent code, which would print -1.
        QTest::newRow("result that is not true")
            << QByteArray(R"({"op":7,"d":{"requestId":"7","requestStatus":{"result":"yes"}}})")
            << uR"(response 7 failed 0 "")"_s;
        QTest::newRow("Hello") << QByteArray(R"({"op":0,"d":{"rpcVersion":1}})")
                               << uR"(op 0 {"rpcVersion":1})"_s;
        QTest::newRow("Identified") << QByteArray(R"({"op":2,"d":{"negotiatedRpcVersion":1}})")
                                    << uR"(op 2 {"negotiatedRpcVersion":1})"_s;
        QTest::newRow("not JSON") << QByteArray("{\"op\":5,") << u"nothing"_s;
        QTest::newRow("an array") << QByteArray("[5,{}]") << u"nothing"_s;
        QTest::newRow("no d") << QByteArray(R"({"op":5})") << u"nothing"_s;
        QTest::newRow("d not an object") << QByteArray(R"({"op":5,"d":[]})") << u"nothing"_s;
        QTest::newRow("op as text") << QByteArray(R"({"op":"5","d":{}})") << u"nothing"_s;
        // Cutting 0.5 down to an integer would give 0 and turn this frame into a Hello.
        QTest::newRow("op not whole") << QByteArray(R"({"op":0.5,"d":{}})") << u"nothing"_s;
        QTest::newRow("Identify, which only the client sends")
            << QByteArray(R"({"op":1,"d":{"rpcVersion":1}})") << u"nothing"_s;
        QTest::newRow("another kind") << QByteArray(R"({"op":9,"d":{}})") << u"nothing"_s;
    }

    void reading() {
        QFETCH(QByteArray, text);
        QFETCH(QString, reading);
        QCOMPARE(describe(readObsMessage(QString::fromUtf8(text))), reading);
    }
};

QTEST_GUILESS_MAIN(TestObsMessage)
#include "tst_obs_message.moc"
