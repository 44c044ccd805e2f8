#include "dashboard/hide_shortcut.h"
#include "dashboard_fixture.h"
#include "fake_host_services.h"

#include <QCoro/QCoroTask>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Ondrake_DashboardPlugin)

using namespace Qt::StringLiterals;

namespace {

// The dashboard's screens on the program's own dashboard, read through the QML object tree. The
// test reaches a stage through the link's transitions and sets the rest of the state directly.
struct Screens {
    FakeHostServices host;
    DashboardFixture fixture{host};
    Dashboard& dashboard = fixture.dashboard();
    DashboardController& controller = dashboard.controller();
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;

    Screens() {
        engine.addImportPath(u"qrc:/qt/qml"_s);
        view = std::make_unique<QQuickView>(&engine, nullptr);
        view->setInitialProperties({{u"controller"_s, QVariant::fromValue(&controller)}});
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(460, 720);
        view->setSource(QUrl(u"qrc:/qt/qml/Ondrake/Dashboard/Main.qml"_s));
    }
    bool reach(LinkSession::Stage stage) {
        return fixture.advanceTo(stage, u"MyChannel"_s, u"twitch"_s);
    }
    // Looks in the current stage's screen first: a replaced screen may linger until deleted.
    QObject* find(const char* name) const {
        const QString wanted = QString::fromLatin1(name);
        QObject* root = view->rootObject();
        if (QObject* loader = root->findChild<QObject*>(u"stageScreen"_s)) {
            if (auto* screen = loader->property("item").value<QObject*>()) {
                if (screen->objectName() == wanted)
                    return screen;
                if (QObject* found = screen->findChild<QObject*>(wanted))
                    return found;
            }
        }
        return root->findChild<QObject*>(wanted);
    }
    QString text(const char* name) const {
        QObject* object = find(name);
        return object ? object->property("text").toString() : u"<missing %1>"_s.arg(name);
    }
    bool shown(const char* name) const {
        QObject* object = find(name);
        return object && object->property("visible").toBool();
    }
    bool enabled(const char* name) const { return find(name)->property("enabled").toBool(); }
    QStringList logLines() const {
        QStringList lines;
        const auto* column = qobject_cast<QQuickItem*>(find("logLines"));
        for (QQuickItem* item : column->childItems()) {
            if (item->objectName() == u"logEntry"_s ||
                (item->objectName() == u"logPlaceholder"_s && item->isVisible()))
                lines << item->property("text").toString();
        }
        return lines;
    }
};

} // namespace

class TestScreens : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QQuickStyle::setStyle(u"Basic"_s); }

    void loads() {
        Screens s;
        QVERIFY2(s.view->status() == QQuickView::Ready,
                 qPrintable(s.view->errors().value(0).toString()));
        QCOMPARE(s.text("appTitle"), u"Ondrake Zude"_s);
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
        QTest::newRow("inside a longer text") << u"Oops: Save your chat settings first!"_s << true;
        QTest::newRow("other case") << u"save your chat settings first"_s << false;
    }

    void chatSettingsButton() {
        QFETCH(QString, error);
        QFETCH(bool, offered);
        Screens s;
        for (const LinkSession::Stage stage :
             {LinkSession::Stage::Loading, LinkSession::Stage::Obs, LinkSession::Stage::Pairing,
              LinkSession::Stage::Connected}) {
            QVERIFY(s.reach(stage));
            s.dashboard.errors().show(error);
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
        QVERIFY(!s.shown("noticeBox"));
        // A link that expires sends the screen back here with a notice.
        QCoro::waitFor(s.dashboard.session().drop(LinkSession::DropReason::Expired));
        QVERIFY(s.shown("noticeBox"));

        SignInStatus& signIn = s.dashboard.signInStatus();
        signIn.setSigningIn(true);
        QVERIFY(!s.shown("signInButton") && !s.shown("setupCodeToggle") &&
                !s.shown("setupCodeForm"));
        QVERIFY(s.shown("cancelSignInButton"));
        QCOMPARE(s.text("signInNotice"), u"Waiting for approval in your browser."_s);
        signIn.setUserCode(u"AB<CD"_s);
        QCOMPARE(
            s.text("signInNotice"),
            u"Waiting for approval in your browser — confirm the code <b>AB&lt;CD</b> matches."_s);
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
        obs.setLookingForObs(true);
        QCOMPARE(s.text("obsWaitText"), u"Looking for OBS…"_s);
        QCOMPARE(s.text("retryButton"), u"Connecting…"_s);
        QVERIFY(!s.enabled("retryButton"));

        obs.setObsConnected(true);
        QCOMPARE(s.text("panelTitle"), u"Ready for your stream"_s);
        QCOMPARE(s.find("obsStatusCard")->property("line").toString(), u"Authenticated"_s);
        QVERIFY(!s.shown("obsWaitBox"));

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
        updates.setUpdating(true, std::nullopt);
        QVERIFY(!s.enabled("checkForUpdatesButton"));
    }

    void activityLog() {
        Screens s;
        QVERIFY(s.reach(LinkSession::Stage::Connected));
        QCOMPARE(s.logLines(), QStringList{u"Waiting for stream controls..."_s});
        for (int i = 1; i <= 12; ++i)
            s.dashboard.log().add(u"line %1"_s.arg(i), u"success"_s);
        const QStringList lines = s.logLines();
        QCOMPARE(lines.size(), 10);
        QCOMPARE(lines.first(), u"> line 3"_s);
        QCOMPARE(lines.last(), u"> line 12"_s);
        QCOMPARE(s.text("autoScrollToggle"), u"Auto-scroll: On"_s);
        s.controller.setAutoScroll(false);
        QCOMPARE(s.text("autoScrollToggle"), u"Auto-scroll: Off"_s);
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
        updates.setUpdating(true, 40);
        QVERIFY(!s.shown("updateButton"));
        QVERIFY(s.shown("updateProgressBar"));
    }

    void ctrlWHidesTheWindowFromATextField() {
        Screens s;
        QVERIFY(s.reach(LinkSession::Stage::Obs));
        int hides = 0;
        HideShortcut shortcut([&] { ++hides; });
        s.view->installEventFilter(&shortcut);
        s.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.view.get()));
        auto* field = qobject_cast<QQuickItem*>(s.find("obsPasswordField"));
        field->forceActiveFocus();
        for (const char c : QByteArray("secret"))
            QTest::keyClick(s.view.get(), c);
        QTest::keyClick(s.view.get(), Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(hides, 1);
        QCOMPARE(s.controller.obsPassword(), u"secret"_s);
        QTest::keyClick(s.view.get(), Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(hides, 1);
    }
};

QTEST_MAIN(TestScreens)
#include "tst_screens.moc"
