#include "app/dashboard.h"
#include "fake_chat_server.h"
#include "fake_host_services.h"
#include "fake_obs_server.h"
#include "wire_tap.h"
#include "zude_sandbox.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Kind = ActivityLog::Kind;
using Lines = QList<ActivityLog::Entry>;

// A line the screens showed, and how many stream command requests were on the wire by then.
struct Seen {
    ActivityLog::Entry line;
    int requestsOnWire = 0;
};

// Only these count, so that other traffic, such as a stream status query, does not blur the tally.
const QStringList commandRequests = {u"SetCurrentProgramScene"_s, u"StartStream"_s,
                                     u"StopStream"_s};

// In the obs-websocket protocol op 6 is a request, with its type inside "d". The tally covers
// everything the tap has recorded from the client, so it grows over a test and is never reset.
int requestsOn(const WireTap& wire) {
    int count = 0;
    for (const QJsonObject& message : wire.clientMessages()) {
        const QJsonObject d = message.value(u"d"_s).toObject();
        if (message.value(u"op"_s).toInt() == 6 &&
            commandRequests.contains(d.value(u"requestType"_s).toString()))
            ++count;
    }
    return count;
}

} // namespace

// The whole dashboard against local peers: OBS, the Zude service and the chat endpoint.
class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void linkBySetupCodeThenCommandsArriveOnBothRoads() {
        FakeHostServices host;
        FakeObsServer obs;
        ZudeSandbox service;
        FakeChatServer chat;
        QVERIFY(service.listen());
        obs.password = u"obs-pw"_s;
        obs.handle(u"StartStream"_s, FakeObsReply::ok());
        obs.handle(u"SetCurrentProgramScene"_s, FakeObsReply::ok());
        obs.handle(u"GetStreamStatus"_s, FakeObsReply::ok(QJsonObject{{u"outputActive"_s, false}}));
        service.addSetupCode(u"192847"_s, {u"srv"_s, u"tok"_s, u"MyChannel"_s, {}, u"twitch"_s});

        // The sandbox serves two of the endpoints, hence its address appears twice.
        Dashboard dashboard(host, Endpoints{obs.url(), service.url(), service.url(), chat.url()});
        DashboardController& c = dashboard.controller();
        dashboard.start();
        QTRY_COMPARE(c.session()->stage(), LinkSession::Stage::Obs);
        QCOMPARE(c.appVersion(), u"0.5.0"_s);

        c.session()->setObsPassword(u"obs-pw"_s);
        c.submitObsConnect();
        QTRY_COMPARE(c.session()->stage(), LinkSession::Stage::Pairing);
        QVERIFY(c.obs()->obsConnected());

        c.session()->setSetupCode(u"192847"_s);
        c.submitSetupCode();
        QTRY_COMPARE(c.session()->stage(), LinkSession::Stage::Connected);
        QTRY_COMPARE(host.storedSession->linkToken, std::optional(u"tok"_s));
        // The join is the third message the chat server receives, with the channel in lower case.
        // value(2) gives an empty string until then, where an index would be out of range.
        QTRY_COMPARE(chat.received.value(2), u"JOIN #mychannel"_s);
        // Both roads must be open before the first command is sent.
        QTRY_COMPARE(service.pendingCommandPolls(), 1);

        service.queueCommand(u"#OndrakeLink_Cmd: StartStream"_s);
        QTRY_COMPARE(dashboard.log().entries().last().text, u"Stream started"_s);

        // The poll's result was awaited first, so the last log line can only turn into this one
        // through the chat message.
        chat.sendFrame(u"@id=1;room-id=9 :ondrake!ondrake@ondrake.tmi.twitch.tv PRIVMSG "
                       "#mychannel :#OndrakeLink_Cmd: SceneSwitch: BRB"_s);
        QTRY_COMPARE(dashboard.log().entries().last().text, u"Scene changed to BRB"_s);

        // Checked by presence alone, since the dashboard sends requests of its own as well.
        QStringList sent;
        for (const QJsonObject& request : obs.requests())
            sent << request.value(u"requestType"_s).toString();
        QVERIFY(sent.contains(u"StartStream"_s));
        QVERIFY(sent.contains(u"SetCurrentProgramScene"_s));
        QVERIFY(service.requestsTo("/api/link/heartbeat").size() >= 2); // before and on entry
    }

    // A command's line is written before its request is sent; the screens see the line only after
    // the request is on the wire, and see every line, in order, as the log has it.
    void requestsLeaveBeforeTheScreensShowTheirLines_data() {
        QTest::addColumn<QStringList>("polled"); // one poll answer
        QTest::addColumn<QString>("chat");
        QTest::addColumn<Lines>("lines");
        // For each line: the command requests that must be on the wire when the screens show it.
        QTest::addColumn<QList<int>>("requestsBefore");

        const QString prefix = u"#OndrakeLink_Cmd: "_s;
        // The "requested" line already needs one request on the wire, although the log has it
        // before that request is sent. This gap is what the test is about.
        QTest::newRow("scene switch polled")
            << QStringList{prefix + u"SceneSwitch: BRB"_s} << QString()
            << Lines{{u"Scene switch requested: BRB"_s, Kind::Incoming},
                     {u"Scene changed to BRB"_s, Kind::Success}}
            << QList<int>{1, 1};
        QTest::newRow("stream start polled") << QStringList{prefix + u"StartStream"_s} << QString()
                                             << Lines{{u"Start stream requested"_s, Kind::Incoming},
                                                      {u"Stream started"_s, Kind::Success}}
                                             << QList<int>{1, 1};
        // Each command adds one request, so its two lines share a number: 1 for BRB, 2 for the
        // stop, 3 for Main. OBS refuses the stop, which still counts as sent and must not keep the
        // third command from running.
        QTest::newRow("a batch from one poll answer")
            << QStringList{prefix + u"SceneSwitch: BRB"_s, prefix + u"StopStream"_s,
                           prefix + u"SceneSwitch: Main"_s}
            << QString() << Lines{{u"Scene switch requested: BRB"_s, Kind::Incoming},
                                  {u"Scene changed to BRB"_s, Kind::Success},
                                  {u"Stop stream requested"_s, Kind::Incoming},
                                  {u"OBS Error stopping stream"_s, Kind::Error},
                                  {u"Scene switch requested: Main"_s, Kind::Incoming},
                                  {u"Scene changed to Main"_s, Kind::Success}}
            << QList<int>{1, 1, 2, 2, 3, 3};
        QTest::newRow("scene switch in chat")
            << QStringList() << prefix + u"SceneSwitch: Main"_s
            << Lines{{u"Scene switch requested: Main"_s, Kind::Incoming},
                     {u"Scene changed to Main"_s, Kind::Success}}
            << QList<int>{1, 1};
    }

    void requestsLeaveBeforeTheScreensShowTheirLines() {
        QFETCH(QStringList, polled);
        QFETCH(QString, chat);
        QFETCH(Lines, lines);
        QFETCH(QList<int>, requestsBefore);

        FakeHostServices host;
        FakeObsServer obs;
        ZudeSandbox service;
        FakeChatServer chatServer;
        QVERIFY(service.listen());
        // The dashboard gets the tap's address instead of the OBS server's, so its requests are
        // recorded on the way.
        WireTap wire(u"127.0.0.1"_s, quint16(QUrl(obs.url()).port()));
        obs.handle(u"StartStream"_s, FakeObsReply::ok());
        // The refusal produces the error line expected in the batch row.
        obs.handle(u"StopStream"_s, FakeObsReply::refuse(501, u"Not streaming"_s));
        obs.handle(u"SetCurrentProgramScene"_s, FakeObsReply::ok());
        obs.handle(u"GetStreamStatus"_s, FakeObsReply::ok(QJsonObject{{u"outputActive"_s, false}}));
        service.addValidLink(u"srv"_s, u"tok"_s);
        // Server and token match the valid link above, so the dashboard gets to Connected without
        // a setup code.
        host.storedSession = Session{{}, {}, u"MyChannel"_s, u"srv"_s, u"tok"_s, u"twitch"_s};

        Dashboard dashboard(host,
                            Endpoints{wire.url(), service.url(), service.url(), chatServer.url()});
        dashboard.start();
        QTRY_COMPARE(dashboard.session().stage(), LinkSession::Stage::Connected);
        QTRY_VERIFY(dashboard.obsStatus().obsConnected());
        QTRY_COMPARE(chatServer.received.value(2), u"JOIN #mychannel"_s);
        QTRY_COMPARE(service.pendingCommandPolls(), 1);
        // Startup lines must be gone from the screens too before the recording starts, or they
        // would be taken for lines of the command. The screens follow the log with a delay, hence
        // the wait.
        dashboard.log().clear();
        QTRY_COMPARE(dashboard.controller().screenLog()->count(), 0);
        QCOMPARE(requestsOn(wire), 0);

        // What the screens see, the moment they see it.
        ScreenLog& screens = *dashboard.controller().screenLog();
        QList<Seen> seen;
        connect(&screens, &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex&, int first, int last) {
                    // Counted once for the whole range, as rows inserted together are shown at the
                    // same moment.
                    const int onWire = requestsOn(wire);
                    for (int row = first; row <= last; ++row)
                        seen << Seen{screens.entries().at(row), onWire};
                });
        // A reset shows the whole list anew, so all its lines are recorded; lines shown before it
        // would appear twice and upset the comparison below.
        connect(&screens, &QAbstractItemModel::modelReset, this, [&] {
            const int onWire = requestsOn(wire);
            for (const ActivityLog::Entry& line : screens.entries())
                seen << Seen{line, onWire};
        });

        // Queued without waiting in between, so that a batch can go out in one poll answer.
        for (const QString& command : polled)
            service.queueCommand(command);
        if (!chat.isEmpty())
            chatServer.sendFrame(u"@id=1;room-id=9 :ondrake!ondrake@ondrake.tmi.twitch.tv "
                                 u"PRIVMSG #mychannel :"_s +
                                 chat);
        // Waits for the screens and not for the log, which has the lines earlier.
        QTRY_COMPARE(seen.size(), lines.size());
        QCOMPARE(dashboard.log().entries(), lines);
        QCOMPARE(screens.entries(), lines);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QCOMPARE(seen[i].line, lines[i]);
            // More requests than needed are fine, as a batch may be further along when a line is
            // shown. The first line passes with 1, 2 or 3 requests on the wire and fails with 0.
            QVERIFY2(seen[i].requestsOnWire >= requestsBefore[i],
                     qPrintable(u"\"%1\" was shown with %2 of %3 requests on the wire"_s.arg(
                         lines[i].text, QString::number(seen[i].requestsOnWire),
                         QString::number(requestsBefore[i]))));
        }
    }
};

// Needs no display, as it creates only a core application. The moc output is included below
// because the test class is declared in a source file.
QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_end_to_end.moc"
