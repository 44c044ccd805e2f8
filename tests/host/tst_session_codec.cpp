/*
 * Pins down the session file format in both directions. Encoding is compared byte by byte,
 * decoding by the values read or by a part of the error message. The data rows build JSON by hand,
 * so that they can hold spellings the encoder would not write, such as duplicate keys, needless
 * escapes and byte order marks. What the encoder writes must decode to the same session, and the
 * round-trip tests check this for text that is easily damaged on the way.
 */
#include "host/session_codec.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestSessionCodec : public QObject {
    Q_OBJECT

private slots:
    // The layout is fixed: six keys in this order, two spaces of indentation, and no line end
    // after the last brace. Required fields that are empty are written as "", absent optional ones
    // as null rather than being left out.
    void encodesTheExactLayout_data() {
        QTest::addColumn<Session>("session");
        QTest::addColumn<QByteArray>("text");

        QTest::newRow("password-only, empty password") << Session{}
                                                       << QByteArray("{\n"
                                                                     "  \"obs_password\": \"\",\n"
                                                                     "  \"pairing_code\": \"\",\n"
                                                                     "  \"twitch_channel\": \"\",\n"
                                                                     "  \"server_id\": null,\n"
                                                                     "  \"link_token\": null,\n"
                                                                     "  \"platform\": null\n"
                                                                     "}");
        QTest::newRow("full session")
            << Session{u"secret"_s, u"123456"_s, u"MyChannel"_s, u"srv-1"_s, u"tok-1"_s, u"kick"_s}
            << QByteArray("{\n"
                          "  \"obs_password\": \"secret\",\n"
                          "  \"pairing_code\": \"123456\",\n"
                          "  \"twitch_channel\": \"MyChannel\",\n"
                          "  \"server_id\": \"srv-1\",\n"
                          "  \"link_token\": \"tok-1\",\n"
                          "  \"platform\": \"kick\"\n"
                          "}");
        QTest::newRow("non-ASCII as UTF-8 bytes, escapes")
            << Session{u"pä\"ss\\wörd\n\t\x01"_s, u""_s, u"チャンネル"_s, {}, {}, {}}
            << QByteArray("{\n"
                          "  \"obs_password\": \"p\xc3\xa4\\\"ss\\\\w\xc3\xb6rd\\n\\t\\u0001\",\n"
                          "  \"pairing_code\": \"\",\n"
                          "  \"twitch_channel\": \"\xe3\x83\x81\xe3\x83\xa3\xe3\x83\xb3\xe3\x83"
                          "\x8d\xe3\x83\xab\",\n"
                          "  \"server_id\": null,\n"
                          "  \"link_token\": null,\n"
                          "  \"platform\": null\n"
                          "}");
    }

    void encodesTheExactLayout() {
        QFETCH(Session, session);
        QFETCH(QByteArray, text);
        QCOMPARE(encodeSession(session), text);
        QCOMPARE(decodeSession(text).value(), session);
    }

    // Each value reads back as it was, and what was read writes the same file again.
    void valuesRoundTripExactly_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("written"); // the value as it stands in the file

        // U+FEFF at the start of a text is commonly taken for a file header and dropped by UTF-8
        // decoders. Inside a value it is an ordinary character and has to survive.
        const QChar mark(0xFEFF);
        const QChar high(0xD83D);
        const QChar low(0xDE00);
        QTest::newRow("byte order mark begins the value")
            << QString(mark) + u"pw"_s << QByteArray("\"\xEF\xBB\xBFpw\"");
        QTest::newRow("byte order mark alone") << QString(mark) << QByteArray("\"\xEF\xBB\xBF\"");
        QTest::newRow("two byte order marks")
            << QString(mark) + mark << QByteArray("\"\xEF\xBB\xBF\xEF\xBB\xBF\"");
        QTest::newRow("byte order mark after an escape")
            << u"\n"_s + mark << QByteArray("\"\\n\xEF\xBB\xBF\"");
        QTest::newRow("lone high surrogate") << QString(high) << QByteArray(R"("\ud83d")");
        QTest::newRow("lone low surrogate") << QString(low) << QByteArray(R"("\ude00")");
        QTest::newRow("high surrogate before a letter")
            << QString(high) + u"x"_s << QByteArray(R"("\ud83dx")");
        // Low before high is no pair, so both are escaped one by one.
        QTest::newRow("surrogates in the wrong order")
            << QString(low) + high << QByteArray(R"("\ude00\ud83d")");
        // D83D followed by DE00 is U+1F600, written as the four bytes F0 9F 98 80 and not as two
        // escapes.
        QTest::newRow("a pair is one character in UTF-8")
            << QString(high) + low << QByteArray("\"\xF0\x9F\x98\x80\"");
    }

    void valuesRoundTripExactly() {
        QFETCH(QString, value);
        QFETCH(QByteArray, written);

        // The value goes into all six fields, so the optional ones are covered by the comparison
        // of whole sessions too.
        const Session session{value, value, value, value, value, value};
        const QByteArray text = encodeSession(session);
        // Comparing the raw text as well catches a change in spelling that the decoder would undo.
        QVERIFY2(text.contains("\"obs_password\": " + written + ",\n"), text.constData());
        const auto read = decodeSession(text);
        QVERIFY2(read, qPrintable(read.error()));
        QCOMPARE(*read, session);
        QCOMPARE(encodeSession(*read), text);
    }

    void readsValuesAsTheyStand_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("password");

        const QByteArray mark = "\xEF\xBB\xBF";
        // The bytes are put between the quotes as they are, so a row has to pass them already
        // spelled as JSON.
        const auto withPassword = [](const QByteArray& raw) {
            return "{\"obs_password\":\"" + raw +
                   "\",\"pairing_code\":\"\",\"twitch_channel\":\"\"}";
        };
        const QString markChar(QChar(0xFEFF));
        QTest::newRow("byte order mark begins the value")
            << withPassword(mark + "pw") << markChar + u"pw"_s;
        QTest::newRow("escaped byte order mark begins the value")
            << withPassword("\\ufeffpw") << markChar + u"pw"_s;
        QTest::newRow("lone surrogate escape") << withPassword("\\ud83d") << QString(QChar(0xD83D));
        // One mark at the very start of the file is skipped as a header. In the next row the
        // second mark belongs to the value and stays.
        QTest::newRow("byte order mark begins the file") << mark + withPassword("pw") << u"pw"_s;
        QTest::newRow("byte order marks begin the file and the value")
            << mark + withPassword(mark + "pw") << markChar + u"pw"_s;
        // sliced(1) cuts off the opening brace so that the two parts form one object. The key with
        // the mark counts as an unknown one, so its "x" is ignored and the password is "pw".
        QTest::newRow("a key that begins with a mark is another key")
            << "{\"" + mark + "obs_password\":\"x\"," + withPassword("pw").sliced(1) << u"pw"_s;
    }

    void readsValuesAsTheyStand() {
        QFETCH(QByteArray, text);
        QFETCH(QString, password);
        const auto session = decodeSession(text);
        QVERIFY2(session, qPrintable(session.error()));
        QCOMPARE(session->obsPassword, password);
    }

    // The three text fields are required and may not be null, while the other three may be absent
    // or null. Unknown keys are ignored, even when they occur twice. The messages have to name the
    // field or the place.
    void readingRules_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("messagePart"); // for failures: a part of the message

        // Has no braces, so that each row can append its own keys before closing the object.
        const QByteArray base = R"("obs_password":"p","pairing_code":"","twitch_channel":"c")";
        QTest::newRow("empty file") << QByteArray() << false << u"line 1 column 1"_s;
        QTest::newRow("{}") << QByteArray("{}") << false << u"missing field `obs_password`"_s;
        QTest::newRow("missing twitch_channel")
            << QByteArray(R"({"obs_password":"p","pairing_code":""})") << false
            << u"missing field `twitch_channel`"_s;
        QTest::newRow("required field null")
            << QByteArray(R"({"obs_password":null,"pairing_code":"","twitch_channel":""})") << false
            << u"`obs_password`"_s;
        QTest::newRow("optional keys absent") << "{" + base + "}" << true << QString();
        QTest::newRow("optional keys null")
            << "{" + base + R"(,"server_id":null,"link_token":null,"platform":null})" << true
            << QString();
        QTest::newRow("optional key a number")
            << "{" + base + R"(,"server_id":5})" << false << u"`server_id`"_s;
        QTest::newRow("extra key") << "{" + base + R"(,"theme":"dark"})" << true << QString();
        QTest::newRow("extra key twice") << "{" + base + R"(,"x":1,"x":2})" << true << QString();
        QTest::newRow("duplicate link_token") << "{" + base + R"(,"link_token":"a",
"link_token":"b"})" << false << u"duplicate field `link_token` at line 2 column 1"_s;
        QTest::newRow("duplicate spelled with an escape")
            << "{" + base + R"(,"platform":"a","pl\u0061tform":"b"})" << false
            << u"duplicate field `platform`"_s;
        // Only keys of the outermost object count as fields, so this is no duplicate.
        QTest::newRow("nested key named like a field")
            << "{" + base + R"(,"extra":{"link_token":"a"},"link_token":"b"})" << true << QString();
        QTest::newRow("error after a byte order mark in a value")
            << QByteArray("{\"obs_password\":\"\xEF\xBB\xBF\",\n\"a\xEF\xBB\xBF\": x}") << false
            << u"line 2 column 7"_s;
        QTest::newRow("trailing white space") << "{" + base + "}\n \t" << true << QString();
        // White space may follow the object, as in the row above, but nothing else.
        QTest::newRow("trailing garbage") << "{" + base + "} x" << false << u"line 1"_s;
        QTest::newRow("an array") << QByteArray("[]") << false << u"JSON object"_s;
        QTest::newRow("truncated")
            << QByteArray("{\n  \"obs_password\": \"p") << false << u"line 2"_s;
    }

    void readingRules() {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(QString, messagePart);

        const auto session = decodeSession(text);
        QCOMPARE(session.has_value(), valid);
        if (!valid)
            QVERIFY2(session.error().contains(messagePart), qPrintable(session.error()));
    }

    // The first two optional keys are missing and the third is null; the caller can't tell these
    // apart, as all read as nullopt.
    void absentOptionalFieldsReadAsAbsent() {
        const auto session = decodeSession(
            R"({"obs_password":"p","pairing_code":"1","twitch_channel":"c","platform":null})");
        QVERIFY(session);
        QCOMPARE(session->obsPassword, u"p"_s);
        QCOMPARE(session->serverId, std::nullopt);
        QCOMPARE(session->linkToken, std::nullopt);
        QCOMPARE(session->platform, std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestSessionCodec)
#include "tst_session_codec.moc"
