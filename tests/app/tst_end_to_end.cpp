#include "app/dashboard.h"
#include "fake_chat_server.h"
#include "fake_host_services.h"
#include "fake_obs_server.h"
#include "zude_sandbox.h"

#include <QTest>

using namespace Qt::StringLiterals;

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
        QTRY_COMPARE(chat.received.value(2), u"JOIN #mychannel"_s);
        QTRY_COMPARE(service.pendingCommandPolls(), 1);

        service.queueCommand(u"#OndrakeLink_Cmd: StartStream"_s);
        QTRY_COMPARE(dashboard.log().entries().last().text, u"Stream started"_s);

        chat.sendFrame(u"@id=1;room-id=9 :ondrake!ondrake@ondrake.tmi.twitch.tv PRIVMSG "
                       "#mychannel :#OndrakeLink_Cmd: SceneSwitch: BRB"_s);
        QTRY_COMPARE(dashboard.log().entries().last().text, u"Scene changed to BRB"_s);

        QStringList sent;
        for (const QJsonObject& request : obs.requests())
            sent << request.value(u"requestType"_s).toString();
        QVERIFY(sent.contains(u"StartStream"_s));
        QVERIFY(sent.contains(u"SetCurrentProgramScene"_s));
        QVERIFY(service.requestsTo("/api/link/heartbeat").size() >= 2); // before and on entry
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_end_to_end.moc"
