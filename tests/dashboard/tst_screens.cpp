/*
 * Loads the real Main.qml on the program's own dashboard, with fake host, OBS, chat and web
 * services, and checks what the user would see. Screens owns this setup: a test moves the link to
 * a stage, or starts it live, changes the status objects, and then reads texts, visibility and
 * enabled states of QML items found by object name. Changes made directly on the state show at
 * once and are compared directly; whatever travels through a socket, a timer or a posted event is
 * polled with the QTRY macros. Answers of the fake services have to be set before the link goes
 * live, because the first checks run as OBS connects. Tests that need focus, wheel or keys also
 * show the window.
 */
#include "awaited.h"
#include "dashboard_fixture.h"
#include "fake_host_services.h"
#include "host/hide_shortcut.h"

#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>

// Pulls in the statically linked QML module. Nothing else refers to its plugin, so without this
// the linker could leave it out and Main.qml would not find its types.
Q_IMPORT_QML_PLUGIN(Ondrake_DashboardPlugin)

using namespace Qt::StringLiterals;

namespace {

using RelayState = RelayKeeper::State;
using Verdict = RelayKeeper::Verdict;

// The first two addresses differ in the host alone, as when a relay moves; the third has another
// host and another stream, as for a foreign relay.
const QString relayUrl = u"srt://192.0.2.20:9000?streamid=play/abc"_s;
const QString oldUrl = u"srt://192.0.2.10:9000?streamid=play/abc"_s;
const QString otherRelayUrl = u"srt://198.51.100.1:9000?streamid=play/other"_s;

QJsonObject relayAnswer(const QString& url) {
    return {{u"relay"_s, QJsonObject{{u"readUrl"_s, url}}}};
}

// The settings of a media source that Zude keeps, set to `applied` when it last wrote it.
QJsonObject kept(const QString& input, const QString& applied) {
    // Equal values mean that the source still holds what was last written to it. Different ones
    // mean that its address was changed afterwards by something else.
    return {{u"input"_s, input}, {u"ondrake_managed"_s, true}, {u"ondrake_applied_url"_s, applied}};
}

// What the service answers about the relay, and what OBS holds, before the card's first check.
struct RelaySetup {
    // The default values describe an account with a relay and an OBS without a source for it, so a
    // row names only what differs from that.
    QJsonObject answer = relayAnswer(relayUrl);
    // Replaces the answer: another status, or the same answer held for a while.
    std::optional<SandboxAnswer> override = std::nullopt;
    // The settings of OBS's one media source, "Relay feed"; none when empty.
    QJsonObject source = {};
    QString mediaState = u"OBS_MEDIA_STATE_NONE"_s;
    QStringList scenes = {u"Starting"_s, u"Live"_s};
    QString programScene = u"Live"_s;
    // Once the card is ready, its action button is clicked while OBS holds this request.
    QString held = {};
};

// The "Relay in OBS" card as the streamer sees it; a button or the picker that is not shown is
// empty.
struct CardLook {
    QString text;
    bool live = false;
    QString action = {};
    bool actionEnabled = false;
    QString picker = {}; // "label: scene, scene [selected]"
    QString seePlans = {};
    QString tryAgain = {};

    // Compares the whole card at once, so a row also fails when a button appears that it did not
    // name.
    bool operator==(const CardLook&) const = default;
};

// QCOMPARE finds this overload by the argument's type and prints both looks on a failure. It frees
// the result with delete[], so the text has to come from qstrdup().
char* toString(const CardLook& look) {
    const auto yes = [](bool on) { return on ? u"yes"_s : u"no"_s; };
    const QString text = u"text \"%1\", dot lit: %2, action \"%3\" (enabled: %4), "
                         u"picker \"%5\", see plans \"%6\", try again \"%7\""_s.arg(
                             look.text, yes(look.live), look.action, yes(look.actionEnabled),
                             look.picker, look.seePlans, look.tryAgain);
    return qstrdup(text.toUtf8().constData());
}

} // namespace

// The macro specialises a Qt template and must stand at global scope, so the unnamed namespace is
// closed here and opened again below.
Q_DECLARE_METATYPE(RelaySetup)
Q_DECLARE_METATYPE(CardLook)

namespace {

// The dashboard's screens on the program's own dashboard, read through the QML object tree. The
// test reaches a stage through the link's transitions and sets the rest of the state directly.
struct Screens {
    // The order of the members matters: the fixture takes the host, the references point into the
    // fixture, and the view runs on the engine. They are destroyed in reverse, so the view goes
    // before its engine.
    FakeHostServices host;
    DashboardFixture fixture{host};
    Dashboard& dashboard = fixture.dashboard();
    DashboardController& controller = dashboard.controller();
    RelayKeeper& relay = dashboard.relay();
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;

    // A test that depends on time passes its own clock; the others run on the system's.
    explicit Screens(Clock clock = systemNow) : fixture(host, std::move(clock)) {
        engine.addImportPath(u"qrc:/qt/qml"_s);
        view = std::make_unique<QQuickView>(&engine, nullptr);
        // Must come before setSource(), which creates the root object and gives it these
        // properties as it does so.
        view->setInitialProperties({{u"controller"_s, QVariant::fromValue(&controller)}});
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(460, 720);
        view->setSource(QUrl(u"qrc:/qt/qml/Ondrake/Dashboard/Main.qml"_s));
    }
    bool reach(LinkSession::Stage stage) {
        return fixture.advanceTo(stage, u"MyChannel"_s, u"twitch"_s);
    }
    // "connected" the way the program restores into it while OBS runs.
    bool startLive() { return fixture.startConnected(u"MyChannel"_s, u"twitch"_s); }
    // Looks in the current stage's screen first: a replaced screen may linger until deleted.
    QObject* find(const char* name) const {
        // Names inside the stage are looked up in the loader's current item; the rest, such as the
        // title and the update banner, are found by the search from the root.
        const QString wanted = QString::fromLatin1(name);
        QObject* root = view->rootObject();
        if (QObject* loader = root->findChild<QObject*>(u"stageScreen"_s)) {
            if (auto* screen = loader->property("item").value<QObject*>()) {
                // findChild() looks at descendants only, so the screen itself has to be compared
                // separately.
                if (screen->objectName() == wanted)
                    return screen;
                if (QObject* found = screen->findChild<QObject*>(wanted))
                    return found;
            }
        }
        return root->findChild<QObject*>(wanted);
    }
    // A missing item gives a marker with its name, so a comparison fails with a readable message
    // and does not dereference null.
    QString text(const char* name) const {
        QObject* object = find(name);
        return object ? object->property("text").toString() : u"<missing %1>"_s.arg(name);
    }
    // An item's visible property is false when one of its parents is hidden, so this also covers
    // the boxes around it. It does not need the window to be shown.
    bool shown(const char* name) const {
        QObject* object = find(name);
        return object && object->property("visible").toBool();
    }
    // The item has to exist; callers that are not sure check with shown() first.
    bool enabled(const char* name) const { return find(name)->property("enabled").toBool(); }
    // A button's text, or nothing when it is not shown.
    QString shownText(const char* name) const { return shown(name) ? text(name) : QString(); }
    // Reads the card from the items, not from RelayKeeper, so the comparison covers the bindings
    // too.
    CardLook relayCard() const {
        CardLook look{text("relayText"), find("relayDot")->property("lit").toBool()};
        look.action = shownText("relayActionButton");
        // Asked only when the button is shown, so a hidden button counts as not enabled whatever
        // its own property says.
        look.actionEnabled = !look.action.isEmpty() && enabled("relayActionButton");
        if (shown("relaySceneGroup")) {
            QObject* picker = find("relayScene");
            QStringList scenes;
            // Reads the names from the box itself by index. With the scenes Starting and Live, and
            // Live selected, the result is "Scene: Starting, Live [Live]".
            for (int i = 0; i < picker->property("count").toInt(); ++i) {
                QString scene;
                QMetaObject::invokeMethod(picker, "textAt", Q_RETURN_ARG(QString, scene),
                                          Q_ARG(int, i));
                scenes << scene;
            }
            look.picker = u"%1: %2 [%3]"_s.arg(
                find("relaySceneGroup")->property("label").toString(), scenes.join(u", "_s),
                picker->property("currentText").toString());
        }
        look.seePlans = shownText("seePlansButton");
        look.tryAgain = shownText("relayTryAgainButton");
        return look;
    }
    // What the log view shows: its placeholder, or the lines that have a delegate (those in view).
    QStringList logLines() const {
        // The placeholder stands in for the whole list, so its text is returned as the only line.
        if (shown("logPlaceholder"))
            return {text("logPlaceholder")};
        QObject* view = find("logLines");
        QStringList lines;
        for (int i = 0; i < view->property("count").toInt(); ++i) {
            QQuickItem* line = nullptr;
            QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, line),
                                      Q_ARG(int, i));
            // The view creates delegates just for the rows around the visible part and gives null
            // for the rest, which are skipped.
            if (line && line->isVisible())
                lines << line->property("text").toString();
        }
        return lines;
    }
};

} // namespace

// Most tests build a Screens of their own, so stage, errors and fake services start afresh; the
// style alone is set once for the whole run.
class TestScreens : public QObject {
    Q_OBJECT

private slots:
    // The style has to be chosen before the first QML with controls is loaded. Basic does not
    // depend on the desktop the tests run on.
    void initTestCase() { QQuickStyle::setStyle(u"Basic"_s); }

    void loads() {
        Screens s;
        // The message of the first QML error is printed, since a broken binding or import would
        // otherwise show up only as missing items.
        QVERIFY2(s.view->status() == QQuickView::Ready,
                 qPrintable(s.view->errors().value(0).toString()));
        QCOMPARE(s.text("appTitle"), u"Ondrake Zude"_s);
        // No version is set yet, and the label must stay hidden rather than show a bare "v".
        QVERIFY(!s.shown("versionLabel"));
        s.controller.setAppVersion(u"0.5.0"_s);
        QVERIFY(s.shown("versionLabel"));
        QCOMPARE(s.text("versionLabel"), u"v0.5.0"_s);
        QVERIFY(s.shown("loadingScreen"));
        QCOMPARE(s.text("panelTitle"), u"Restoring session..."_s);
    }

    void wizardDots_data() {
        QTest::addColumn<LinkSession::Stage>("stage");
        QTest::addColumn<QList<bool>>("active");
        // The dots add up: a stage lights its own dot and those of the stages before it, and
        // loading lights none.
        QTest::newRow("loading") << LinkSession::Stage::Loading << QList<bool>{false, false, false};
        QTest::newRow("obs") << LinkSession::Stage::Obs << QList<bool>{true, false, false};
        QTest::newRow("pairing") << LinkSession::Stage::Pairing << QList<bool>{true, true, false};
        QTest::newRow("connected")
            << LinkSession::Stage::Connected << QList<bool>{true, true, true};
    }

    void wizardDots() {
        QFETCH(LinkSession::Stage, stage);
        QFETCH(QList<bool>, active);
        Screens s;
        QVERIFY(s.reach(stage));
        const QList<bool> actual{s.find("wizardDot1")->property("active").toBool(),
                                 s.find("wizardDot2")->property("active").toBool(),
                                 s.find("wizardDot3")->property("active").toBool()};
        QCOMPARE(actual, active);
    }

    void chatSettingsButton_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("offered");
        QTest::newRow("none") << QString() << false;
        QTest::newRow("exact") << u"Save your chat settings first"_s << true;
        // The sentence is searched for inside the error, so text around it does not matter, but
        // its letter case does.
        QTest::newRow("inside a longer text") << u"Oops: Save your chat settings first!"_s << true;
        QTest::newRow("other case") << u"save your chat settings first"_s << false;
    }

    void chatSettingsButton() {
        QFETCH(QString, error);
        QFETCH(bool, offered);
        Screens s;
        // One dashboard goes through the stages in order. The error is set again in each, so the
        // check does not rely on it surviving a change of stage.
        for (const LinkSession::Stage stage :
             {LinkSession::Stage::Loading, LinkSession::Stage::Obs, LinkSession::Stage::Pairing,
              LinkSession::Stage::Connected}) {
            QVERIFY(s.reach(stage));
            s.dashboard.errors().show(error);
            // The box follows any error at all, the settings button only the one about chat
            // settings.
            QCOMPARE(s.shown("errorBox"), !error.isEmpty());
            QCOMPARE(s.shown("openChatSettingsButton"), offered);
        }
    }

    void obsScreen() {
        Screens s;
        QVERIFY(s.reach(LinkSession::Stage::Obs));
        QCOMPARE(s.text("panelTitle"), u"Connect OBS Studio"_s);
        QCOMPARE(s.text("guideToggle"), u"Show setup steps"_s);
        QVERIFY(!s.shown("obsGuide"));
        // Set through the controller, which holds the flag; the toggle's text and the guide both
        // follow it.
        s.controller.setShowObsGuide(true);
        QCOMPARE(s.text("guideToggle"), u"Hide setup steps"_s);
        QVERIFY(s.shown("obsGuide"));
        QCOMPARE(s.find("obsPasswordField")->property("placeholderText").toString(),
                 u"Leave blank if none"_s);
        QCOMPARE(s.text("connectObsButton"), u"Connect OBS"_s);
    }

    void pairingScreen() {
        Screens s;
        QVERIFY(s.reach(LinkSession::Stage::Pairing));
        QCOMPARE(s.text("panelTitle"), u"Connect your account"_s);
        QVERIFY(s.shown("signInButton") && !s.shown("signInNotice"));
        QCOMPARE(s.text("setupCodeToggle"), u"Use a setup code instead"_s);
        QVERIFY(!s.shown("setupCodeForm"));
        s.controller.setShowSetupCodeForm(true);
        QCOMPARE(s.text("setupCodeToggle"), u"Hide setup code option"_s);
        QVERIFY(s.shown("setupCodeForm"));
        QCOMPARE(s.find("setupCodeField")->property("placeholderText").toString(),
                 u"e.g. 192847"_s);
        // An empty code is not sent; the field says what it needs until a code is typed.
        QVERIFY(!s.shown("setupCodeHint"));
        // Emits the button's clicked signal directly, so no exposed window or mouse position is
        // needed.
        QMetaObject::invokeMethod(s.find("finishSetupButton"), "clicked");
        QVERIFY(s.shown("setupCodeHint"));
        QCOMPARE(s.text("setupCodeHint"), u"Enter the setup code from your Zude dashboard."_s);
        s.dashboard.session().setSetupCode(u"1"_s);
        QVERIFY(!s.shown("setupCodeHint"));
        s.dashboard.session().setSetupCode(QString());

        QVERIFY(!s.shown("noticeBox"));
        // A link that expires sends the screen back here with a notice.
        awaited(s.dashboard.session().drop(LinkSession::DropReason::Expired));
        QVERIFY(s.shown("noticeBox"));

        SignInStatus& signIn = s.dashboard.signInStatus();
        signIn.setSigningIn(true);
        // The form disappears although its flag is still set from above: a running sign-in
        // overrides it.
        QVERIFY(!s.shown("signInButton") && !s.shown("setupCodeToggle") &&
                !s.shown("setupCodeForm"));
        QVERIFY(s.shown("cancelSignInButton"));
        QCOMPARE(s.text("signInNotice"), u"Waiting for approval in your browser."_s);
        // The notice is rich text, so a "<" in the code has to arrive escaped, or it would be
        // taken for the start of a tag.
        signIn.setUserCode(u"AB<CD"_s);
        QCOMPARE(
            s.text("signInNotice"),
            u"Waiting for approval in your browser — confirm the code <b>AB&lt;CD</b> matches."_s);
        // The button does not end the sign-in by itself: it marks the status as cancelled, which
        // the test reads back.
        QMetaObject::invokeMethod(s.find("cancelSignInButton"), "clicked");
        QVERIFY(signIn.cancelled());
    }

    void connectedScreen() {
        Screens s;
        QVERIFY(s.reach(LinkSession::Stage::Connected));
        ObsStatus& obs = s.dashboard.obsStatus();
        QCOMPARE(s.text("panelTitle"), u"Waiting for OBS"_s);
        QCOMPARE(s.find("obsStatusCard")->property("line").toString(), u"Not connected"_s);
        QCOMPARE(s.find("chatStatusCard")->property("line").toString(), u"Twitch · #MyChannel"_s);
        QCOMPARE(s.text("obsWaitText"), u"Open OBS to connect."_s);
        obs.setRetryCountdown(30);
        QCOMPARE(s.text("obsWaitText"), u"Retrying automatically in 30s"_s);
        QCOMPARE(s.text("retryButton"), u"Retry now"_s);
        // The countdown is still at 30 here, but a running attempt takes precedence over it in
        // both the text and the button.
        obs.setLookingForObs(true);
        QCOMPARE(s.text("obsWaitText"), u"Looking for OBS…"_s);
        QCOMPARE(s.text("retryButton"), u"Connecting…"_s);
        QVERIFY(!s.enabled("retryButton"));

        // The wait box goes away as soon as OBS is connected, with the attempt and the countdown
        // still set.
        obs.setObsConnected(true);
        QCOMPARE(s.text("panelTitle"), u"Ready for your stream"_s);
        QCOMPARE(s.find("obsStatusCard")->property("line").toString(), u"Authenticated"_s);
        QVERIFY(!s.shown("obsWaitBox"));

        // A link without a channel name: the chat card falls back to "#connected", while the
        // profile title keeps the bare "#".
        s.dashboard.session().resume(DashboardFixture::storedLink(QString(), u"kick"_s));
        QCOMPARE(s.find("chatStatusCard")->property("line").toString(), u"Kick · #connected"_s);
        QCOMPARE(s.text("profileTitle"), u"Controlling # on Kick"_s);
        QCOMPARE(s.text("profileLine"),
                 u"Streaming from another Kick profile? Switch chat/profile and enter that "
                 "profile's setup code."_s);

        QCOMPARE(s.text("checkForUpdatesButton"), u"Check for updates"_s);
        UpdateStatus& updates = s.dashboard.updates();
        updates.setChecking(true);
        QCOMPARE(s.text("checkForUpdatesButton"), u"Checking for updates..."_s);
        QVERIFY(!s.enabled("checkForUpdatesButton"));
        updates.setChecking(false);
        // An update without a known progress blocks the check as well, although checking is false
        // again.
        updates.setUpdating(true, std::nullopt);
        QVERIFY(!s.enabled("checkForUpdatesButton"));
    }

    void chatDot() {
        Screens s;
        QVERIFY(s.reach(LinkSession::Stage::Connected));
        // Looks the card up at each call, so it reads the current one even if the screen was
        // replaced in between.
        const auto lit = [&s] { return s.find("chatStatusCard")->property("lit").toBool(); };
        QVERIFY(lit()); // the listener has joined the chat
        // A new connection is unlit until it has joined.
        s.dashboard.session().startChatListener();
        // Compared at once, before the event loop can bring the join; the dot must go out in the
        // call itself.
        QVERIFY(!lit());
        QTRY_VERIFY(lit());
        // The chat endpoint closes it: the log says disconnected, and so does the dot.
        s.fixture.chatServer().closeClients();
        QTRY_VERIFY(!lit());
        // The channel stays in the card after the disconnect, so the dot is the only sign of it
        // here.
        QCOMPARE(s.find("chatStatusCard")->property("line").toString(), u"Twitch · #MyChannel"_s);
        // Kick has no chat listener: always lit.
        s.dashboard.session().resume(DashboardFixture::storedLink(u"MyChannel"_s, u"kick"_s));
        QVERIFY(lit());
    }

    void liveLine() {
        // The clock reads this variable by reference and stands still unless the test moves it, so
        // the live time below can be compared exactly.
        qint64 now = 1'800'000'000'000;
        Screens s([&now] { return now; });
        FakeObsServer& obs = s.fixture.obsServer();
        // Both answers are set before the connection is made, since scene and stream status are
        // asked for when OBS identifies itself.
        obs.handle(u"GetCurrentProgramScene"_s,
                   FakeObsReply::ok(QJsonObject{{u"currentProgramSceneName"_s, u"Main"_s}}));
        obs.handle(u"GetStreamStatus"_s,
                   FakeObsReply::ok(QJsonObject{{u"outputActive"_s, false},
                                                {u"outputTimecode"_s, u"00:00:00.000"_s}}));
        QVERIFY(s.startLive());
        QTRY_COMPARE(s.shownText("liveLine"), u"Scene: Main · Offline"_s);

        // From here the scene follows OBS's events, although a request would still be answered
        // with Main.
        obs.sendEvent(u"CurrentProgramSceneChanged"_s, QJsonObject{{u"sceneName"_s, u"BRB"_s}});
        QTRY_COMPARE(s.shownText("liveLine"), u"Scene: BRB · Offline"_s);
        obs.sendEvent(u"StreamStateChanged"_s, QJsonObject{{u"outputActive"_s, true}});
        // The event carries no time code, so counting starts at zero when it arrives.
        QTRY_COMPARE(s.shownText("liveLine"), u"Scene: BRB · Live 0:00:00"_s);

        // Gone with the connection.
        obs.dropClients();
        QTRY_VERIFY(!s.shown("liveLine"));
        QCOMPARE(s.controller.liveLine(), QString());

        // At the next identification the stream's own time code counts.
        obs.handle(u"GetStreamStatus"_s,
                   FakeObsReply::ok(QJsonObject{{u"outputActive"_s, true},
                                                {u"outputTimecode"_s, u"01:02:03.456"_s}}));
        // The new connection asks again: the scene is Main as the fake still answers, and
        // 01:02:03.456 is shown as 1:02:03 with the fraction cut off.
        QVERIFY(s.fixture.connectObs());
        QTRY_COMPARE(s.shownText("liveLine"), u"Scene: Main · Live 1:02:03"_s);
        // The timer moves once a second while the window is shown, and not while it is hidden.
        s.controller.setWindowVisible(true);
        // One second on the test's clock takes 1:02:03.456 to 1:02:04.456. The text changes when
        // the real timer next ticks, hence the polling.
        now += 1000;
        QTRY_COMPARE(s.shownText("liveLine"), u"Scene: Main · Live 1:02:04"_s);
        s.controller.setWindowVisible(false);
        now += 60 * 1000;
        // Longer than one tick, so a timer still running would have moved the line by the 60
        // seconds just added.
        QTest::qWait(1500);
        QCOMPARE(s.shownText("liveLine"), u"Scene: Main · Live 1:02:04"_s);
        s.controller.setWindowVisible(true);
        // Compared without polling: showing the window has to refresh the line at once, to 1:02:04
        // plus the minute spent hidden.
        QCOMPARE(s.shownText("liveLine"), u"Scene: Main · Live 1:03:04"_s);
    }

    // A row gives the setup, the state and verdict to wait for, and the whole look of the card.
    // The verdict has a meaning only in state Ready; other rows carry Missing as a filler.
    void relayCard_data() {
        QTest::addColumn<RelaySetup>("setup");
        QTest::addColumn<RelayState>("state");
        QTest::addColumn<Verdict>("verdict"); // when ready
        QTest::addColumn<CardLook>("look");

        const QJsonObject noRelay{{u"relay"_s, QJsonValue::Null}};
        const QString picker = u"Scene: Starting, Live [Live]"_s;
        const QString movedText = u"“Relay feed” needs your relay's current address, and it's "
                                  u"showing video right now. Updating it briefly cuts the picture "
                                  u"from this source."_s;
        const QString adoptText =
            u"Your relay is already in OBS as “Relay feed”. Let Zude keep its address up to "
            u"date? Your own settings stay as they are."_s;
        const RelaySetup missing{};
        // The source reads this relay's stream at its former host, with a parameter the user added
        // and without Zude's mark. It may be taken over, but not without asking.
        const RelaySetup adoptable{.source = {{u"input"_s, oldUrl + u"&mode=caller"_s}}};
        // The source is Zude's own and unchanged since, but shows video at the old address, so the
        // update waits for a click.
        const RelaySetup moved{.source = kept(oldUrl, oldUrl),
                               .mediaState = u"OBS_MEDIA_STATE_PLAYING"_s};

        // The answer is correct but held back, so the card can be read while the check is still
        // under way.
        QTest::newRow("loading")
            << RelaySetup{.override =
                              SandboxAnswer{200, QJsonDocument(relayAnswer(relayUrl)).toJson(),
                                            20000}}
            << RelayState::Loading << Verdict::Missing
            << CardLook{.text = u"Checking your relay…"_s};
        QTest::newRow("no relay")
            << RelaySetup{.answer = noRelay} << RelayState::None << Verdict::Missing
            << CardLook{.text = u"This account has no relay. With a relay, Ondrake Zude adds it "
                                u"to OBS for you and keeps it working when the relay changes."_s,
                        .seePlans = u"See plans"_s};
        // No relay again, but the retry flag makes it a passing state: the card promises another
        // check and does not offer the plans.
        QTest::newRow("relay starting or moving")
            << RelaySetup{.answer = QJsonObject{{u"relay"_s, QJsonValue::Null}, {u"retry"_s, true}}}
            << RelayState::Retry << Verdict::Missing
            << CardLook{.text = u"Your relay isn't ready yet (it's starting or moving). Zude "
                                u"checks again in a minute."_s};
        QTest::newRow("service fails") << RelaySetup{.override = SandboxAnswer{500, "{}"}}
                                       << RelayState::Error << Verdict::Missing
                                       << CardLook{.text = u"Couldn't load your relay right now."_s,
                                                   .tryAgain = u"Try again"_s};
        QTest::newRow("kept and current")
            << RelaySetup{.source = kept(relayUrl, relayUrl)} << RelayState::Ready << Verdict::Ok
            << CardLook{.text = u"In OBS as “Relay feed”. Zude keeps its address up to date."_s,
                        .live = true};
        QTest::newRow("missing")
            << missing << RelayState::Ready << Verdict::Missing
            << CardLook{.text = u"Add your relay to OBS as a Media Source, fitted to the canvas."_s,
                        .action = u"Add my relay to OBS"_s,
                        .actionEnabled = true,
                        .picker = picker};
        // The click leaves CreateInput unanswered, so the button shows its busy text and is
        // disabled, while the picker stays.
        QTest::newRow("missing, adding")
            << RelaySetup{.held = u"CreateInput"_s} << RelayState::Ready << Verdict::Missing
            << CardLook{.text = u"Add your relay to OBS as a Media Source, fitted to the canvas."_s,
                        .action = u"Adding…"_s,
                        .picker = picker};
        // With no scenes there is nothing to pick, so the picker is hidden, and the button is
        // shown but disabled.
        QTest::newRow("missing, OBS lists no scene")
            << RelaySetup{.scenes = {}, .programScene = {}} << RelayState::Ready << Verdict::Missing
            << CardLook{.text = u"Add your relay to OBS as a Media Source, fitted to the canvas."_s,
                        .action = u"Add my relay to OBS"_s};
        QTest::newRow("adoptable")
            << adoptable << RelayState::Ready << Verdict::Adoptable
            << CardLook{
                   .text = adoptText, .action = u"Keep it up to date"_s, .actionEnabled = true};
        // The same case caught in the middle of the action: the text stays, and the button is
        // disabled because its request is held.
        RelaySetup adopting = adoptable;
        adopting.held = u"SetInputSettings"_s;
        QTest::newRow("adoptable, adopting")
            << adopting << RelayState::Ready << Verdict::Adoptable
            << CardLook{.text = adoptText, .action = u"Keep it up to date"_s};
        QTest::newRow("relay moved while showing video")
            << moved << RelayState::Ready << Verdict::NeedsUpdate
            << CardLook{.text = movedText, .action = u"Update now"_s, .actionEnabled = true};
        RelaySetup updating = moved;
        updating.held = u"SetInputSettings"_s;
        QTest::newRow("relay moved, updating")
            << updating << RelayState::Ready << Verdict::NeedsUpdate
            << CardLook{.text = movedText, .action = u"Updating…"_s};
        // The source's address is neither the relay's nor the one Zude last wrote, so somebody
        // changed it. It shows no video, yet the card still asks before overwriting that choice.
        QTest::newRow("pointed at another relay")
            << RelaySetup{.source = kept(otherRelayUrl, oldUrl)} << RelayState::Ready
            << Verdict::NeedsUpdate
            << CardLook{.text = u"“Relay feed” points at a different address than your relay. "
                                u"Updating it briefly cuts the picture from this source."_s,
                        .action = u"Update now"_s,
                        .actionEnabled = true};
    }

    void relayCard() {
        QFETCH(RelaySetup, setup);
        QFETCH(RelayState, state);
        QFETCH(Verdict, verdict);
        QFETCH(CardLook, look);
        Screens s;
        ZudeSandbox& service = s.fixture.service();
        FakeObsInputs& inputs = s.fixture.obsInputs();
        // Service and OBS are prepared before startLive(), because the card's first check begins
        // when OBS connects.
        service.relayAnswer = setup.answer;
        service.relayOverride = setup.override;
        if (!setup.source.isEmpty()) {
            inputs.addInput(u"Relay feed"_s, setup.source);
            // Set on the stored input after it was added, since addInput() takes only the name and
            // the settings.
            inputs.find(u"Relay feed"_s)->mediaState = setup.mediaState;
        }
        inputs.scenes = setup.scenes;
        inputs.programScene = setup.programScene;
        QVERIFY(s.startLive());

        if (state == RelayState::Loading) {
            // The card waits for the service, which holds its answer.
            QTRY_VERIFY(!service.requestsTo("/api/link/relay-source").isEmpty());
        } else {
            // A missing source's card lists OBS's scenes after its verdict.
            const QStringList scenes = state == RelayState::Ready && verdict == Verdict::Missing
                                           ? setup.scenes
                                           : QStringList();
            // State, verdict and scenes arrive one after another, so all three are awaited
            // together; reading the card earlier could catch it half filled.
            QTRY_VERIFY(s.relay.state() == state &&
                        (state != RelayState::Ready || s.relay.verdict() == verdict) &&
                        s.relay.scenes() == scenes);
        }
        // For the loading row this is the real check: the request has arrived, and the state must
        // still be Loading.
        QCOMPARE(s.relay.state(), state);
        if (!setup.held.isEmpty()) {
            // Puts a reply that never comes in place of the named request. It has to be in place
            // before the click, or the action would finish before the card is read.
            FakeObsReply held;
            held.hold = true;
            inputs.failures.insert(setup.held, held);
            QMetaObject::invokeMethod(s.find("relayActionButton"), "clicked");
            // Waits until the request has reached the fake OBS, so the card is read while the
            // action is truly pending.
            QTRY_VERIFY(s.relay.busy() && !s.fixture.obsServer().heldRequestIds.isEmpty());
        }
        QVERIFY(s.shown("relayCard"));
        QCOMPARE(s.relayCard(), look);
    }

    void relayCardOnlyWhileObsIsConnected() {
        {
            // This stage is reached without a connection to OBS. The inner scope destroys the
            // whole setup before the second one is built.
            Screens s;
            s.fixture.service().relayAnswer = relayAnswer(relayUrl);
            QVERIFY(s.reach(LinkSession::Stage::Connected));
            // The card exists and is merely hidden; without this check a wrong name would pass the
            // next line too.
            QVERIFY(s.find("relayCard"));
            QVERIFY(!s.shown("relayCard"));
        }
        Screens s;
        s.fixture.service().relayAnswer = relayAnswer(relayUrl);
        s.fixture.obsInputs().addInput(u"Relay feed"_s, kept(relayUrl, relayUrl));
        QVERIFY(s.startLive());
        QTRY_COMPARE(s.relay.verdict(), Verdict::Ok);
        QVERIFY(s.shown("relayCard"));

        s.fixture.obsServer().dropClients();
        QTRY_VERIFY(!s.dashboard.obsStatus().obsConnected());
        // The dashboard stays on the connected screen, but without OBS there is nothing the card
        // could act on.
        QVERIFY(!s.shown("relayCard"));

        QVERIFY(s.fixture.connectObs());
        // The card is back with the connection itself; its dot lights once the relay has been
        // checked again, so that is polled.
        QVERIFY(s.shown("relayCard"));
        QTRY_COMPARE(s.find("relayDot")->property("lit").toBool(), true);
    }

    void seePlansOpensThePricingPage() {
        Screens s;
        s.fixture.service().relayAnswer = {{u"relay"_s, QJsonValue::Null}};
        QVERIFY(s.startLive());
        QTRY_COMPARE(s.relay.state(), RelayState::None);
        QVERIFY(s.shown("seePlansButton"));
        QMetaObject::invokeMethod(s.find("seePlansButton"), "clicked");
        // The page belongs to the service the dashboard talks to, here the fake one, so its own
        // address is the expected start.
        QTRY_COMPARE(s.host.openedUrls, QStringList{s.fixture.service().url() + u"/pricing"_s});
    }

    void activityLog() {
        Screens s;
        QVERIFY(s.reach(LinkSession::Stage::Connected));
        QTRY_COMPARE(s.logLines(), QStringList{u"Waiting for stream controls..."_s});
        for (int i = 1; i <= 12; ++i)
            s.dashboard.log().add(u"line %1"_s.arg(i), ActivityLog::Kind::Success);
        // The screens follow a turn later, with all the lines at once.
        QCOMPARE(s.logLines(), QStringList{u"Waiting for stream controls..."_s});
        QTRY_COMPARE(s.controller.screenLog()->count(), 10);
        QCOMPARE(s.controller.screenLog()->entries().first().text, u"line 3"_s);
        // Following the newest line, the view has delegates for the lines in view only.
        const QStringList lines = s.logLines();
        QCOMPARE(lines.last(), u"> line 12"_s);
        // The log box is lower than ten lines. At least four must have a delegate, or the checks
        // below would say little, and fewer than ten, or the list would not be scrolling.
        QVERIFY2(lines.size() >= 4 && lines.size() < 10, qPrintable(lines.join(u", "_s)));
        for (qsizetype i = 0; i < lines.size(); ++i)
            QCOMPARE(lines[i], u"> line %1"_s.arg(13 - lines.size() + i));
        QCOMPARE(s.text("autoScrollToggle"), u"Auto-scroll: On"_s);
        s.controller.setAutoScroll(false);
        QCOMPARE(s.text("autoScrollToggle"), u"Auto-scroll: Off"_s);

        // The wheel over the log scrolls it back to its oldest line, which then has a delegate,
        // and the newest no longer has one.
        s.view->resize(460, 1100);
        // The list handles the wheel in a window that is really on screen, so it has to be exposed
        // before events are sent.
        s.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.view.get()));
        const auto* box = qobject_cast<QQuickItem*>(s.find("logView"));
        // The middle of the log box in scene coordinates, so the events land on the list and not
        // on the page around it.
        const QPointF at = box->mapToScene(QPointF(box->width() / 2, box->height() / 2));
        for (int i = 0; i < 6; ++i) {
            // A positive angle of 120 is one notch upwards; six of them are enough to reach the
            // oldest line.
            QWheelEvent wheel(at, s.view->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(s.view.get(), &wheel);
        }
        QTRY_COMPARE(s.logLines().first(), u"> line 3"_s);
        QVERIFY(!s.logLines().contains(u"> line 12"_s));
    }

    void updateBanner() {
        Screens s;
        QVERIFY(!s.shown("updateBanner"));
        UpdateStatus& updates = s.dashboard.updates();
        updates.setAvailable(u"0.5.1"_s);
        QVERIFY(s.shown("updateBanner"));
        QCOMPARE(s.text("updateTitle"), u"Update available: v0.5.1"_s);
        QVERIFY(s.shown("updateButton"));
        QVERIFY(!s.shown("updateProgressBar"));
        // While an update runs, the bar takes the place of the button, so it cannot be started
        // twice from here.
        updates.setUpdating(true, 40);
        QVERIFY(!s.shown("updateButton"));
        QVERIFY(s.shown("updateProgressBar"));
    }

    // What is typed or pasted keeps its digits, six at most: a pasted code with blanks or a
    // separator arrives whole.
    void setupCodeKeepsDigits_data() {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("code");
        // Seven characters for six digits: a limit applied before the blank is removed would lose
        // the final 6.
        QTest::newRow("a leading blank") << u" 133436"_s << u"133436"_s;
        QTest::newRow("blanks around") << u"  133436 \n"_s << u"133436"_s;
        QTest::newRow("split in two") << u"133 436"_s << u"133436"_s;
        QTest::newRow("a dash") << u"133-436"_s << u"133436"_s;
        QTest::newRow("letters") << u"ab12c3"_s << u"123"_s;
        // The surplus is cut at the end, so the first six digits are kept.
        QTest::newRow("too long") << u"12345678"_s << u"123456"_s;
    }

    void setupCodeKeepsDigits() {
        QFETCH(QString, pasted);
        QFETCH(QString, code);
        Screens s;
        QVERIFY(s.reach(LinkSession::Stage::Pairing));
        s.controller.setShowSetupCodeForm(true);
        s.view->show();
        // Focus and key events need an exposed window, unlike the tests that only read properties.
        QVERIFY(QTest::qWaitForWindowExposed(s.view.get()));
        auto* field = qobject_cast<QQuickItem*>(s.find("setupCodeField"));
        field->forceActiveFocus();
        QGuiApplication::clipboard()->setText(pasted);
        // Calls the field's own paste, so the text takes the same way through its filter as with
        // the keyboard shortcut.
        QMetaObject::invokeMethod(field, "paste");
        QCOMPARE(s.dashboard.session().setupCode(), code);
        // Session and field must agree, so cleaned text has to be written back into the field as
        // well.
        QCOMPARE(field->property("text").toString(), code);
        // Typing goes the same way.
        QTest::keyClick(s.view.get(), Qt::Key_Backspace);
        // The letter and the blank are refused and only the 9 gets in.
        for (const char c : QByteArray("x 9"))
            QTest::keyClick(s.view.get(), c);
        // The Backspace made room for the new digit: 133436 becomes 133439, and the short code 123
        // becomes 129.
        QCOMPARE(s.dashboard.session().setupCode(), code.chopped(1) + u"9"_s);
    }

    // With no browser to open, the sign-in shows its address to open elsewhere, and copies it.
    void signInWithoutABrowser() {
        Screens s;
        QVERIFY(s.reach(LinkSession::Stage::Pairing));
        SignInStatus& signIn = s.dashboard.signInStatus();
        signIn.setSigningIn(true);
        signIn.setUserCode(u"WXYZ-1234"_s);
        // Signing in alone does not show the address; it appears once one has been set, when the
        // browser could not be opened.
        QVERIFY(!s.shown("signInAddressRow"));
        const QString address = u"https://zude.example/device?code=WXYZ-1234"_s;
        signIn.setAddressToOpen(address);
        QVERIFY(s.shown("signInAddressRow"));
        QCOMPARE(s.text("signInNotice"),
                 u"No browser could be opened here. Open this address in a browser on any device "
                 "to approve this computer — confirm the code <b>WXYZ-1234</b> matches."_s);
        QCOMPARE(s.text("signInAddress"), address);
        QVERIFY(s.find("signInAddress")->property("selectByMouse").toBool());
        // Emptied first, so text left by another test or program cannot pass for the copied
        // address.
        QGuiApplication::clipboard()->clear();
        QMetaObject::invokeMethod(s.find("copySignInAddressButton"), "clicked");
        QCOMPARE(QGuiApplication::clipboard()->text(), address);
        // The button itself confirms the copy, as nothing else on the screen changes.
        QCOMPARE(s.text("copySignInAddressButton"), u"Copied"_s);
        QVERIFY(s.shown("cancelSignInButton"));
    }

    // OBS lost during a live stream: the alert heads the connected screen until OBS is back or
    // it is dismissed.
    void obsLostWhileLiveAlert() {
        Screens s;
        QVERIFY(s.reach(LinkSession::Stage::Connected));
        s.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.view.get()));
        ObsStatus& obs = s.dashboard.obsStatus();
        QVERIFY(!s.shown("obsLostAlert"));
        obs.setLostWhileLive(true);
        QVERIFY(s.shown("obsLostAlert"));
        QCOMPARE(s.text("obsLostAlertText"),
                 u"OBS closed while you were live. Ondrake Zude reconnects when OBS is back."_s);
        // Above the heading.
        const auto top = [&](const char* name) {
            // Scene coordinates make the two items comparable although they may have different
            // parents.
            auto* item = qobject_cast<QQuickItem*>(s.find(name));
            return item->mapToScene({0, 0}).y();
        };
        // Polled, because a layout places its items in a later pass than the one that makes the
        // alert visible.
        QTRY_VERIFY(top("obsLostAlert") < top("panelTitle"));
        QMetaObject::invokeMethod(s.find("dismissObsLostAlertButton"), "clicked");
        // Dismissing clears the flag in the status and does not just hide the item, so the alert
        // stays away when the screen is built again.
        QVERIFY(!obs.lostWhileLive());
        QVERIFY(!s.shown("obsLostAlert"));
    }

    // A failed attempt says why under the countdown; the row does not move as its texts change.
    void failedRetryIsShown() {
        Screens s;
        QVERIFY(s.reach(LinkSession::Stage::Connected));
        s.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.view.get()));
        ObsStatus& obs = s.dashboard.obsStatus();
        obs.setRetryCountdown(12);
        QVERIFY(!s.shown("obsAttemptError"));
        auto* button = qobject_cast<QQuickItem*>(s.find("retryButton"));
        // The width with "Retry now" on the button; the longer "Connecting…" must fit into it
        // without moving the row.
        const qreal width = button->width();
        obs.setLookingForObs(true);
        QCOMPARE(button->width(), width);
        obs.setLookingForObs(false);
        obs.setAttemptError(u"OBS Error: Could not connect on port 4455"_s);
        QVERIFY(s.shown("obsAttemptError"));
        QCOMPARE(s.text("obsAttemptError"), u"OBS Error: Could not connect on port 4455"_s);
        // The error is shown in addition to the countdown, which has kept its 12 seconds through
        // the attempt.
        QCOMPARE(s.text("obsWaitText"), u"Retrying automatically in 12s"_s);
    }

    void quitOnlyWithoutATray() {
        Screens s;
        // By default a tray icon is assumed to be there, and the button is hidden.
        QVERIFY(!s.shown("quitButton"));
        s.controller.setTrayShown(false);
        QVERIFY(s.shown("quitButton"));
        QCOMPARE(s.text("quitButton"), u"Quit"_s);
        // The button only asks: the controller emits quitRequested, and ending the program is left
        // to whoever listens.
        QSignalSpy quits(&s.controller, &DashboardController::quitRequested);
        QMetaObject::invokeMethod(s.find("quitButton"), "clicked");
        QCOMPARE(quits.size(), 1);
    }

    void ctrlWHidesTheWindowFromATextField() {
        Screens s;
        QVERIFY(s.reach(LinkSession::Stage::Obs));
        int hides = 0;
        HideShortcut shortcut([&] { ++hides; });
        // Installed on the window, so the filter sees a key before the focused field does.
        s.view->installEventFilter(&shortcut);
        s.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.view.get()));
        auto* field = qobject_cast<QQuickItem*>(s.find("obsPasswordField"));
        field->forceActiveFocus();
        for (const char c : QByteArray("secret"))
            QTest::keyClick(s.view.get(), c);
        QTest::keyClick(s.view.get(), Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(hides, 1);
        // Ctrl+W was consumed before it reached the field, so the password holds just the typed
        // letters.
        QCOMPARE(s.dashboard.session().obsPassword(), u"secret"_s);
        QTest::keyClick(s.view.get(), Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
        // With Shift added the shortcut does not match, and the count stays at one.
        QCOMPARE(hides, 1);
    }
};

QTEST_MAIN(TestScreens)
#include "tst_screens.moc"
