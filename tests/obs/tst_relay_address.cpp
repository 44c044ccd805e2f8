/*
 * Checks the functions that read, compare and merge SRT relay addresses, each with a table of rows
 * and one function that runs per row. The parse rows fix what becomes of host, port and streamid,
 * the compare rows build on those rules, and the merge rows show that merging works on the raw
 * text instead. Many rows hold odd input whose result is a rule in itself, so a changed
 * expectation means changed behaviour. The functions work on plain values, so no application
 * object or event loop is needed.
 */
#include "obs/relay_address.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Adds a row for an address that must parse. An empty port or streamid means that the address has
// none that can be used, not that it is rejected.
void parses(const char* name, const QString& text, const QString& host, const QString& port,
            const QString& streamid) {
    QTest::newRow(name) << QJsonValue(text) << true << host << port << streamid;
}
// Adds a row that must give no address. The three empty strings only fill the columns, as parse()
// does not look at them when valid is false.
void rejects(const char* name, const QJsonValue& value) {
    QTest::newRow(name) << value << false << QString() << QString() << QString();
}
} // namespace

class TestRelayAddress : public QObject {
    Q_OBJECT

private slots:
    void parse_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("streamid");

        parses("IPv4 with port", u"srt://192.0.2.10:9000?streamid=abc"_s, u"192.0.2.10"_s,
               u"9000"_s, u"abc"_s);
        // The brackets stay part of the host, and only the host changes case.
        parses("IPv6 literal, lower-cased", u"srt://[2001:DB8::1]:9000?streamid=x"_s,
               u"[2001:db8::1]"_s, u"9000"_s, u"x"_s);
        // Without brackets the host ends at the first colon, which leaves "2001". The text after
        // it, "db8", does not start with a digit, so there is no port, and the query does not
        // follow directly, so there is no streamid either.
        parses("IPv6 without brackets", u"srt://2001:db8::1:9000?streamid=x"_s, u"2001"_s,
               QString(), QString());
        parses("IPv6 literal without port", u"srt://[::1]"_s, u"[::1]"_s, QString(), QString());
        parses("IPv6 literal, slash and query", u"srt://[::1]:9000/?streamid=a"_s, u"[::1]"_s,
               u"9000"_s, u"a"_s);
        // Brackets with nothing between them are not an IPv6 literal, so the text up to the next
        // colon is taken as an ordinary host.
        parses("empty brackets are a plain host", u"srt://[]x:9000?streamid=a"_s, u"[]x"_s,
               u"9000"_s, u"a"_s);
        // With no closing bracket the plain host rule applies and stops at the first colon,
        // leaving just "[".
        parses("unclosed bracket", u"srt://[::1?streamid=a"_s, u"["_s, QString(), QString());
        // One slash may stand between the host or port and the query. With a longer path or a
        // second slash, as in the next two rows, the address still parses but its streamid is not
        // read.
        parses("slash before the query", u"srt://host/?streamid=a"_s, u"host"_s, QString(), u"a"_s);
        parses("path before the query", u"srt://host/live?streamid=a"_s, u"host"_s, QString(),
               QString());
        parses("two slashes before the query", u"srt://host//?streamid=a"_s, u"host"_s, QString(),
               QString());
        parses("fragment after the query", u"srt://host:9000?streamid=a#frag"_s, u"host"_s,
               u"9000"_s, u"a"_s);
        parses("fragment before the query", u"srt://host#f?streamid=a"_s, u"host"_s, QString(),
               QString());
        parses("spaces around, any case", u"  SRT://HOST:9000?StreamId=abc  "_s, u"host"_s,
               u"9000"_s, u"abc"_s);
        parses("tabs and line breaks around", u"\t\r\nsrt://host:1?streamid=a\r\n\t"_s, u"host"_s,
               u"1"_s, u"a"_s);
        // U+FEFF is not a space to QChar, so QString::trimmed() alone would leave it in front of
        // the scheme and the address would not parse.
        parses("no-break space and BOM around", u"\u00A0\uFEFFsrt://host?streamid=a\u00A0"_s,
               u"host"_s, QString(), u"a"_s);
        parses("non-ASCII host lower-cased", u"srt://\u00C9XAMPLE.TEST"_s, u"\u00E9xample.test"_s,
               QString(), QString());
        // The port is kept as text, so its zeros survive. This is also why 09000 and 9000 count as
        // different ports in compare_data().
        parses("port with leading zeros", u"srt://host:009000?streamid=a"_s, u"host"_s, u"009000"_s,
               u"a"_s);
        // The port is the run of digits after the colon. The text left over stands between it and
        // the question mark, so the streamid is lost while host and port are kept.
        parses("port followed by text", u"srt://host:9000extra?streamid=a"_s, u"host"_s, u"9000"_s,
               QString());
        parses("port not digits", u"srt://host:abc?streamid=a"_s, u"host"_s, QString(), QString());
        parses("colon without port", u"srt://host:?streamid=a"_s, u"host"_s, QString(), QString());
        // QChar::isDigit() accepts these characters as well, so the port has to be matched against
        // ASCII 0 to 9.
        parses("fullwidth digits are no port", u"srt://host:\uFF19\uFF10?streamid=a"_s, u"host"_s,
               QString(), QString());
        parses("Arabic-Indic digits are no port", u"srt://host:\u0669?streamid=a"_s, u"host"_s,
               QString(), QString());

        parses("first streamid wins", u"srt://host?streamid=a&streamid=b"_s, u"host"_s, QString(),
               u"a"_s);
        parses("streamid without =", u"srt://host?streamid"_s, u"host"_s, QString(), QString());
        // The first piece with the key decides, even when it has no value: b is not used as a
        // fallback. The same holds for the empty value two rows down.
        parses("streamid without = still comes first", u"srt://host?streamid&streamid=b"_s,
               u"host"_s, QString(), QString());
        parses("empty streamid", u"srt://host?streamid=&streamid=b"_s, u"host"_s, QString(),
               QString());
        // Key and value are split at the first equals sign only, so any further ones belong to the
        // value.
        parses("value after the first =", u"srt://host?streamid==a"_s, u"host"_s, QString(),
               u"=a"_s);
        parses("= inside the value", u"srt://host?streamid=a=b"_s, u"host"_s, QString(), u"a=b"_s);
        parses("empty pieces skipped", u"srt://host?x=1&&streamid=a"_s, u"host"_s, QString(),
               u"a"_s);
        parses("key with a suffix is another key", u"srt://host?streamidx=a&streamid=b"_s,
               u"host"_s, QString(), u"b"_s);
        parses("key in capitals", u"srt://host?STREAMID=a"_s, u"host"_s, QString(), u"a"_s);
        // The fragment starts at the raw #, so the streamid is empty. A streamid that contains #
        // has to be written with %23, as in the row for encoded reserved characters.
        parses("raw # ends the query", u"srt://host?streamid=#!::r=live"_s, u"host"_s, QString(),
               QString());

        parses("percent and plus decoded", u"srt://host?streamid=x%20y+z"_s, u"host"_s, QString(),
               u"x y z"_s);
        // Plus signs must become spaces before the escapes are decoded. In the other order the
        // plus from %2B would turn into a space too.
        parses("encoded plus is a plus", u"srt://host?streamid=%2B+"_s, u"host"_s, QString(),
               u"+ "_s);
        parses("encoded reserved characters", u"srt://host?streamid=%23%26%3D"_s, u"host"_s,
               QString(), u"#&="_s);
        parses("three-byte UTF-8", u"srt://host?streamid=%E2%82%AC"_s, u"host"_s, QString(),
               u"\u20AC"_s);
        parses("lower-case hex", u"srt://host?streamid=%e2%82%ac"_s, u"host"_s, QString(),
               u"\u20AC"_s);
        parses("mixed-case hex", u"srt://host?streamid=%c3%A9"_s, u"host"_s, QString(),
               u"\u00E9"_s);
        parses("four-byte UTF-8", u"srt://host?streamid=%F0%9F%98%80"_s, u"host"_s, QString(),
               u"\U0001F600"_s);
        // F4 8F BF BF is U+10FFFF, the last code point there is. The row "above U+10FFFF" goes one
        // further, to F4 90 80 80, and is left undecoded.
        parses("highest code point", u"srt://host?streamid=%F4%8F%BF%BF"_s, u"host"_s, QString(),
               u"\U0010FFFF"_s);
        // Characters outside ASCII may stand in the text unescaped, next to escapes that decode to
        // the same character.
        parses("escapes between characters", u"srt://host?streamid=\u00E9%C3%A9a%41"_s, u"host"_s,
               QString(), u"\u00E9\u00E9aA"_s);
        parses("lone percent", u"srt://host?streamid=100%"_s, u"host"_s, QString(), u"100%"_s);
        // Decoding is all or nothing: one broken escape leaves the whole value as written, so the
        // plus does not become a space. In the next row even the valid %20 stays.
        parses("short escape keeps plus signs", u"srt://host?streamid=a+b%2"_s, u"host"_s,
               QString(), u"a+b%2"_s);
        parses("escape not hex", u"srt://host?streamid=a+%ZZ%20"_s, u"host"_s, QString(),
               u"a+%ZZ%20"_s);
        // C0 80 would be a two-byte spelling of U+0000. UTF-8 allows only the shortest form, so
        // this and the next two rows count as undecodable and keep their text.
        parses("overlong two-byte NUL", u"srt://host?streamid=%C0%80"_s, u"host"_s, QString(),
               u"%C0%80"_s);
        parses("overlong three-byte", u"srt://host?streamid=%E0%80%AF"_s, u"host"_s, QString(),
               u"%E0%80%AF"_s);
        parses("overlong four-byte", u"srt://host?streamid=%F0%82%82%AC"_s, u"host"_s, QString(),
               u"%F0%82%82%AC"_s);
        // ED A0 80 would give U+D800, half of a surrogate pair, which is not a character and not
        // allowed in UTF-8.
        parses("encoded surrogate", u"srt://host?streamid=a+%ED%A0%80"_s, u"host"_s, QString(),
               u"a+%ED%A0%80"_s);
        parses("above U+10FFFF", u"srt://host?streamid=%F4%90%80%80"_s, u"host"_s, QString(),
               u"%F4%90%80%80"_s);
        parses("lone continuation byte", u"srt://host?streamid=%80"_s, u"host"_s, QString(),
               u"%80"_s);
        // E2 announces three bytes and only two are there. A lenient decoder would put a
        // replacement character here instead of keeping the text.
        parses("truncated sequence at the end", u"srt://host?streamid=%E2%82"_s, u"host"_s,
               QString(), u"%E2%82"_s);
        parses("truncated sequence before a character", u"srt://host?streamid=%E2%82x"_s, u"host"_s,
               QString(), u"%E2%82x"_s);
        // The character in the middle is U+0082 itself, not an escape. If it were taken for a
        // byte, E2 82 AC would form a euro sign, so a sequence must consist of adjacent escapes.
        parses("sequence split by a character", u"srt://host?streamid=%E2\u0082%AC"_s, u"host"_s,
               QString(), u"%E2\u0082%AC"_s);
        parses("invalid byte F5", u"srt://host?streamid=%F5%80%80%80"_s, u"host"_s, QString(),
               u"%F5%80%80%80"_s);

        rejects("scheme only", QJsonValue(u"srt://"_s));
        rejects("empty host", QJsonValue(u"srt:///x"_s));
        rejects("query without host", QJsonValue(u"srt://?streamid=a"_s));
        rejects("one slash", QJsonValue(u"srt:/host"_s));
        rejects("other scheme", QJsonValue(u"udp://host:9000"_s));
        rejects("scheme not at the start", QJsonValue(u"x srt://host"_s));
        // U+017F folds to s in Unicode case folding, so the scheme has to be compared without
        // regard to ASCII case only.
        rejects("long s in the scheme", QJsonValue(u"\u017Frt://host"_s));
        rejects("empty text", QJsonValue(QString()));
        rejects("blanks only", QJsonValue(u" \t\n"_s));
        // Values that are not strings are rejected by type: neither the url inside an object nor
        // the first element of an array is looked at.
        rejects("number", QJsonValue(9000));
        rejects("bool", QJsonValue(true));
        rejects("null", QJsonValue(QJsonValue::Null));
        rejects("undefined", QJsonValue(QJsonValue::Undefined));
        rejects("object", QJsonValue(QJsonObject{{u"url"_s, u"srt://host"_s}}));
        rejects("array", QJsonValue(QJsonArray{u"srt://host"_s}));
    }

    void parse() {
        QFETCH(QJsonValue, value);
        QFETCH(bool, valid);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, streamid);

        const std::optional<SrtAddress> parsed = parseSrtAddress(value);
        // Checked before the fields are read, as QCOMPARE leaves the function on failure and an
        // empty optional is never dereferenced.
        QCOMPARE(parsed.has_value(), valid);
        if (valid) {
            QCOMPARE(parsed->host, host);
            QCOMPARE(parsed->port, port);
            QCOMPARE(parsed->streamid, streamid);
        }
        // Passing the string itself must give the same result as passing it as a JSON value.
        // Comparing the optionals covers rejected text too, where both are empty.
        if (value.isString())
            QVERIFY(parseSrtAddress(value.toString()) == parsed);
    }

    // A relay is the same when host, port and streamid all match, a stream when the streamids
    // match. No row can therefore have sameRelay true and sameStream false.
    void compare_data() {
        QTest::addColumn<QJsonValue>("a");
        QTest::addColumn<QJsonValue>("b");
        QTest::addColumn<bool>("sameRelay");
        QTest::addColumn<bool>("sameStream");

        const auto row = [](const char* name, const QJsonValue& a, const QJsonValue& b,
                            bool sameRelay, bool sameStream) {
            QTest::newRow(name) << a << b << sameRelay << sameStream;
        };
        row("identical", u"srt://host:9000?streamid=a"_s, u"srt://host:9000?streamid=a"_s, true,
            true);
        row("host in another case", u"srt://host:9000?streamid=a"_s,
            u"srt://HOST:9000?streamid=a"_s, true, true);
        row("IPv6 literal in another case", u"srt://[2001:db8::1]:1?streamid=a"_s,
            u"srt://[2001:DB8::1]:1?streamid=a"_s, true, true);
        // Hosts are compared as text after lower-casing, so two spellings of one IPv6 address are
        // different relays.
        row("IPv6 literal written otherwise", u"srt://[::1]:1?streamid=a"_s,
            u"srt://[0::1]:1?streamid=a"_s, false, true);
        // Only host, port and streamid count. The added latency, the slash, the fragment and the
        // blanks make no difference.
        row("blanks, scheme case, slash and other options", u"srt://host:1?streamid=a"_s,
            u" SRT://host:1/?latency=5&streamid=a#x "_s, true, true);
        // Streamids are compared after decoding: %20 and + both give a space.
        row("streamid written otherwise", u"srt://host?streamid=x%20y"_s,
            u"srt://host?streamid=x+y"_s, true, true);
        // A missing port is not filled in with a default, so it differs from every written port.
        row("no port against a port", u"srt://host?streamid=a"_s, u"srt://host:9000?streamid=a"_s,
            false, true);
        row("leading zero in a port", u"srt://host:09000?streamid=a"_s,
            u"srt://host:9000?streamid=a"_s, false, true);
        row("other host and port", u"srt://192.0.2.10:1?streamid=a"_s,
            u"srt://192.0.2.20:2?streamid=a"_s, false, true);
        row("streamids differ", u"srt://host:1?streamid=a"_s, u"srt://host:1?streamid=b"_s, false,
            false);
        row("streamids differ in case", u"srt://host:1?streamid=a"_s, u"srt://host:1?streamid=A"_s,
            false, false);
        // Without a streamid there is nothing to recognise a stream by, so even identical
        // addresses do not match. An empty streamid counts as missing.
        row("neither has a streamid", u"srt://host:1"_s, u"srt://host:1"_s, false, false);
        row("empty streamids", u"srt://host:1?streamid="_s, u"srt://host:1?streamid="_s, false,
            false);
        row("second has no streamid", u"srt://host:1?streamid=a"_s, u"srt://host:1"_s, false,
            false);
        row("first has no streamid", u"srt://host:1"_s, u"srt://host:1?streamid=a"_s, false, false);
        // Two addresses that do not parse are not equal either, although comparing two empty
        // optionals directly would say so.
        row("not parsing, against itself", u"udp://host:1?streamid=a"_s,
            u"udp://host:1?streamid=a"_s, false, false);
        row("not parsing, against a relay", u"udp://host:1?streamid=a"_s,
            u"srt://host:1?streamid=a"_s, false, false);
        row("relay against one not parsing", u"srt://host:1?streamid=a"_s,
            u"udp://host:1?streamid=a"_s, false, false);
        row("relay against undefined", u"srt://host:1?streamid=a"_s,
            QJsonValue(QJsonValue::Undefined), false, false);
        row("number against itself", 1, 1, false, false);
    }

    void compare() {
        QFETCH(QJsonValue, a);
        QFETCH(QJsonValue, b);
        QFETCH(bool, sameRelay);
        QFETCH(bool, sameStream);

        QCOMPARE(isSameRelay(a, b), sameRelay);
        QCOMPARE(isSameStream(a, b), sameStream);
        // The same answers are expected when the addresses are passed as strings instead of JSON
        // values.
        if (a.isString() && b.isString()) {
            QCOMPARE(isSameRelay(a.toString(), b.toString()), sameRelay);
            QCOMPARE(isSameStream(a.toString(), b.toString()), sameStream);
        }
    }

    // The result is the new address as written, followed by those query pieces of the current
    // address whose key the new one lacks.
    void merge_data() {
        QTest::addColumn<QString>("newAddress");
        QTest::addColumn<QJsonValue>("current");
        QTest::addColumn<QString>("merged");

        QTest::newRow("current options kept")
            << u"srt://192.0.2.20:9000?streamid=play/abc"_s
            << QJsonValue(u"srt://192.0.2.10:9000?streamid=play/abc&latency=2000&mode=caller"_s)
            << u"srt://192.0.2.20:9000?streamid=play/abc&latency=2000&mode=caller"_s;
        // LATENCY is dropped because the new address has latency. Both x pieces stay, since
        // repeats within the current query are not removed, and so does =y, whose key is empty.
        QTest::newRow("new options win in any case, pieces kept as written")
            << u"srt://192.0.2.20:9000?streamid=a&latency=200"_s
            << QJsonValue(u"srt://192.0.2.10:9000?LATENCY=2000&x&x&=y"_s)
            << u"srt://192.0.2.20:9000?streamid=a&latency=200&x&x&=y"_s;
        // The new address has no query yet, so the first added piece is joined with a question
        // mark. The old streamid is carried over like any other option.
        QTest::newRow("new without query")
            << u"srt://192.0.2.20:9000"_s
            << QJsonValue(u"srt://192.0.2.10:9000?streamid=old&Latency=1"_s)
            << u"srt://192.0.2.20:9000?streamid=old&Latency=1"_s;
        // The query is found behind a path here, although parsing reads no streamid in that
        // position. It ends at the #, so z=1 is not taken over.
        QTest::newRow("current with path and fragment")
            << u"srt://192.0.2.20:9000?streamid=a"_s
            << QJsonValue(u"srt://192.0.2.10/live?latency=1#f&z=1"_s)
            << u"srt://192.0.2.20:9000?streamid=a&latency=1"_s;
        // A key without a value still counts as present and keeps latency=1 out.
        QTest::newRow("new key without value")
            << u"srt://h?streamid=a&latency"_s << QJsonValue(u"srt://h?latency=1&mode=caller"_s)
            << u"srt://h?streamid=a&latency&mode=caller"_s;
        // Pieces are copied without decoding and encoding them again, which could change a
        // passphrase or fail on %ZZ.
        QTest::newRow("escapes not decoded")
            << u"srt://h?streamid=a"_s
            << QJsonValue(u"srt://h?streamid=b&passphrase=p%2Bq+r&x=%ZZ"_s)
            << u"srt://h?streamid=a&passphrase=p%2Bq+r&x=%ZZ"_s;
        QTest::newRow("question mark inside a piece")
            << u"srt://h"_s << QJsonValue(u"srt://h?a=1?b=2&c"_s) << u"srt://h?a=1?b=2&c"_s;
        // The new address is not taken apart to choose the separator: a question mark anywhere in
        // it, here behind the #, means that & is used.
        QTest::newRow("question mark anywhere in the new address")
            << u"srt://h#a?b"_s << QJsonValue(u"srt://h?latency=1"_s) << u"srt://h#a?b&latency=1"_s;
        QTest::newRow("new address not checked")
            << u"udp://h"_s << QJsonValue(u"srt://h?latency=1"_s) << u"udp://h?latency=1"_s;
        // The empty pieces from && and the trailing & are dropped, so no stray separator is added.
        QTest::newRow("nothing to add") << u"srt://h2?streamid=a&latency=5"_s
                                        << QJsonValue(u"srt://h1?streamid=b&&LATENCY=1&"_s)
                                        << u"srt://h2?streamid=a&latency=5"_s;
        QTest::newRow("current without query")
            << u"srt://h2?streamid=a"_s << QJsonValue(u"srt://h1:9000"_s)
            << u"srt://h2?streamid=a"_s;
        // The current address has to parse as SRT before anything is taken from it. Otherwise the
        // new address comes back unchanged, as in the remaining rows.
        QTest::newRow("current not SRT") << u"srt://192.0.2.20:9000?streamid=a"_s
                                         << QJsonValue(u"udp://192.0.2.10:9000?latency=1"_s)
                                         << u"srt://192.0.2.20:9000?streamid=a"_s;
        QTest::newRow("current without host")
            << u"srt://h?streamid=a"_s << QJsonValue(u"srt://?latency=1"_s)
            << u"srt://h?streamid=a"_s;
        QTest::newRow("current undefined")
            << u"srt://h?streamid=a"_s << QJsonValue(QJsonValue::Undefined)
            << u"srt://h?streamid=a"_s;
        QTest::newRow("current a number")
            << u"srt://h?streamid=a"_s << QJsonValue(9000) << u"srt://h?streamid=a"_s;
    }

    void merge() {
        QFETCH(QString, newAddress);
        QFETCH(QJsonValue, current);
        QFETCH(QString, merged);
        QCOMPARE(mergeRelayQuery(newAddress, current), merged);
    }
};

QTEST_APPLESS_MAIN(TestRelayAddress)
#include "tst_relay_address.moc"
