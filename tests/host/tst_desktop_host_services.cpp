/*
 * Exercises DesktopHostServices with its outside effects replaced: a fake window records the calls
 * made to it, and a function passed to the constructor stands in for opening an address. Session
 * storage is real and works in a temporary folder. Each test builds its own store and host, then
 * awaits one call at a time and checks both the returned result and the recorded effect.
 */
#include "awaited.h"
#include "fake_window.h"
#include "host/desktop_host_services.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestDesktopHostServices : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Needed only to construct the host; no test here asks for an update.
    Updater m_updater{UpdaterSettings{}};

private slots:
    // The scheme alone decides, in whatever case it is written, since QUrl lower-cases it. An
    // address without a scheme is refused rather than completed to a web address.
    void openUrlAllowsOnlyWebMailAndPhone_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << u"https://zude.com/dashboard/config"_s << true;
        QTest::newRow("http") << u"http://127.0.0.1:8080/approve?code=1"_s << true;
        QTest::newRow("upper-case scheme") << u"HTTPS://zude.com"_s << true;
        QTest::newRow("mailto") << u"mailto:help@zude.com"_s << true;
        QTest::newRow("tel") << u"tel:+15551234"_s << true;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
        QTest::newRow("custom protocol") << u"steam://run/1"_s << false;
        QTest::newRow("no scheme") << u"zude.com/pricing"_s << false;
        QTest::newRow("empty") << QString() << false;
    }

    void openUrlAllowsOnlyWebMailAndPhone() {
        QFETCH(QString, address);
        QFETCH(bool, opens);

        SessionStore store(m_dir.path());
        SystemActions actions;
        FakeWindow window;
        QList<QUrl> opened;
        // The opener records the address instead of starting a browser, and returns true to report
        // success.
        DesktopHostServices host(store, actions, window, m_updater, [&](const QUrl& url) {
            opened << url;
            return true;
        });
        const auto result = awaited(host.openUrl(address));
        QCOMPARE(result.has_value(), opens);
        // A refused address must never reach the opener, and the caller gets a non-empty reason.
        QCOMPARE(opened.size(), opens ? 1 : 0);
        if (!opens)
            QVERIFY(!result.error().isEmpty());
    }

    void openUrlReportsAHandlerThatFails() {
        SessionStore store(m_dir.path());
        SystemActions actions;
        FakeWindow window;
        // The address itself is allowed here, so the error can come only from the opener's false.
        DesktopHostServices host(store, actions, window, m_updater,
                                 [](const QUrl&) { return false; });
        QVERIFY(!awaited(host.openUrl(u"https://zude.com"_s)));
    }

    void versionWindowAndSession() {
        SessionStore store(m_dir.path());
        SystemActions actions;
        FakeWindow window;
        DesktopHostServices host(store, actions, window, m_updater,
                                 [](const QUrl&) { return true; });

        // The version main() gives the application, which may differ from the project's.
        QCoreApplication::setApplicationVersion(u"0.5.1"_s);
        // The version is set after the host was built, so it has to be read at the time of the
        // call.
        QCOMPARE(awaited(host.appVersion()).value(), u"0.5.1"_s);

        QVERIFY(awaited(host.hideWindow()));
        QCOMPARE(window.calls, QStringList{u"hide"_s});

        // Having no stored session is a success with an empty value, not an error. The folder is
        // shared by all tests of the class, so this relies on no other test saving a session.
        QCOMPARE(awaited(host.loadSession()).value(), std::nullopt);
        const Session session{u"pw"_s, {}, {}, {}, {}, {}};
        QVERIFY(awaited(host.saveSession(session)));
        QCOMPARE(awaited(host.loadSession()).value(), std::optional(session));
        QVERIFY(awaited(host.clearSession()));
        // After clearing, the store answers as it did before anything was saved.
        QCOMPARE(awaited(host.loadSession()).value(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestDesktopHostServices)
#include "tst_desktop_host_services.moc"
