/*
 * Tests ChatListener and the ChatConnection objects it opens against a local chat server, with a
 * command handler that only records what it is given. Lines sent by the server go through the
 * listener, which answers PING itself and passes the bot's messages to SlowCommands. Giving
 * commands a duration lets a test look at the listener while they are suspended. Most tests join
 * first and then wait for received lines, log lines or recorded commands; a fixed wait is used
 * where something must not happen.
 */
#include "fake_chat_server.h"
#include "flows/activity_log.h"
#include "flows/chat_connection.h"
#include "flows/chat_listener.h"
#include "flows/command_handler.h"
#include "log_lines.h"

#include <QCoro/QCoroTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The start of a message from the sender whose commands are obeyed; a test appends the command
// text. The channel is in lower case, as in the JOIN line.
const QString bot = u":ondrake!ondrake@ondrake.tmi.twitch.tv PRIVMSG #mychannel :"_s;

// Records commands; each takes `duration`, like an OBS request.
struct SlowCommands final : CommandHandler {
    std::chrono::milliseconds duration{0};
    QStringList started;
    QStringList finished;
    // The text is taken by value, so the coroutine has its own copy after it resumes. An entry in
    // started without one in finished is a command still running; with a duration of 0 it finishes
    // without suspending.
    QCoro::Task<> handleCommand(QString text) override {
        started << text;
        if (duration.count() > 0)
            co_await QCoro::sleepFor(duration);
        finished << text;
    }
};

struct Fixture {
    FakeChatServer server;
    ActivityLog log;
    SlowCommands commands;
    // Declared after what it is built from: the commands, the log and the server's address. The
    // fixed number makes the login name predictable, "justinfan4242".
    ChatListener listener{commands, log, server.url(), [] { return 4242; }};
    // The current connection, kept as the link session keeps it.
    std::shared_ptr<ChatConnection> current;

    // Commands still running would resume into a fixture that is gone.
    ~Fixture() {
        if (current)
            current->retire();
        // Retiring comes first so that the old connection brings no new commands during the wait.
        // The limit of 5 s keeps a stuck command from hanging the run.
        QTest::qWaitFor([this] { return commands.started.size() == commands.finished.size(); },
                        5000);
    }

    // Retires the old connection before it opens the next, so the close of the replaced one is not
    // logged as a lost connection.
    void start(const QString& channel) {
        if (current)
            current->retire();
        current = listener.open(channel);
    }

    QStringList lines() const { return logLines(log); }
    void startAndJoin() {
        start(u"MyChannel"_s);
        // The login is three lines, CAP, NICK and JOIN. Sending before they have arrived could
        // reach a client that has not joined yet.
        QTRY_COMPARE(server.received.size(), 3);
    }
};

} // namespace

class TestChatListener : public QObject {
    Q_OBJECT

private slots:
    void logsInAnonymously() {
        Fixture f;
        f.startAndJoin();
        QCOMPARE(f.server.received, (QStringList{u"CAP REQ :twitch.tv/tags twitch.tv/commands"_s,
                                                 u"NICK justinfan4242"_s, u"JOIN #mychannel"_s}));
        QTRY_COMPARE(f.lines(), (QStringList{u"info: Connecting to your command channel..."_s,
                                             u"success: Listening to #mychannel commands"_s}));
        // The connection keeps the name as it was given; the lower-case form is used for the JOIN
        // and in the log.
        QCOMPARE(f.current->channel(), u"MyChannel"_s);
    }

    void randomLoginNumbers() {
        FakeChatServer server;
        ActivityLog log;
        SlowCommands commands;
        // No number source is passed, so the listener's default one is tested.
        ChatListener listener(commands, log, server.url());
        const auto connection = listener.open(u"c"_s);
        QTRY_COMPARE(server.received.size(), 3);
        const QString nick = server.received[1];
        QVERIFY(nick.startsWith(u"NICK justinfan"_s));
        bool ok = false;
        // "NICK justinfan" is 14 characters long, so the number starts at index 14. Converting it
        // back below catches padding: "00042" would read as 42 and no longer match.
        const int number = nick.mid(14).toInt(&ok);
        QVERIFY(ok && number >= 0 && number <= 99999);
        QCOMPARE(QString::number(number), nick.mid(14)); // no leading zeros
    }

    void pingIsAnsweredBeforeTheCommandRuns() {
        Fixture f;
        f.commands.duration = 300ms;
        f.startAndJoin();
        f.server.sendFrame(u"PING :tmi.twitch.tv\r\n"_s + bot +
                           u"#OndrakeLink_Cmd: StartStream\r\n"_s);
        // The fourth line, after the three of the login, is the PONG. It must arrive while the 300
        // ms command of the same frame is still running.
        QTRY_COMPARE(f.server.received.size(), 4);
        QCOMPARE(f.server.received.last(), u"PONG :tmi.twitch.tv"_s);
        QCOMPARE(f.commands.started, QStringList{u"#OndrakeLink_Cmd: StartStream"_s});
        QVERIFY(f.commands.finished.isEmpty());
        QTRY_COMPARE(f.commands.finished.size(), 1);
    }

    void commandsOfOneFrameRunInOrder() {
        Fixture f;
        f.commands.duration = 50ms;
        f.startAndJoin();
        // One frame with four messages and a blank line. The one from another sender is ignored,
        // the spaces around "three" are trimmed, and "four" counts although no line end follows
        // it.
        f.server.sendFrame(bot + u"one\r\n"_s + u":someone!a@b PRIVMSG #mychannel :two\r\n"_s +
                           bot + u"  three \r\n\r\n"_s + bot + u"four"_s);
        QTRY_COMPARE(f.commands.finished, (QStringList{u"one"_s, u"three"_s, u"four"_s}));
        QCOMPARE(f.commands.started, f.commands.finished);
    }

    // Commands of one frame wait for each other, but frames do not: the second frame's PING is
    // answered and its command starts while "slow" still has most of its 400 ms to go.
    void framesAreNotQueuedBehindEachOther() {
        Fixture f;
        f.commands.duration = 400ms;
        f.startAndJoin();
        f.server.sendFrame(bot + u"slow"_s);
        QTRY_COMPARE(f.commands.started.size(), 1);
        f.server.sendFrame(u"PING :tmi.twitch.tv\r\n"_s + bot + u"fast"_s);
        QTRY_COMPARE(f.commands.started, (QStringList{u"slow"_s, u"fast"_s}));
        QVERIFY(f.commands.finished.isEmpty());
        QCOMPARE(f.server.received.last(), u"PONG :tmi.twitch.tv"_s);
        QTRY_COMPARE(f.commands.finished.size(), 2);
    }

    void framesInProgressAreBounded() {
        Fixture f;
        // Long enough for the whole cap to be running at once; if the first commands finished
        // during the filling, the extra frame would find room.
        f.commands.duration = 1000ms;
        f.startAndJoin();
        const int cap = ChatListener::maxFramesInProgress;
        for (int i = 0; i < cap; ++i)
            f.server.sendFrame(bot + u"held %1"_s.arg(i));
        QTRY_COMPARE(f.commands.started.size(), cap);
        // One frame more: its command is dropped, its PING still answered.
        f.server.sendFrame(u"PING :tmi.twitch.tv\r\n"_s + bot + u"dropped"_s);
        QTRY_COMPARE(f.server.received.last(), u"PONG :tmi.twitch.tv"_s);
        QVERIFY(!f.commands.started.contains(u"dropped"_s));
        QCOMPARE(
            f.lines().count(u"error: Chat command skipped: too many commands are still running"_s),
            1);
        // Once they finish, frames run again.
        QTRY_COMPARE_WITH_TIMEOUT(f.commands.finished.size(), cap, 5000);
        f.server.sendFrame(bot + u"after"_s);
        QTRY_COMPARE(f.commands.started.last(), u"after"_s);
    }

    // A command that finishes after the listener has gone ends its frame there.
    void aFrameEndsWithItsListener() {
        FakeChatServer server;
        ActivityLog log;
        SlowCommands commands;
        commands.duration = 200ms;
        auto listener = std::make_unique<ChatListener>(commands, log, server.url());
        std::shared_ptr<ChatConnection> connection = listener->open(u"MyChannel"_s);
        QTRY_COMPARE(server.received.size(), 3);
        // Both commands are in one frame, so "second" is due only when "first" finishes, and by
        // then the listener is gone.
        server.sendFrame(bot + u"first\r\n"_s + bot + u"second"_s);
        QTRY_COMPARE(commands.started.size(), 1);
        connection->retire();
        listener.reset();
        QTRY_COMPARE(commands.finished.size(), 1);
        // Longer than a command's 200 ms, so a wrongly started "second" would show up in the list.
        QTest::qWait(300);
        QCOMPARE(commands.started, QStringList{u"first"_s});
    }

    void restartClosesTheOldConnectionSilently() {
        Fixture f;
        f.startAndJoin();
        // Waits until the first connection is fully up, so that the restart replaces a listening
        // connection and not one still connecting.
        QTRY_COMPARE(f.lines().size(), 2);
        f.start(u"Other"_s);
        QTRY_COMPARE(f.server.closed, 1);
        QTRY_COMPARE(f.lines().last(), u"success: Listening to #other commands"_s);
        // The server has seen the close already; this gives a late log line time to appear before
        // its absence is checked.
        QTest::qWait(100);
        QVERIFY(!f.lines().contains(u"error: Command channel disconnected"_s));
        QCOMPARE(f.server.connections, 2);
    }

    void retiredConnectionIsSilent() {
        Fixture f;
        f.startAndJoin();
        // Takes the connection out of the fixture before retiring it, so nothing holds it after
        // this line and the destructor does not retire it again.
        std::exchange(f.current, nullptr)->retire();
        QTRY_COMPARE(f.server.closed, 1);
        QTest::qWait(100);
        QVERIFY(!f.lines().contains(u"error: Command channel disconnected"_s));
    }

    // The counterpart of the two tests above: close() without retire() leaves the connection
    // current, so its end is reported.
    void closedButKeptConnectionLogsItsClose() {
        Fixture f;
        f.startAndJoin();
        f.current->close();
        QTRY_COMPARE(f.lines().last(), u"error: Command channel disconnected"_s);
    }

    void closedByTheServer() {
        Fixture f;
        f.startAndJoin();
        f.server.closeClients();
        QTRY_COMPARE(f.lines().last(), u"error: Command channel disconnected"_s);
        // Time for a reconnect to show, if there were one.
        QTest::qWait(200);
        QCOMPARE(f.server.connections, 1); // no reconnect
    }

    // A chat endpoint that refuses, or that accepts and never opens the WebSocket, ends in the
    // same two lines; nothing reconnects.
    void connectionThatNeverOpens_data() {
        QTest::addColumn<bool>("accepts");
        QTest::newRow("refused") << false;
        QTest::newRow("accepted, then silent") << true;
    }

    void connectionThatNeverOpens() {
        QFETCH(bool, accepts);
        QTcpServer silent;
        QList<QTcpSocket*> accepted;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        // Takes each connection but sends nothing back, so the WebSocket handshake stays
        // unanswered. The sockets belong to the server object and go with it.
        QObject::connect(&silent, &QTcpServer::newConnection, &silent,
                         [&] { accepted << silent.nextPendingConnection(); });
        const QString url = u"ws://127.0.0.1:%1"_s.arg(silent.serverPort());
        // Closed only after its port was read: the address is then a real one where nobody
        // listens, and connecting is refused.
        if (!accepts)
            silent.close();
        ActivityLog log;
        SlowCommands commands;
        // The last argument is the time allowed for opening, short here because the silent case
        // ends only when it runs out.
        ChatListener listener(
            commands, log, url, [] { return 1; }, 300ms);
        const auto connection = listener.open(u"MyChannel"_s);
        QTRY_COMPARE(logLines(log), (QStringList{u"info: Connecting to your command channel..."_s,
                                                 u"error: Command channel connection error"_s,
                                                 u"error: Command channel disconnected"_s}));
        // Longer than the 300 ms allowed for opening, so a second attempt would have added lines
        // by now.
        QTest::qWait(400);
        QCOMPARE(logLines(log).size(), 3);
        QCOMPARE(accepted.size(), accepts ? 1 : 0);
    }

    // A frame beyond the size limit (2 MB without a line end) closes the connection; nothing runs.
    void oversizedFrameClosesTheConnection() {
        Fixture f;
        f.startAndJoin();
        f.server.sendFrame(bot + QString(2 * 1024 * 1024, u'x'));
        QTRY_COMPARE(f.lines().last(), u"error: Command channel disconnected"_s);
        QVERIFY(f.commands.started.isEmpty());
        // The close tells it all: no connection error line besides.
        QVERIFY(!f.lines().contains(u"error: Command channel connection error"_s));
    }

    void duplicatesAcrossConnections() {
        Fixture f;
        f.startAndJoin();
        // The id tag names the message. The same line is sent over both connections, and its
        // second arrival must be recognized although the connection is new.
        const QString line = u"@id=m1;room-id=5 "_s + bot + u"again"_s;
        f.server.sendFrame(line);
        QTRY_COMPARE(f.commands.finished.size(), 1);
        f.start(u"mychannel"_s);
        QTRY_COMPARE(f.server.connections, 2);
        // Three login lines for each of the two connections.
        QTRY_COMPARE(f.server.received.size(), 6);
        f.server.sendFrame(line);
        f.server.sendFrame(bot + u"next"_s);
        // "next" has no id and comes after the repeated line. Its arrival shows that the new
        // connection works, and a repeated "again" would stand before it.
        QTRY_COMPARE(f.commands.finished, (QStringList{u"again"_s, u"next"_s}));
    }
};

QTEST_GUILESS_MAIN(TestChatListener)
#include "tst_chat_listener.moc"
