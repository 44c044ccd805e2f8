/*
 * Checks the two steps that turn a raw Twitch IRC frame into text the program may act on.
 * nextChatLine() cuts a frame at CR LF and moves the caller's position along, so repeated calls
 * with one position walk the frame. acceptChatLine() takes one line, the listened channel and a
 * SeenMessageIds, and gives the trimmed text or nothing. The table test uses a fresh
 * SeenMessageIds for a row, so its rows do not depend on one another; the id tests pass one object
 * through several calls, because that object is what makes a repeated id refused.
 */
#include "chat/chat_line_filter.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString prefix = u":ondrake!ondrake@ondrake.tmi.twitch.tv PRIVMSG #mychannel :"_s;
// Puts a tag block before the accepted prefix. With the default text the rest of the line is
// valid, so the tags alone decide the result.
QString tagged(const QString& tags, const QString& text = u"#OndrakeLink_Cmd: StartStream"_s) {
    return u"@"_s + tags + u" "_s + prefix + text;
}
} // namespace

class TestChatLineFilter : public QObject {
    Q_OBJECT

private slots:
    void lines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("accepted"); // empty: dropped; "<blank>": accepted as ""

        const QString cmd = u"#OndrakeLink_Cmd: StartStream"_s;
        QTest::newRow("no tags") << prefix + cmd << cmd;
        QTest::newRow("bot in mixed case")
            << u":OnDrAkE!ondrake@ondrake.tmi.twitch.tv PRIVMSG #mychannel :"_s + cmd << cmd;
        // U+212A lower-cases to a plain k, so the sender still equals the bot's name once lowered.
        QTest::newRow("bot with a Kelvin sign")
            << u":ondra\u212Ae!x@y PRIVMSG #mychannel :"_s + cmd << cmd;
        QTest::newRow("another sender")
            << u":ondrakefan!a@b PRIVMSG #mychannel :"_s + cmd << QString();
        QTest::newRow("another channel")
            << u":ondrake!a@b PRIVMSG #otherchannel :"_s + cmd << QString();
        QTest::newRow("same channel, other case")
            << u":ondrake!a@b PRIVMSG #MyChannel :"_s + cmd << cmd;
        QTest::newRow("room ids equal") << tagged(u"room-id=1;source-room-id=1;id=a1"_s) << cmd;
        // Differing ids mark a message that came from another room through shared chat, so it is
        // dropped although sender and channel fit.
        QTest::newRow("room ids differ")
            << tagged(u"room-id=1;source-room-id=2;id=a2"_s) << QString();
        QTest::newRow("only room-id") << tagged(u"room-id=1;id=a3"_s) << cmd;
        // The drop needs both ids: with one of them absent, empty or without a value there is
        // nothing to compare, and the line passes.
        QTest::newRow("only source-room-id") << tagged(u"source-room-id=2;id=a4"_s) << cmd;
        QTest::newRow("empty source-room-id") << tagged(u"source-room-id=;room-id=1"_s) << cmd;
        QTest::newRow("entry without =") << tagged(u"room-id=1;source-room-id"_s) << cmd;
        // The value R=x is read as R, which equals the source id; read whole it would differ and
        // drop the line.
        QTest::newRow("value ends at a second =")
            << tagged(u"room-id=R=x;source-room-id=R"_s) << cmd;
        // The last entry counts: the source id goes from 2 to 1 and then equals the room id.
        QTest::newRow("later duplicate key wins")
            << tagged(u"source-room-id=2;room-id=1;source-room-id=1"_s) << cmd;
        // The last entry has no value and replaces the 2, which would have dropped the line.
        QTest::newRow("later key without value wins")
            << tagged(u"room-id=1;source-room-id=2;source-room-id"_s) << cmd;
        QTest::newRow("text trimmed") << prefix + u"  \u3000"_s + cmd + u"\t "_s << cmd;
        // Text of blanks is accepted and trimmed to nothing, whereas the next row, with no text at
        // all, is dropped.
        QTest::newRow("text of blanks only") << prefix + u"   "_s << u"<blank>"_s;
        QTest::newRow("empty text") << prefix << QString();
        QTest::newRow("CR inside the text") << prefix + u"a\rb"_s << QString();
        QTest::newRow("no !") << u":ondrake PRIVMSG #mychannel :"_s + cmd << QString();
        QTest::newRow("no ' :'") << u":ondrake!a@b PRIVMSG #mychannel "_s + cmd << QString();
        QTest::newRow("two blanks before PRIVMSG")
            << u":ondrake!a@b  PRIVMSG #mychannel :"_s + cmd << QString();
        QTest::newRow("privmsg in lower case")
            << u":ondrake!a@b privmsg #mychannel :"_s + cmd << QString();
        // An @ must be followed by at least one character before the blank.
        QTest::newRow("empty tag block") << u"@ "_s + prefix + cmd << QString();
        QTest::newRow("leading blank") << u" "_s + prefix + cmd << QString();
        QTest::newRow("two blanks after the channel")
            << u":ondrake!a@b PRIVMSG #mychannel  :"_s + cmd << QString();
        QTest::newRow("empty line") << QString() << QString();
        QTest::newRow("server notice")
            << u":tmi.twitch.tv 001 justinfan1 :Welcome, GLHF!"_s << QString();
    }

    void lines() {
        QFETCH(QString, line);
        QFETCH(QString, accepted);
        SeenMessageIds seen;
        const auto text = acceptChatLine(line, u"mychannel", seen);
        if (accepted.isEmpty()) {
            QVERIFY2(!text, qPrintable(text ? text->toString() : QString()));
            return;
        }
        QVERIFY(text);
        // The marker stands for an accepted empty text, which the accepted column could not tell
        // from a dropped line.
        QCOMPARE(text->toString(), accepted == u"<blank>"_s ? QString() : accepted);
    }

    void channelComparedInJavaScriptLowerCase() {
        // The listened channel comes lower-cased as JavaScript lower-cases: "ΟΔΟΣ" as "οδος".
        SeenMessageIds seen;
        QVERIFY(acceptChatLine(u":ondrake!a@b PRIVMSG #ΟΔΟΣ :go"_s, u"οδος", seen));
        // Lowering ends the word in ς, so a listened name ending in σ is another channel.
        QVERIFY(!acceptChatLine(u":ondrake!a@b PRIVMSG #ΟΔΟΣ :go"_s, u"οδοσ", seen));
    }

    void framesSplitAtCrLf() {
        const QString frame = u"a\r\n\r\nb\rc\nd\r\ne"_s;
        QStringList lines;
        qsizetype position = 0;
        while (const auto line = nextChatLine(frame, position))
            lines << line->toString();
        // Empty pieces are kept here (the listener skips them); a lone CR or LF is not a break.
        QCOMPARE(lines, (QStringList{u"a"_s, QString(), u"b\rc\nd"_s, u"e"_s}));
        position = 0;
        QCOMPARE(nextChatLine(u"x\r\n", position)->toString(), u"x"_s);
        // Nothing follows the final CR LF, so no empty last piece is reported.
        QVERIFY(!nextChatLine(u"x\r\n", position));
    }

    void lineEndsAtEveryOffset() {
        // Line lengths around the widths a vectorised search steps by.
        for (int length = 0; length < 100; ++length) {
            const QString first(length, u'x');
            // The lone CR at the very end has no LF after it and stays part of the second piece.
            const QString frame = first + u"\r\ny z\r"_s;
            qsizetype position = 0;
            QCOMPARE(nextChatLine(frame, position)->toString(), first);
            QCOMPARE(nextChatLine(frame, position)->toString(), u"y z\r"_s);
            QVERIFY(!nextChatLine(frame, position));
            SeenMessageIds seen;
            // The tag block has 1 to 100 characters, one more than the loop's length because an
            // empty block would be refused.
            const QString tagged = u"@"_s + QString(length + 1, u't') + u" "_s + prefix + u"go"_s;
            QCOMPARE(acceptChatLine(tagged, u"mychannel", seen)->toString(), u"go"_s);
        }
    }

    void duplicateIds() {
        SeenMessageIds seen;
        QVERIFY(acceptChatLine(tagged(u"id=first"_s), u"mychannel", seen));
        QVERIFY(!acceptChatLine(tagged(u"id=first"_s), u"mychannel", seen));
        // Lines without an id, or with an empty one, are never duplicates.
        QVERIFY(acceptChatLine(prefix + u"x"_s, u"mychannel", seen));
        QVERIFY(acceptChatLine(prefix + u"x"_s, u"mychannel", seen));
        QVERIFY(acceptChatLine(tagged(u"id="_s), u"mychannel", seen));
        QVERIFY(acceptChatLine(tagged(u"id="_s), u"mychannel", seen));
        // Ids are compared raw: "abc\q" and "abcq" differ.
        QVERIFY(acceptChatLine(tagged(u"id=abc\\q"_s), u"mychannel", seen));
        QVERIFY(acceptChatLine(tagged(u"id=abcq"_s), u"mychannel", seen));
        // A dropped line (shared chat) does not take up its id.
        QVERIFY(
            !acceptChatLine(tagged(u"id=shared;room-id=1;source-room-id=2"_s), u"mychannel", seen));
        QVERIFY(acceptChatLine(tagged(u"id=shared"_s), u"mychannel", seen));
    }

    void theOldestIdIsForgottenAfterAThousand() {
        SeenMessageIds seen;
        for (int i = 0; i < 1001; ++i)
            QVERIFY(acceptChatLine(tagged(u"id=%1"_s.arg(i)), u"mychannel", seen));
        // Ids 0 to 1000 were added, 1001 in all, so id 0 has made room for the last one.
        QCOMPARE(seen.size(), 1000);
        // Id 1 is now the oldest and must be tried first: accepting id 0 again adds an id and
        // would push it out.
        QVERIFY(!acceptChatLine(tagged(u"id=1"_s), u"mychannel", seen));
        QVERIFY(acceptChatLine(tagged(u"id=0"_s), u"mychannel", seen));
    }
};

QTEST_GUILESS_MAIN(TestChatLineFilter)
#include "tst_chat_line_filter.moc"
