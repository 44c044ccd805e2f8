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
};

QTEST_MAIN(TestQuitOnSignal)
#include "tst_quit_on_signal.moc"
