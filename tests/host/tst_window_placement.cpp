/*
 * Checks how a saved window rectangle is fitted to the screens at hand and how it travels through
 * a settings file. The table test is plain arithmetic on a made-up pair of screens, so its results
 * don't depend on the machine. The round trip uses real QWindow objects and the primary screen,
 * and hands the place from one window to the next through an INI file in a temporary folder.
 */
#include "host/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<QRect>)

class TestWindowPlacement : public QObject {
    Q_OBJECT

private slots:
    void placeOnScreens_data() {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<std::optional<QRect>>("placed");
        // Two screens side by side, the right one smaller.
        QTest::newRow("on the first screen")
            << QRect(100, 80, 460, 720) << std::optional(QRect(100, 80, 460, 720));
        QTest::newRow("on the second screen")
            << QRect(2000, 50, 460, 700) << std::optional(QRect(2000, 50, 460, 700));
        // The rectangle spans x 1600 to 2060, past the first screen's right edge at 1920, so it
        // moves left to 1920 - 460 = 1460 and keeps its size.
        QTest::newRow("hanging over the first screen's edge, pulled in")
            << QRect(1600, 50, 460, 720) << std::optional(QRect(1460, 50, 460, 720));
        // 100 + 700 = 800 exceeds the height of 768, so the top becomes 768 - 700 = 68.
        QTest::newRow("hanging below the second screen, pulled up")
            << QRect(2000, 100, 460, 700) << std::optional(QRect(2000, 68, 460, 700));
        QTest::newRow("taller than its screen, shrunk")
            << QRect(2000, 0, 460, 1000) << std::optional(QRect(2000, 0, 460, 768));
        QTest::newRow("on a screen that is gone")
            << QRect(4000, 100, 460, 720) << std::optional<QRect>();
        // The lower part, down to y = 420, would still show on the first screen, yet the place is
        // given up because the top edge lies on no screen.
        QTest::newRow("title bar above every screen")
            << QRect(100, -300, 460, 720) << std::optional<QRect>();
        QTest::newRow("nothing saved") << QRect() << std::optional<QRect>();
    }

    void placeOnScreens() {
        QFETCH(QRect, saved);
        QFETCH(std::optional<QRect>, placed);
        const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1366, 768)};
        QCOMPARE(WindowPlacement::placeOnScreens(saved, screens), placed);
    }

    // A window comes back where and as large as it was; a file without a place leaves it as made.
    void roundTrip() {
        QTemporaryDir folder;
        const QString file = folder.filePath(u"settings.ini"_s);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Measured from the real screen's available area, so the rectangle lies near its corner
        // and comes back unchanged.
        const QRect place(screen.left() + 30, screen.top() + 20, 300, 250);

        QWindow untouched;
        untouched.resize(200, 150);
        WindowPlacement(file).restore(untouched);
        QCOMPARE(untouched.size(), QSize(200, 150));

        QWindow first;
        first.setGeometry(place);
        WindowPlacement(file).save(first);
        QWindow second;
        WindowPlacement(file).restore(second);
        QCOMPARE(second.geometry(), place);

        // The same file keeps what else the program remembers there.
        QSettings(file, QSettings::IniFormat).setValue(u"ondrake.relaySource.srv"_s, u"Relay"_s);
        WindowPlacement(file).save(second);
        QCOMPARE(QSettings(file, QSettings::IniFormat).value(u"ondrake.relaySource.srv"_s),
                 QVariant(u"Relay"_s));
    }
};

QTEST_MAIN(TestWindowPlacement)
#include "tst_window_placement.moc"
