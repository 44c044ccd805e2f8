#include "dashboard/dashboard_controller.h"
#include "fake_host_services.h"
#include "dashboard/hide_shortcut.h"
#include "recording_operations.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class TestDashboardController : public QObject {
    Q_OBJECT

private slots:
    void logKeepsTheLastTenOldestFirst() {
        FakeHostServices host;
        DashboardController controller(host);
        QSignalSpy changed(&controller, &DashboardController::logChanged);
        for (int i = 1; i <= 11; ++i)
            controller.addLog(u"line %1"_s.arg(i), i == 11 ? u"error"_s : u"info"_s);
        QCOMPARE(changed.size(), 11);
        const QList<LogEntry> log = controller.logEntries();
        QCOMPARE(log.size(), 10);
        QCOMPARE(log.first().text, u"line 2"_s);
        QCOMPARE(log.last(), (LogEntry{u"line 11"_s, u"error"_s}));
        QCOMPARE(controller.property("log").toList().last().toMap().value(u"type"_s), u"error"_s);

        controller.addLog(u"line 2"_s); // no de-duplication
        QCOMPARE(controller.logEntries().last().text, u"line 2"_s);
        QCOMPARE(controller.logEntries().first().text, u"line 3"_s);
    }

    void stageBoundActivitiesFollowTheConnectedStage() {
        FakeHostServices host;
        DashboardController controller(host);
        RecordingOperations activity;
        controller.addStageActivity(&activity);
        QCOMPARE(controller.stage(), u"loading"_s);

        controller.setStage(u"obs"_s);
        controller.setStage(u"connected"_s);
        controller.setStage(u"connected"_s);
        controller.setStage(u"pairing"_s);
        controller.setStage(u"obs"_s);
        controller.setStage(u"connected"_s);
        QCOMPARE(activity.calls, (QStringList{u"activity:start"_s, u"activity:stop"_s,
                                              u"activity:start"_s}));
    }

    void platformNameAndChatGate_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("listens");
        QTest::newRow("twitch") << u"twitch"_s << u"Twitch"_s << true;
        QTest::newRow("kick") << u"kick"_s << u"Kick"_s << false;
        QTest::newRow("Kick in another case") << u"Kick"_s << u"Twitch"_s << true;
        QTest::newRow("unknown") << u"youtube"_s << u"Twitch"_s << true;
    }

    void platformNameAndChatGate() {
        QFETCH(QString, platform);
        QFETCH(QString, name);
        QFETCH(bool, listens);

        FakeHostServices host;
        DashboardController controller(host);
        RecordingOperations operations;
        controller.setOperations({.chat = &operations});
        controller.setPlatform(platform);
        QCOMPARE(controller.platformName(), name);
        controller.startChatListener(u"MyChannel"_s);
        QCOMPARE(operations.calls, listens ? QStringList{u"chat:MyChannel"_s} : QStringList{});
    }

    void optionalFieldsReachTheScreensAsNull() {
        FakeHostServices host;
        DashboardController controller(host);
        QVERIFY(controller.property("retryCountdown").isNull());
        controller.setRetryCountdown(30);
        QCOMPARE(controller.property("retryCountdown").toInt(), 30);
        controller.setRetryCountdown(std::nullopt);
        QVERIFY(controller.property("retryCountdown").isNull());
        QVERIFY(controller.property("updateProgress").isNull());
    }

    void getSessionReadsTheCurrentCredentials() {
        FakeHostServices host;
        DashboardController controller(host);
        QCOMPARE(controller.getSession(), std::nullopt);
        controller.setCredentials(LinkCredentials{u"srv"_s, u"tok"_s});
        QCOMPARE(controller.getSession()->linkToken, u"tok"_s);
        QVERIFY(controller.linked());
    }

    void openChatSettingsOpensTheWebApp() {
        FakeHostServices host;
        DashboardController controller(host);
        controller.openChatSettings();
        QTRY_COMPARE(host.openedUrls, QStringList{controller.appUrl() + u"/dashboard/config"_s});
    }

    void hideShortcut_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<quint32>("nativeModifiers");
        QTest::addColumn<bool>("matches");
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier) << 0u << true;
        QTest::newRow("Meta+W") << int(Qt::Key_W) << int(Qt::MetaModifier) << 0u << true;
        QTest::newRow("Shift+Ctrl+W")
            << int(Qt::Key_W) << int(Qt::ControlModifier | Qt::ShiftModifier) << 0u << false;
#ifndef Q_OS_WIN
        QTest::newRow("Ctrl+W with Caps Lock") << int(Qt::Key_W) << int(Qt::ControlModifier)
                                               << 0x2u << false;
#endif
        QTest::newRow("W alone") << int(Qt::Key_W) << 0 << 0u << false;
        QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << int(Qt::ControlModifier) << 0u << false;
        QTest::newRow("Alt+W") << int(Qt::Key_W) << int(Qt::AltModifier) << 0u << false;
    }

    void hideShortcut() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(quint32, nativeModifiers);
        QFETCH(bool, matches);

        const QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), 0, 0,
                              nativeModifiers);
        QCOMPARE(HideShortcut::matches(press), matches);

        int hides = 0;
        HideShortcut shortcut([&] { ++hides; });
        QObject target;
        target.installEventFilter(&shortcut);
        QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), 0, 0,
                        nativeModifiers);
        QCOMPARE(QCoreApplication::sendEvent(&target, &event), matches);
        QCOMPARE(hides, matches ? 1 : 0);
    }
};

QTEST_MAIN(TestDashboardController)
#include "tst_dashboard_controller.moc"
