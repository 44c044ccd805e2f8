/*
 * Checks the state behind the dashboard's screens without loading any QML. Fixture joins the
 * link's session and fake services from LinkFixture with real status objects, and the controller
 * hands them out as properties that the tests read by name, as the screens do. The activity log
 * has two levels: ActivityLog changes at once, while the controller's ScreenLog follows it when
 * the posted events run, and only while the window is visible. Tests of the log therefore have to
 * deliver posted events before they compare the two. The last tests send key events through
 * HideShortcut, the event filter that hides the window.
 */
#include "link_fixture.h"

#include "dashboard/dashboard_controller.h"
#include "flows/obs_status.h"
#include "flows/sign_in_status.h"
#include "flows/update_status.h"
#include "host/hide_shortcut.h"

#include <QAbstractItemModelTester>
#include <QCoro/QCoroTask>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The controller over real state, with no behaviours behind its buttons.
struct Fixture : LinkFixture {
    ObsStatus obsStatus;
    SignInStatus signIn;
    ErrorBox errors;
    UpdateStatus updates;
    // Declared last because its initialiser refers to the members above, which have to exist by
    // then.
    DashboardController controller{host, {*session, obsStatus, signIn, errors, updates, log}};
};

} // namespace

class TestDashboardController : public QObject {
    Q_OBJECT

    // Sends `event` to an object the shortcut watches: whether the key was consumed, and how
    // often the window was hidden.
    static std::pair<bool, int> throughFilter(QKeyEvent& event) {
        // A plain QObject does not handle key presses itself, so a true result from sendEvent()
        // can come only from the filter.
        int hides = 0;
        HideShortcut shortcut([&] { ++hides; });
        QObject target;
        target.installEventFilter(&shortcut);
        const bool consumed = QCoreApplication::sendEvent(&target, &event);
        return {consumed, hides};
    }

private slots:
    void logKeepsTheLastTenOldestFirst() {
        ActivityLog log;
        QSignalSpy added(&log, &ActivityLog::added);
        QSignalSpy removed(&log, &QAbstractItemModel::rowsRemoved);
        for (int i = 1; i <= 11; ++i)
            log.add(u"line %1"_s.arg(i),
                    i == 11 ? ActivityLog::Kind::Error : ActivityLog::Kind::Info);
        QCOMPARE(added.size(), 11);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(log.count(), 10);
        QCOMPARE(log.rowCount(), 10);
        QCOMPARE(log.entries().first().text, u"line 2"_s);
        QCOMPARE(log.entries().last(),
                 (ActivityLog::Entry{u"line 11"_s, ActivityLog::Kind::Error}));
        const QModelIndex last = log.index(9);
        QCOMPARE(log.data(last, ActivityLog::MessageRole).toString(), u"line 11"_s);
        QCOMPARE(log.data(last, ActivityLog::KindRole).value<ActivityLog::Kind>(),
                 ActivityLog::Kind::Error);

        log.add(u"line 2"_s); // no de-duplication
        QCOMPARE(log.entries().last().text, u"line 2"_s);
        QCOMPARE(log.entries().first().text, u"line 3"_s);

        // The spy starts after the additions, so it counts the one change that clear() makes.
        QSignalSpy counted(&log, &ActivityLog::countChanged);
        log.clear();
        QCOMPARE(log.count(), 0);
        QCOMPARE(counted.size(), 1);
    }

    // The screens see the log's lines a turn after they were written, all of a turn's lines in one
    // change, and nothing while the window is hidden; what they see is then the log as it is. Each
    // turn is a script: 'a' adds a line, 'c' empties the log, 'h' hides the window, 's' shows it.
    void screensFollowTheLogOncePerTurn_data() {
        QTest::addColumn<QStringList>("turns");
        QTest::newRow("one line") << QStringList{u"a"_s};
        QTest::newRow("a turn's lines together") << QStringList{u"aaa"_s};
        QTest::newRow("turn after turn") << QStringList{u"aa"_s, u"a"_s, u"aaaa"_s};
        // 8 and then 5 lines make 13, so the second turn has to remove three old rows as well as
        // insert new ones.
        QTest::newRow("past ten over turns") << QStringList{u"aaaaaaaa"_s, u"aaaaa"_s};
        // The second turn alone brings 12 lines, more than the log holds: none of the rows shown
        // before may stay, and its own first two lines are never shown.
        QTest::newRow("past ten in one turn") << QStringList{u"aaa"_s, u"aaaaaaaaaaaa"_s};
        QTest::newRow("emptied and refilled") << QStringList{u"aaa"_s, u"caa"_s, u"c"_s};
        // The lines of the second turn are gone again before the turn ends, so the views go
        // straight from two rows to none.
        QTest::newRow("emptied after lines") << QStringList{u"aa"_s, u"aac"_s};
        // 13 lines are written in all, 12 of them while hidden. The views keep showing the first
        // one until 's', and then the last ten.
        QTest::newRow("hidden until shown")
            << QStringList{u"a"_s, u"haa"_s, u"aa"_s, u"aaaaaaaa"_s, u"s"_s};
        // In the second turn 's' brings the views up to date at once, and the line after it
        // follows when the turn ends.
        QTest::newRow("shown in a turn") << QStringList{u"ha"_s, u"asa"_s, u"a"_s};
    }

    void screensFollowTheLogOncePerTurn() {
        QFETCH(QStringList, turns);
        Fixture f;
        ScreenLog& screens = *f.controller.screenLog();
        // Checks that the changes the views are told agree with what they then read.
        QAbstractItemModelTester tester(&screens,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&screens, &QAbstractItemModel::rowsInserted);
        QSignalSpy added(&screens, &ScreenLog::added);
        // What the views are expected to read. It is copied from the log only where they may catch
        // up: when the window is shown, and at the end of a turn spent visible.
        QList<ActivityLog::Entry> shown;
        bool hidden = false;
        int lines = 0;
        for (const QString& turn : turns) {
            // The limits below are for one turn, so the counts of the turn before must go.
            inserted.clear();
            added.clear();
            for (const QChar step : turn) {
                if (step == u'a') {
                    ++lines;
                    // The kind cycles through the values 0 to 3, so a row that kept its text but
                    // got the wrong kind would also be noticed.
                    f.log.add(u"line %1"_s.arg(lines), ActivityLog::Kind(lines % 4));
                } else if (step == u'c') {
                    f.log.clear();
                } else {
                    hidden = step == u'h';
                    // Showing the window refreshes the views within the call, without waiting for
                    // the turn to end.
                    f.controller.setWindowVisible(!hidden);
                    if (!hidden)
                        shown = f.log.entries();
                }
                // Within the turn the views see nothing new.
                QCOMPARE(screens.entries(), shown);
                QCOMPARE(screens.rowCount(), shown.size());
            }
            // Ends the turn: the test runs no event loop here, so the update queued for the
            // screens is delivered by hand.
            QCoreApplication::sendPostedEvents();
            if (!hidden)
                shown = f.log.entries();
            QCOMPARE(screens.entries(), shown);
            QCOMPARE(screens.count(), shown.size());
            // A turn brings at most one insertion, plus one for the refresh when the window is
            // shown in the middle of it.
            QVERIFY(inserted.size() <= (turn.contains(u's') ? 2 : 1));
            QVERIFY(added.size() <= (turn.contains(u's') ? 2 : 1));
        }
    }

    // The screens read each part of the state where its owner keeps it, through the controller's
    // constant properties, and write the two input fields into the session.
    void theScreensReachTheState() {
        Fixture f;
        // Looks the property up by its name, as QML does. An unknown name gives a null pointer,
        // and the comparison fails.
        const auto part = [&f](const char* name) {
            return f.controller.property(name).value<QObject*>();
        };
        QCOMPARE(part("session"), f.session.get());
        QCOMPARE(part("obs"), &f.obsStatus);
        QCOMPARE(part("signIn"), &f.signIn);
        QCOMPARE(part("errors"), &f.errors);
        QCOMPARE(part("updates"), &f.updates);
        const auto* screenLog = qobject_cast<ScreenLog*>(part("log"));
        QVERIFY(screenLog);
        // The screens get the log through a ScreenLog, not directly; it has to follow this very
        // log.
        QCOMPARE(&screenLog->source(), &f.log);

        QSignalSpy stage(f.session.get(), &LinkSession::stageChanged);
        f.session->requireObs();
        QCOMPARE(part("session")->property("stage").value<LinkSession::Stage>(),
                 LinkSession::Stage::Obs);
        QCOMPARE(stage.size(), 1);
        f.resumeLink(u"kick"_s);
        QCOMPARE(part("session")->property("channel").toString(), u"MyChannel"_s);
        QCOMPARE(part("session")->property("platformName").toString(), u"Kick"_s);

        // setProperty() returns true only for a declared, writable property, so this also fails if
        // the name became a mere dynamic property.
        QVERIFY(part("session")->setProperty("obsPassword", u"typed"_s));
        QCOMPARE(f.session->obsPassword(), u"typed"_s);
        QVERIFY(part("session")->setProperty("setupCode", u"1234"_s));
        QCOMPARE(f.session->setupCode(), u"1234"_s);

        // Null for the screens while no countdown or progress exists.
        QVERIFY(part("obs")->property("retryCountdown").isNull());
        // The optional number reaches QML as an int, and std::nullopt as null, which a binding can
        // tell apart from a countdown at 0.
        f.obsStatus.setRetryCountdown(30);
        QCOMPARE(part("obs")->property("retryCountdown").toInt(), 30);
        f.obsStatus.setRetryCountdown(std::nullopt);
        QVERIFY(part("obs")->property("retryCountdown").isNull());
        QVERIFY(part("updates")->property("progress").isNull());
    }

    void platformNames_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("listens");
        QTest::newRow("twitch") << u"twitch"_s << u"Twitch"_s << true;
        QTest::newRow("kick") << u"kick"_s << u"Kick"_s << false;
        // The stored platform is compared exactly: "Kick" is not "kick", and whatever is not
        // "kick" is treated as Twitch.
        QTest::newRow("Kick in another case") << u"Kick"_s << u"Twitch"_s << true;
        QTest::newRow("unknown") << u"youtube"_s << u"Twitch"_s << true;
        QTest::newRow("empty") << QString() << u"Twitch"_s << true;
    }

    void platformNames() {
        QFETCH(QString, platform);
        QFETCH(QString, name);
        QFETCH(bool, listens);
        Fixture f;
        f.resumeLink(platform);
        QCOMPARE(f.session->platformName(), name);
        // The listener opens a chat connection for Twitch alone. The fake chat records the
        // channels it was asked to open, so for Kick the list stays empty.
        f.session->startChatListener();
        QCOMPARE(f.chat.opened, listens ? QStringList{u"MyChannel"_s} : QStringList{});
    }

    void errorKinds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ErrorBox::Kind>("kind");
        QTest::newRow("none") << QString() << ErrorBox::Kind::None;
        QTest::newRow("plain") << u"Sign-in failed"_s << ErrorBox::Kind::Plain;
        QTest::newRow("chat settings") << u"Save your chat settings first, then try again."_s
                                       << ErrorBox::Kind::ChatSettingsMissing;
        // The kind is found by a case-sensitive search, so the same words in lower case give an
        // ordinary error.
        QTest::newRow("other letter case")
            << u"save your chat settings first"_s << ErrorBox::Kind::Plain;
    }

    void errorKinds() {
        QFETCH(QString, text);
        QFETCH(ErrorBox::Kind, kind);
        Fixture f;
        // An earlier error is shown first, so that the row must replace both text and kind; for
        // the empty text this checks that the box is cleared.
        f.errors.show(u"earlier"_s);
        f.errors.show(text);
        QCOMPARE(f.errors.text(), text);
        QCOMPARE(f.errors.kind(), kind);
    }

    void openChatSettingsOpensTheWebApp() {
        Fixture f;
        f.controller.openChatSettings();
        // Polled, because the address may be opened after the call has returned.
        QTRY_COMPARE(f.host.openedUrls, QStringList{Endpoints{}.appUrl + u"/dashboard/config"_s});
    }

    void hideShortcut_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("matches");
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier) << true;
        QTest::newRow("Meta+W") << int(Qt::Key_W) << int(Qt::MetaModifier) << true;
        // The modifiers must be exactly Ctrl or exactly Meta; one more key held down makes it
        // another shortcut.
        QTest::newRow("Shift+Ctrl+W")
            << int(Qt::Key_W) << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
        QTest::newRow("W alone") << int(Qt::Key_W) << 0 << false;
        QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << int(Qt::ControlModifier) << false;
        QTest::newRow("Alt+W") << int(Qt::Key_W) << int(Qt::AltModifier) << false;
    }

    void hideShortcut() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, matches);

        const QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        // This event carries no native modifiers, so no Caps Lock bit is set and both systems must
        // agree.
        QCOMPARE(HideShortcut::matches(press, false), matches);
        QCOMPARE(HideShortcut::matches(press, true), matches);

        QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        // A matching key is consumed and hides the window once; any other passes on and hides
        // nothing.
        QCOMPARE(throughFilter(event), std::pair(matches, matches ? 1 : 0));
    }

    // Caps Lock makes the key "W", which the shortcut is not; each system reports it in its own
    // bit of the native modifiers.
    void hideShortcutWithCapsLock_data() {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<quint32>("nativeModifiers");
        QTest::addColumn<bool>("matches");
        QTest::newRow("X11 Caps Lock") << false << 0x2u << false;
        QTest::newRow("X11 Num Lock") << false << 0x10u << true;
        QTest::newRow("Windows Caps Lock") << true << 0x100u << false;
        QTest::newRow("Windows Num Lock") << true << 0x200u << true;
        // The same bit means Caps Lock on X11 and left Ctrl on Windows, so the result depends on
        // the system flag: false in the first row, true here.
        QTest::newRow("Windows left Ctrl, X11's Caps Lock bit") << true << 0x2u << true;
    }

    void hideShortcutWithCapsLock() {
        QFETCH(bool, windows);
        QFETCH(quint32, nativeModifiers);
        QFETCH(bool, matches);
        // Qt's own modifiers have no flag for Caps Lock, so the state is given in the last
        // argument, the native modifiers.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier, 0, 0, nativeModifiers);
        QCOMPARE(HideShortcut::matches(press, windows), matches);
        // The filter reads the bit of the system it runs on.
        if (windows == (QSysInfo::kernelType() == u"winnt"_s))
            QCOMPARE(throughFilter(press), std::pair(matches, matches ? 1 : 0));
    }
};

QTEST_MAIN(TestDashboardController)
#include "tst_dashboard_controller.moc"
