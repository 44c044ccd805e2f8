/*
 * Checks lowerCased() against the results of JavaScript's toLowerCase(), which differ from a
 * letter-by-letter mapping in two ways: İ grows to two characters, and a capital sigma depends on
 * its neighbours. A sigma becomes ς when a cased letter comes before it and none after it, looking
 * past dots, apostrophes and accents; otherwise it becomes σ. Each row is lowered in a call of its
 * own.
 */
#include "common/lower_case.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestLowerCase : public QObject {
    Q_OBJECT

private slots:
    // Expected values as JavaScript's toLowerCase() gives them.
    void likeJavaScript_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lowered");

        QTest::newRow("ASCII") << u"Main Scene 2"_s << u"main scene 2"_s;
        QTest::newRow("Kelvin sign to k") << u"\u212A"_s << u"k"_s;
        QTest::newRow("dotted capital I: i and a combining dot")
            << u"İSTANBUL"_s << u"i\u0307stanbul"_s;
        QTest::newRow("sigma ending a word") << u"ΟΔΟΣ"_s << u"οδος"_s;
        QTest::newRow("sigma alone") << u"Σ"_s << u"σ"_s;
        QTest::newRow("sigma inside a word") << u"ΟΔΟΣΟ"_s << u"οδοσο"_s;
        QTest::newRow("sigma before a blank") << u"ΑΣ Β"_s << u"ας β"_s;
        QTest::newRow("sigma alone before a dot") << u"Σ."_s << u"σ."_s;
        QTest::newRow("sigma ending a word before a dot") << u"ΑΣ."_s << u"ας."_s;
        QTest::newRow("dot between letter and sigma is skipped") << u"Α.Σ"_s << u"α.ς"_s;
        QTest::newRow("apostrophe before a letter is skipped") << u"ΑΣ'Β"_s << u"ασ'β"_s;
        QTest::newRow("accent before the sigma is skipped") << u"Α\u0301Σ"_s << u"α\u0301ς"_s;
        QTest::newRow("accent after the sigma is skipped") << u"ΑΣ\u0301"_s << u"ας\u0301"_s;
        QTest::newRow("accent, then a letter") << u"ΑΣ\u0301Β"_s << u"ασ\u0301β"_s;
        // A digit ends the word, so the sigma before it is final.
        QTest::newRow("digit is not a letter") << u"ΑΣ1"_s << u"ας1"_s;
        QTest::newRow("two sigmas") << u"ΑΣΣ"_s << u"ασς"_s;
        // The first sigma has a letter after it and gives σ; the second has one before it and
        // gives ς.
        QTest::newRow("sigmas alone") << u"ΣΣ"_s << u"σς"_s;
        QTest::newRow("already lower sigma stays") << u"ΑσΣ"_s << u"ασς"_s;
        QTest::newRow("ordinal indicator is cased") << u"ªΣ"_s << u"ªς"_s;
        // The letter takes two UTF-16 units, so the look back has to join them to see that it is
        // cased.
        QTest::newRow("letter outside the BMP before") << u"\U0001D400Σ"_s << u"\U0001D400ς"_s;
        QTest::newRow("squared capital after is cased") << u"ΑΣ\U0001F130"_s << u"ασ\U0001F130"_s;
        QTest::newRow("after İ") << u"İΣ"_s << u"i\u0307ς"_s;
        // Built from a QChar because a literal cannot name a surrogate code point. It is not a
        // cased letter, so the sigma counts as alone.
        const QString lone(QChar(0xD800));
        QTest::newRow("lone surrogate kept") << lone + u"Σ"_s << lone + u"σ"_s;
        QTest::newRow("empty") << QString() << QString();
    }

    void likeJavaScript() {
        QFETCH(QString, text);
        QFETCH(QString, lowered);
        QCOMPARE(lowerCased(text), lowered);
    }
};

QTEST_GUILESS_MAIN(TestLowerCase)
#include "tst_lower_case.moc"
