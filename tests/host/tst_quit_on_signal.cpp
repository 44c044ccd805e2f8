#include "host/quit_on_signal.h"

#include <QTest>

#include <csignal>

class TestQuitOnSignal : public QObject {
    Q_OBJECT

private slots:
    void quitsOnEachSignal_data() {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM (kill, logout)") << SIGTERM;
        QTest::newRow("SIGINT (Ctrl+C)") << SIGINT;
        QTest::newRow("SIGHUP (terminal closed)") << SIGHUP;
    }

    // The quit runs on the event loop, once per signal, and the handler goes with its owner.
    void quitsOnEachSignal() {
        QFETCH(int, number);
        struct sigaction before = {};
        QVERIFY(::sigaction(number, nullptr, &before) == 0);
        int quits = 0;
        {
            QuitOnSignal quitOnSignal([&] { ++quits; });
            QCOMPARE(quits, 0);
            QVERIFY(::raise(number) == 0);
            QCOMPARE(quits, 0); // not from inside the handler
            QTRY_COMPARE(quits, 1);
            QVERIFY(::raise(number) == 0);
            QTRY_COMPARE(quits, 2);
        }
        struct sigaction now = {};
        QVERIFY(::sigaction(number, nullptr, &now) == 0);
        QVERIFY(now.sa_handler == before.sa_handler);
    }

    // Windows: only the end itself quits, not the question before it, which may be cancelled.
    void windowsQuitsAtTheEndOfTheSession_data() {
        QTest::addColumn<unsigned>("message");
        QTest::addColumn<quintptr>("wParam");
        QTest::addColumn<bool>("quits");
        QTest::newRow("WM_QUERYENDSESSION") << 0x0011u << quintptr(0) << false;
        QTest::newRow("WM_ENDSESSION, the end cancelled") << 0x0016u << quintptr(0) << false;
        QTest::newRow("WM_ENDSESSION, the session ends") << 0x0016u << quintptr(1) << true;
        QTest::newRow("WM_CLOSE") << 0x0010u << quintptr(1) << false;
    }

    void windowsQuitsAtTheEndOfTheSession() {
        QFETCH(unsigned, message);
        QFETCH(quintptr, wParam);
        QFETCH(bool, quits);
        QCOMPARE(windowsSessionEnds(message, wParam), quits);
    }
};

QTEST_MAIN(TestQuitOnSignal)
#include "tst_quit_on_signal.moc"
