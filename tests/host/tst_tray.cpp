/*
 * Checks how tray clicks, menu entries, close requests, a second start and a lost OBS connection
 * turn into calls on a window. Most tests drive TrayActions against a FakeWindow and compare its
 * whole recorded call list, so an extra call or a changed order fails as surely as a missing one.
 * The last two put a real MainWindow behind QWindowControl and look at the state it ends up in.
 * TrayActions takes the window, whether a tray is shown, and a quit callback that the tests count
 * or leave empty, so asking to quit does not end the test run.
 */
#include "fake_window.h"
#include "host/main_window.h"
#include "host/tray_actions.h"
#include "host/tray_icon.h"

#include <QApplication>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using E = TrayPointerEvent;

namespace {
// A tray that records its messages.
class FakeTrayMessages final : public TrayMessages {
public:
    void showMessage(const QString& text) override { shown << text; }
    QStringList shown;
};
} // namespace

class TestTray : public QObject {
    Q_OBJECT

private slots:
    void pointerEvents_data() {
        // The enums travel as int: the row helper below casts them in and pointerEvents() casts
        // them back. QFETCH needs the same column names and types there.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("visibleBefore");
        // The expected window calls in order; an empty list means the event is ignored.
        QTest::addColumn<QStringList>("calls");

        const auto row = [](const char* name, E::Kind kind, E::Button button, E::State state,
                            bool visible, QStringList calls) {
            QTest::newRow(name) << int(kind) << int(button) << int(state) << visible << calls;
        };
        row("left up while shown hides", E::Kind::Click, E::Button::Left, E::State::Up, true,
            {u"hide"_s});
        row("left up while hidden shows and focuses", E::Kind::Click, E::Button::Left, E::State::Up,
            false, {u"show"_s, u"focus"_s});
        // Only the release acts. If the press toggled too, one click on a shown window would hide
        // it on the way down and show it again on the way up.
        row("left down", E::Kind::Click, E::Button::Left, E::State::Down, true, {});
        row("right up", E::Kind::Click, E::Button::Right, E::State::Up, false, {});
        row("middle up", E::Kind::Click, E::Button::Middle, E::State::Up, false, {});
        row("double click", E::Kind::DoubleClick, E::Button::Left, E::State::Up, true, {});
        row("enter", E::Kind::Enter, E::Button::None, E::State::Up, true, {});
        row("move", E::Kind::Move, E::Button::None, E::State::Up, true, {});
        row("leave", E::Kind::Leave, E::Button::None, E::State::Up, false, {});
    }

    void pointerEvents() {
        QFETCH(int, kind);
        QFETCH(int, button);
        QFETCH(int, state);
        QFETCH(bool, visibleBefore);
        QFETCH(QStringList, calls);

        FakeWindow window;
        // Set before the event, because the same left click hides a visible window and shows a
        // hidden one.
        window.visible = visibleBefore;
        int quits = 0;
        TrayActions actions(window, true, [&] { ++quits; });
        actions.onPointer({E::Kind(kind), E::Button(button), E::State(state)});
        QCOMPARE(window.calls, calls);
        QCOMPARE(quits, 0);
    }

    void menuEntries_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("visibleBefore");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("quits");
        QTest::newRow("show while hidden")
            << u"show"_s << false << QStringList{u"show"_s, u"focus"_s} << 0;
        // Unlike a left click on the icon, this entry does not toggle: a window already shown
        // still gets show and focus.
        QTest::newRow("show while shown")
            << u"show"_s << true << QStringList{u"show"_s, u"focus"_s} << 0;
        QTest::newRow("quit while hidden") << u"quit"_s << false << QStringList{} << 1;
        // An id that matches no entry must neither touch the window nor quit.
        QTest::newRow("unknown id") << u"other"_s << true << QStringList{} << 0;
    }

    void menuEntries() {
        QFETCH(QString, id);
        QFETCH(bool, visibleBefore);
        QFETCH(QStringList, calls);
        QFETCH(int, quits);

        FakeWindow window;
        window.visible = visibleBefore;
        int quitCount = 0;
        TrayActions actions(window, true, [&] { ++quitCount; });
        actions.onMenu(id);
        QCOMPARE(window.calls, calls);
        QCOMPARE(quitCount, quits);
    }

    void systemReasonsMapToPointerEvents() {
        // A plain activation has to arrive as a left button release, the one combination that
        // toggles the window in pointerEvents().
        const auto trigger = TrayIcon::pointerEvent(QSystemTrayIcon::Trigger);
        QVERIFY(trigger);
        QCOMPARE(trigger->kind, E::Kind::Click);
        QCOMPARE(trigger->button, E::Button::Left);
        QCOMPARE(trigger->state, E::State::Up);
        QCOMPARE(TrayIcon::pointerEvent(QSystemTrayIcon::Context)->button, E::Button::Right);
        QCOMPARE(TrayIcon::pointerEvent(QSystemTrayIcon::DoubleClick)->kind, E::Kind::DoubleClick);
        // A reason with no matching pointer event gives an empty result, not a default event that
        // could be taken for a click.
        QVERIFY(!TrayIcon::pointerEvent(QSystemTrayIcon::Unknown));
    }

    void menuHasShowAboveQuitAndActs() {
        FakeWindow window;
        window.visible = false;
        int quits = 0;
        TrayActions actions(window, true, [&] { ++quits; });
        TrayIcon tray(actions, QIcon());

        const QList<QAction*> entries = tray.menu().actions();
        // Checked first, since the lines below index entries 0 and 1.
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0]->text(), u"Open Dashboard"_s);
        QCOMPARE(entries[1]->text(), u"Quit Ondrake Zude"_s);
        QVERIFY(entries[0]->isEnabled() && entries[1]->isEnabled());
        QVERIFY(entries[0]->shortcut().isEmpty() && entries[1]->shortcut().isEmpty());

        // Triggering the action goes the way a user's pick does, so this covers the link from the
        // menu to TrayActions, which menuEntries() skips by calling onMenu() itself.
        entries[0]->trigger();
        // The extra parentheses keep the preprocessor from splitting the braced list at its comma
        // into two macro arguments.
        QCOMPARE(window.calls, (QStringList{u"show"_s, u"focus"_s}));
        entries[1]->trigger();
        QCOMPARE(quits, 1);
    }

    void obsLostWhileLiveMessage_data() {
        QTest::addColumn<bool>("visibleBefore");
        QTest::newRow("window hidden") << false;
        QTest::newRow("window shown") << true;
    }

    void obsLostWhileLiveMessage() {
        QFETCH(bool, visibleBefore);

        FakeWindow window;
        window.visible = visibleBefore;
        FakeTrayMessages tray;
        TrayActions actions(window, true, [] {});
        actions.setMessages(&tray);
        actions.onObsLostWhileLive();
        QCOMPARE(tray.shown, (QStringList{u"OBS closed while you were live. Ondrake Zude "
                                          "reconnects when OBS is back."_s}));
        // Mid-stream the window must not take the focus by itself.
        QCOMPARE(window.calls, QStringList());

        // The call list is still empty here, so show and focus can only come from the click. The
        // count after it shows that clicking posts no second message.
        actions.onMessageClicked();
        QCOMPARE(window.calls, (QStringList{u"show"_s, u"focus"_s}));
        QCOMPARE(tray.shown.size(), 1);
    }

    void closeAndAnotherStart_data() {
        QTest::addColumn<bool>("trayShown");
        QTest::addColumn<QStringList>("onClose");
        QTest::newRow("with a tray, closing hides") << true << QStringList{u"hide"_s};
        QTest::newRow("without a tray, closing minimizes") << false << QStringList{u"minimize"_s};
    }

    void closeAndAnotherStart() {
        QFETCH(bool, trayShown);
        QFETCH(QStringList, onClose);

        FakeWindow window;
        int quits = 0;
        TrayActions actions(window, trayShown, [&] { ++quits; });
        actions.onCloseRequest();
        QCOMPARE(window.calls, onClose);
        // Drops the hide or minimize call so that the next comparison sees only what the second
        // start does.
        window.calls.clear();
        actions.onAnotherStart();
        // The same three calls are expected after hiding and after minimizing; restore is there
        // for the minimized case.
        QCOMPARE(window.calls, (QStringList{u"show"_s, u"restore"_s, u"focus"_s}));
        QCOMPARE(quits, 0);
    }

    // The close button and Ctrl+W close the same way: without a tray, a hidden window could
    // only come back through a second start.
    void closingTheRealWindow_data() {
        QTest::addColumn<bool>("trayShown");
        QTest::addColumn<bool>("byShortcut");
        QTest::newRow("with a tray, close button") << true << false;
        QTest::newRow("with a tray, Ctrl+W") << true << true;
        QTest::newRow("without a tray, close button") << false << false;
        QTest::newRow("without a tray, Ctrl+W") << false << true;
    }

    void closingTheRealWindow() {
        QFETCH(bool, trayShown);
        QFETCH(bool, byShortcut);
        // Declared before the window so that it is destroyed after it, as the window is given a
        // pointer to it.
        QQmlEngine engine;
        MainWindow window(&engine);
        QCOMPARE(window.title(), u"Ondrake Zude"_s);
        QCOMPARE(window.objectName(), u"main"_s);
        QCOMPARE(window.size(), QSize(460, 720));
        QCOMPARE(window.minimumSize(), QSize(420, 640));

        QWindowControl control(&window);
        int quits = 0;
        TrayActions actions(control, trayShown, [&] { ++quits; });
        QObject::connect(&window, &MainWindow::closeRequested, &window,
                         [&] { actions.onCloseRequest(); });

        // Attached before show(), or the first change to true would be missed.
        QSignalSpy seen(&window, &MainWindow::seenChanged);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.seen());
        QCOMPARE(seen, QList<QVariantList>{{true}});
        if (byShortcut)
            QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
        else
            QVERIFY(window.close() == false);
        // Had the close event been accepted, Qt would have destroyed the platform window and the
        // handle would be null.
        QVERIFY(window.handle() != nullptr); // not destroyed
        // A minimized window still counts as visible in Qt, so without a tray this stays true and
        // the window state below tells the difference.
        QCOMPARE(window.isVisible(), !trayShown);
        QCOMPARE(window.windowState(), trayShown ? Qt::WindowNoState : Qt::WindowMinimized);
        // Hidden or minimized, nobody sees it.
        QVERIFY(!window.seen());
        QCOMPARE(seen, (QList<QVariantList>{{true}, {false}}));

        // A second start brings it back either way.
        actions.onAnotherStart();
        QVERIFY(window.isVisible());
        QCOMPARE(window.windowState(), Qt::WindowNoState);
        QVERIFY(window.seen());
        // The spy keeps the whole history: shown, closed, brought back. A repeated signal at any
        // step would make the list longer and fail.
        QCOMPARE(seen, (QList<QVariantList>{{true}, {false}, {true}}));
        QCOMPARE(quits, 0);
    }

    void trayClicksToggleTheRealWindow() {
        QQmlEngine engine;
        MainWindow window(&engine);
        QWindowControl control(&window);
        TrayActions actions(control, true, [] {});
        // The window has never been shown, so the first click shows it and the second, starting
        // from that state, hides it.
        actions.onPointer({E::Kind::Click, E::Button::Left, E::State::Up});
        QVERIFY(window.isVisible());
        actions.onPointer({E::Kind::Click, E::Button::Left, E::State::Up});
        QVERIFY(!window.isVisible());
    }
};

// QSystemTrayIcon belongs to Qt Widgets and needs a QApplication, which QTEST_MAIN creates when
// the test is built with that module.
QTEST_MAIN(TestTray)
#include "tst_tray.moc"
