/*
 * Runs one whole session of the dashboard against fake OBS, link service and chat servers, then
 * searches what it gave off for two marker strings, a password and a token. A message handler
 * gathers diagnostics in a file-level list, a signal connection gathers error texts, and the fakes
 * keep what they received. The session comes first and the searches last, so its steps decide how
 * much the searches cover: a rejected password, pairing, a command, a lost OBS and a disconnect.
 */
#include "app/dashboard.h"
#include "fake_chat_server.h"
#include "fake_host_services.h"
#include "fake_obs_server.h"
#include "zude_sandbox.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString obsPassword = u"obs-pw-S3cr3t-9271"_s;
const QString linkToken = u"link-tok-Pr1vate-5518"_s;

// Every diagnostic line of the run, debug included.
QStringList diagnostics;
// Qt takes a plain function as message handler, which is why the list it fills has file scope.
// Putting the category before the message lets the search cover both.
void record(QtMsgType, const QMessageLogContext& context, const QString& message) {
    diagnostics << QString::fromUtf8(context.category) + u": "_s + message;
}

// Looks for the markers as UTF-8 substrings, so longer text around them still counts: the wrong
// password used below is the right one plus a suffix and is caught too.
bool mentionsSecret(QByteArrayView text) {
    return text.toByteArray().contains(obsPassword.toUtf8()) ||
           text.toByteArray().contains(linkToken.toUtf8());
}

} // namespace

// The OBS password and the link token travel only where they must: the token in the bodies of
// the link's own service calls, the password nowhere but the stored session (OBS gets a proof of
// it, not the password). No diagnostic line, log line, error text or other request holds them.
class TestSecrets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QLoggingCategory::setFilterRules(u"*.debug=true"_s);
        qInstallMessageHandler(record);
    }

    void secretsStayWhereTheyBelong() {
        FakeHostServices host;
        FakeObsServer obs;
        ZudeSandbox service;
        FakeChatServer chat;
        QVERIFY(service.listen());
        obs.password = obsPassword;
        obs.handle(u"GetStreamStatus"_s, FakeObsReply::ok(QJsonObject{{u"outputActive"_s, false}}));
        obs.handle(u"StartStream"_s, FakeObsReply::ok());
        // Entering this code later is how the token reaches the program; the test hands it over
        // nowhere else.
        service.addSetupCode(u"192847"_s, {u"srv-1"_s, linkToken, u"MyChannel"_s, {}, u"twitch"_s});

        Dashboard dashboard(host, Endpoints{obs.url(), service.url(), service.url(), chat.url()});
        DashboardController& c = dashboard.controller();
        QStringList errors;
        // The box holds one text at a time, so each change is copied; otherwise the rejected
        // password's error could be gone by the time of the search.
        QObject::connect(c.errors(), &ErrorBox::changed, &c, [&] { errors << c.errors()->text(); });
        dashboard.start();
        QTRY_COMPARE(c.session()->stage(), LinkSession::Stage::Obs);

        // A wrong password first, then the right one.
        c.session()->setObsPassword(obsPassword + u"-wrong"_s);
        c.submitObsConnect();
        QTRY_VERIFY(!c.errors()->text().isEmpty());
        c.session()->setObsPassword(obsPassword);
        c.submitObsConnect();
        QTRY_COMPARE(c.session()->stage(), LinkSession::Stage::Pairing);

        c.session()->setSetupCode(u"192847"_s);
        c.submitSetupCode();
        QTRY_COMPARE(c.session()->stage(), LinkSession::Stage::Connected);
        QTRY_COMPARE(service.pendingCommandPolls(), 1);
        service.queueCommand(u"#OndrakeLink_Cmd: StartStream"_s);
        QTRY_COMPARE(dashboard.log().entries().last().text, u"Stream started"_s);
        // OBS goes away while live: the crash alert carries the token too.
        obs.sendEvent(u"StreamStateChanged"_s,
                      QJsonObject{{u"outputActive"_s, true},
                                  {u"outputState"_s, u"OBS_WEBSOCKET_OUTPUT_STARTED"_s}});
        // Nothing the test can wait for marks the arrival of this event, so a fixed pause gives
        // the dashboard time to take it in before the connection drops.
        QTest::qWait(100);
        obs.dropClients();
        QTRY_VERIFY(!service.requestsTo("/api/link/crash-alert").isEmpty());
        c.disconnectAll();
        QTRY_VERIFY(c.session()->stage() != LinkSession::Stage::Connected);
        QTRY_VERIFY(!service.requestsTo("/api/link/disconnect").isEmpty());

        // It was stored: the one place the password belongs.
        QVERIFY(host.storedSession);
        QCOMPARE(host.storedSession->obsPassword, std::optional(obsPassword));

        for (const QString& line : std::as_const(diagnostics))
            QVERIFY2(!mentionsSecret(line.toUtf8()), qPrintable(line));
        for (const ActivityLog::Entry& entry : dashboard.log().entries())
            QVERIFY2(!mentionsSecret(entry.text.toUtf8()), qPrintable(entry.text));
        for (const QString& text : std::as_const(errors))
            QVERIFY2(!mentionsSecret(text.toUtf8()), qPrintable(text));
        for (const QString& line : std::as_const(chat.received))
            QVERIFY2(!mentionsSecret(line.toUtf8()), qPrintable(line));
        // Serialising the whole message covers nested keys and values. The markers hold just
        // letters, digits and hyphens, which JSON leaves unescaped.
        for (const QJsonObject& message : std::as_const(obs.received)) {
            const QByteArray text = QJsonDocument(message).toJson();
            QVERIFY2(!mentionsSecret(text), text.constData());
        }

        const QList<QByteArray> linkCalls{"/api/link/heartbeat", "/api/link/commands",
                                          "/api/link/relay-source", "/api/link/crash-alert",
                                          "/api/link/disconnect"};
        // Counts link calls, not distinct paths, so two command polls add two. The minimum at the
        // end keeps the loop from passing merely because no link call was made.
        int carried = 0;
        for (const SandboxRequest& request : std::as_const(service.requests)) {
            QVERIFY2(!mentionsSecret(request.target), request.target.constData());
            for (const auto& [name, value] : request.headers)
                QVERIFY2(!mentionsSecret(value), name.constData());
            if (linkCalls.contains(request.path())) {
                QVERIFY(request.body.contains(linkToken.toUtf8()));
                ++carried;
            } else {
                QVERIFY2(!mentionsSecret(request.body), request.target.constData());
            }
            // Needed for the link calls, whose branch above looks for the token alone.
            QVERIFY(!request.body.contains(obsPassword.toUtf8()));
        }
        QVERIFY(carried >= 4);
    }
};

QTEST_GUILESS_MAIN(TestSecrets)
#include "tst_secrets.moc"
