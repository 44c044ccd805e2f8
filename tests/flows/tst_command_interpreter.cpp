/*
 * Feeds command texts to a CommandInterpreter that talks to a fake OBS server and fake host
 * services, then compares the resulting log lines, OBS requests and host calls. A case sets up the
 * server's replies, connects the client where OBS is needed, runs a text to its end and reads the
 * log afterwards. The table-driven cases cover which texts count as commands, how a scene name is
 * matched when OBS refuses it, and how blanks around the name are cut. One case sends the same
 * text through a chat listener as well, so that both ways into the interpreter are held to the
 * same result.
 */
#include "awaited.h"
#include "fake_chat_server.h"
#include "fake_host_services.h"
#include "fake_obs_server.h"
#include "flows/activity_log.h"
#include "flows/chat_connection.h"
#include "flows/chat_listener.h"
#include "flows/command_interpreter.h"
#include "log_lines.h"
#include "obs/obs_client.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The first name doubles as the current program scene. value(0) yields an empty string for an
// empty list, so the "no scenes" row can use this helper too.
QJsonObject sceneList(const QStringList& names) {
    QJsonArray scenes;
    for (const QString& name : names)
        scenes.append(QJsonObject{{u"sceneName"_s, name}});
    return {{u"scenes"_s, scenes}, {u"currentProgramSceneName"_s, names.value(0)}};
}

// OBS with the given scenes: SetCurrentProgramScene accepts exact names only, as OBS does.
struct Fixture {
    FakeHostServices host;
    FakeObsServer server;
    ObsClient obs;
    ActivityLog log;
    Timings timings;
    // Declared after obs, host and log because members are initialised in declaration order and
    // the interpreter is built from those three. The 50 ms shutdown delay is long enough to look
    // at the state before the shutdown call and short enough to wait for it.
    CommandInterpreter interpreter{obs, host, log, [] {
                                       Timings t;
                                       t.shutdownDelay = std::chrono::milliseconds(50);
                                       return t;
                                   }()};

    void withScenes(const QStringList& names) {
        server.handle(u"GetSceneList"_s, FakeObsReply::ok(sceneList(names)));
        // The names are captured by copy, since the handler runs later, when withScenes() has
        // returned and its argument may be gone.
        server.handle(u"SetCurrentProgramScene"_s, [names](const QJsonObject& data) {
            const QString name = data.value(u"sceneName"_s).toString();
            return names.contains(name)
                       ? FakeObsReply::ok()
                       : FakeObsReply::refuse(
                             600, u"No source was found by the name of `%1`."_s.arg(name));
        });
    }
    void connect() { QVERIFY(awaited(obs.connect(server.url()))); }
    // Returns once the handler's task has finished, so the log and the requests can be compared
    // right away. Work the interpreter puts off beyond that task, such as the shutdown, still has
    // to be waited for.
    void run(const QString& text) { awaited(interpreter.handleCommand(text)); }
    // Lists the scene names tried, in order, and leaves out other requests such as GetSceneList. A
    // fallback therefore shows as two entries, the name asked for and then the name found.
    QStringList sentScenes() const {
        QStringList names;
        for (const QJsonObject& request : server.requests()) {
            if (request.value(u"requestType"_s) == u"SetCurrentProgramScene"_s)
                names
                    << request.value(u"requestData"_s).toObject().value(u"sceneName"_s).toString();
        }
        return names;
    }
};

} // namespace

class TestCommandInterpreter : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a text, the complete log and the complete list of request types. Rows with
    // two empty lists are texts that must be ignored without a trace, not even an "incoming" line.
    void grammar_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QStringList>("requests");

        const QString p = u"#OndrakeLink_Cmd: "_s;
        QTest::newRow("StartStream")
            << p + u"StartStream"_s
            << QStringList{u"incoming: Start stream requested"_s, u"success: Stream started"_s}
            << QStringList{u"StartStream"_s};
        QTest::newRow("StopStream")
            << p + u"StopStream"_s
            << QStringList{u"incoming: Stop stream requested"_s, u"success: Stream stopped"_s}
            << QStringList{u"StopStream"_s};
        // The separator is "SceneSwitch: " with one blank; the rest, "  Main  ", is the name and
        // loses its outer blanks, so both log lines say "Main".
        QTest::newRow("SceneSwitch with blanks")
            << p + u"SceneSwitch:   Main  "_s
            << QStringList{u"incoming: Scene switch requested: Main"_s,
                           u"success: Scene changed to Main"_s}
            << QStringList{u"SetCurrentProgramScene"_s};
        // The command asks nothing of OBS. Its effect is the relayChanged signal, which grammar()
        // counts.
        QTest::newRow("RelayChanged")
            << p + u"RelayChanged"_s << QStringList{u"incoming: Your relay's address changed"_s}
            << QStringList{};
        // The command words are case-sensitive, unlike the scene names in the fallback below.
        QTest::newRow("lower-case word") << p + u"startstream"_s << QStringList{} << QStringList{};
        // Blanks are forgiven around a scene name only: after a bare command word, or before the
        // prefix, they make the text no command.
        QTest::newRow("trailing blank") << p + u"StartStream "_s << QStringList{} << QStringList{};
        QTest::newRow("leading blank")
            << u" "_s + p + u"StartStream"_s << QStringList{} << QStringList{};
        QTest::newRow("prefix without its blank")
            << u"#OndrakeLink_Cmd:StartStream"_s << QStringList{} << QStringList{};
        QTest::newRow("SceneSwitch without the blank after the colon")
            << p + u"SceneSwitch:Main"_s << QStringList{} << QStringList{};
        QTest::newRow("unknown word") << p + u"Explode"_s << QStringList{} << QStringList{};
        QTest::newRow("empty") << QString() << QStringList{} << QStringList{};
    }

    void grammar() {
        QFETCH(QString, text);
        QFETCH(QStringList, log);
        QFETCH(QStringList, requests);

        // The same replies are set up for every row, the ignored texts included. An ignored text
        // that reached OBS by mistake would therefore succeed and show up in both lists.
        Fixture f;
        f.withScenes({u"Main"_s});
        f.server.handle(u"StartStream"_s, FakeObsReply::ok());
        f.server.handle(u"StopStream"_s, FakeObsReply::ok());
        f.connect();
        // The spy has to exist before the text is run, as it records only signals emitted after
        // its construction.
        QSignalSpy relayChanged(&f.interpreter, &CommandInterpreter::relayChanged);
        f.run(text);
        QCOMPARE(logLines(f.log), log);
        QStringList sent;
        for (const QJsonObject& request : f.server.requests())
            sent << request.value(u"requestType"_s).toString();
        QCOMPARE(sent, requests);
        // RelayChanged is the one row whose text ends this way, so for the other rows this checks
        // that no signal is emitted.
        QCOMPARE(relayChanged.size(), text.endsWith(u"RelayChanged"_s) ? 1 : 0);
    }

    // The "sent" column shows the path taken: one name means the first request settled it or
    // nothing matched, two names mean the scene list supplied a second one.
    void sceneFallback_data() {
        QTest::addColumn<QStringList>("scenes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<QStringList>("sent");

        // "main" comes first in the scene list, yet "Main" is switched to, because the name is
        // tried as given before any comparison that ignores case.
        QTest::newRow("exact name")
            << QStringList{u"main"_s, u"Main"_s} << u"Main"_s << u"success: Scene changed to Main"_s
            << QStringList{u"Main"_s};
        QTest::newRow("other case")
            << QStringList{u"Intro"_s, u"Main"_s} << u"main"_s
            << u"success: Scene changed to Main"_s << QStringList{u"main"_s, u"Main"_s};
        // "Brb" equals neither scene exactly, while both become "brb" in lower case. The first one
        // listed, "BRB", wins.
        QTest::newRow("two scenes differing in case: first in OBS's order")
            << QStringList{u"BRB"_s, u"brB"_s} << u"Brb"_s << u"success: Scene changed to BRB"_s
            << QStringList{u"Brb"_s, u"BRB"_s};
        QTest::newRow("non-ASCII case")
            << QStringList{u"ÉCRAN"_s} << u"écran"_s << u"success: Scene changed to ÉCRAN"_s
            << QStringList{u"écran"_s, u"ÉCRAN"_s};
        // Lower-casing "ΟΔΟΣ" has to look at the position of the sigma: at the end of a word it
        // becomes ς, which gives "οδος" and matches. A letter-by-letter mapping to σ would miss
        // the scene.
        QTest::newRow("capital sigma ending a word is the final form")
            << QStringList{u"Intro"_s, u"οδος"_s} << u"ΟΔΟΣ"_s
            << u"success: Scene changed to οδος"_s << QStringList{u"ΟΔΟΣ"_s, u"οδος"_s};
        // The reverse direction: here the scene's name is the one in capitals, so it must be
        // lower-cased by the same rule as the requested name.
        QTest::newRow("final form against capitals")
            << QStringList{u"ΟΔΟΣ"_s} << u"οδος"_s << u"success: Scene changed to ΟΔΟΣ"_s
            << QStringList{u"οδος"_s, u"ΟΔΟΣ"_s};
        // Inside a word Σ becomes σ, so "ΑΣΒ" turns into "ασβ". The scene "αςβ" keeps its ς and is
        // passed over although it is listed first, so ς and σ must not be treated as equal.
        QTest::newRow("capital sigma inside a word is not final")
            << QStringList{u"αςβ"_s, u"ασβ"_s} << u"ΑΣΒ"_s << u"success: Scene changed to ασβ"_s
            << QStringList{u"ΑΣΒ"_s, u"ασβ"_s};
        // With no letter before it, Σ becomes plain σ, which differs from the scene "ς". The only
        // request is the refused one, and the error lists the scenes there are.
        QTest::newRow("capital sigma alone is not final")
            << QStringList{u"ς"_s} << u"Σ"_s << u"error: Scene \"Σ\" was not found. Available: ς"_s
            << QStringList{u"Σ"_s};
        // The lower case of İ is two code points, i and U+0307. The plain "istanbul" is therefore
        // no match, even though it comes first.
        QTest::newRow("dotted capital I is i and a combining dot")
            << QStringList{u"istanbul"_s, u"i\u0307stanbul"_s} << u"İSTANBUL"_s
            << u"success: Scene changed to i\u0307stanbul"_s
            << QStringList{u"İSTANBUL"_s, u"i\u0307stanbul"_s};
        QTest::newRow("no match") << QStringList{u"A"_s, u"B"_s} << u"C"_s
                                  << u"error: Scene \"C\" was not found. Available: A, B"_s
                                  << QStringList{u"C"_s};
        // With nothing to list, the message still ends in "Available: " and its blank.
        QTest::newRow("no scenes")
            << QStringList{} << u"C"_s << u"error: Scene \"C\" was not found. Available: "_s
            << QStringList{u"C"_s};
    }

    void sceneFallback() {
        QFETCH(QStringList, scenes);
        QFETCH(QString, name);
        QFETCH(QString, lastLine);
        QFETCH(QStringList, sent);

        Fixture f;
        f.withScenes(scenes);
        f.connect();
        f.run(u"#OndrakeLink_Cmd: SceneSwitch: "_s + name);
        QCOMPARE(logLines(f.log).first(), u"incoming: Scene switch requested: "_s + name);
        QCOMPARE(logLines(f.log).last(), lastLine);
        // Two lines in total: the refused first attempt leaves no line of its own when a second
        // one follows.
        QCOMPARE(logLines(f.log).size(), 2);
        QCOMPARE(f.sentScenes(), sent);
    }

    // The command poll hands the text on as received, the chat listener trims the message first;
    // the scene name is trimmed alike on both roads, as JavaScript's trim() does.
    void sceneNameTrimmedAlikeOnBothRoads_data() {
        QTest::addColumn<QString>("name"); // as it follows "SceneSwitch: "
        QTest::addColumn<QString>("trimmed");
        QTest::addColumn<QString>("lastLine");

        const QString changed = u"success: Scene changed to Main"_s;
        QTest::newRow("no-break spaces") << u"\u00A0Main\u00A0"_s << u"Main"_s << changed;
        QTest::newRow("byte order marks") << u"\uFEFFMain\uFEFF"_s << u"Main"_s << changed;
        QTest::newRow("ideographic space, tab, em space")
            << u"\u3000\tMain \u2003"_s << u"Main"_s << changed;
        // U+0085 is the character on which the trimming rules part: QString::trimmed() removes it,
        // JavaScript's trim() keeps it. With U+FEFF it is the other way round. The rows with these
        // two would fail if the name were cut by QString::trimmed().
        const QString kept = u"\u0085Main\u0085"_s;
        const QString notFound = u"error: Scene \"%1\" was not found. Available: Main"_s.arg(kept);
        QTest::newRow("next-line controls stay") << kept << kept << notFound;
        // Trimming stops at the first character that is no blank: U+00A0 and U+FEFF go from the
        // outside, and the U+0085 next to "Main" stays on both sides.
        QTest::newRow("next-line controls inside the blanks")
            << u"\u00A0\u0085Main\u0085\uFEFF"_s << kept << notFound;
    }

    void sceneNameTrimmedAlikeOnBothRoads() {
        QFETCH(QString, name);
        QFETCH(QString, trimmed);
        QFETCH(QString, lastLine);
        const QString text = u"#OndrakeLink_Cmd: SceneSwitch: "_s + name;

        Fixture poll;
        poll.withScenes({u"Main"_s});
        poll.connect();
        poll.run(text);
        QCOMPARE(poll.sentScenes().value(0), trimmed);
        QCOMPARE(logLines(poll.log).first(), u"incoming: Scene switch requested: "_s + trimmed);
        QCOMPARE(logLines(poll.log).last(), lastLine);

        Fixture chat;
        chat.withScenes({u"Main"_s});
        chat.connect();
        FakeChatServer server;
        ChatListener listener(chat.interpreter, chat.log, server.url(), [] { return 1; });
        const auto connection = listener.open(u"mychannel"_s);
        // The listener sends three messages of its own first. Waiting for them makes sure the
        // connection is up before the chat line is sent.
        QTRY_COMPARE(server.received.size(), 3);
        server.sendFrame(u":ondrake!ondrake@ondrake.tmi.twitch.tv PRIVMSG #mychannel :"_s + text +
                         u"\r\n"_s);
        QTRY_COMPARE(logLines(chat.log).last(), lastLine);
        // Compares the names that reached OBS, which would differ if the listener's own trimming
        // took more off the message than the interpreter does.
        QCOMPARE(chat.sentScenes(), poll.sentScenes());
        // Retired while the listener, the server and the interpreter still exist; they go out of
        // scope right after.
        connection->retire();
    }

    // Both the switch and the lookup of the scene list are refused. The log must give the reason
    // of the switch, since the lookup was only an attempt to rescue it.
    void sceneListFailureReportsTheFirstFailure() {
        Fixture f;
        f.server.handle(u"SetCurrentProgramScene"_s,
                        FakeObsReply::refuse(600, u"No source was found by the name of `x`."_s));
        f.server.handle(u"GetSceneList"_s, FakeObsReply::refuse(500, u"later failure"_s));
        f.connect();
        f.run(u"#OndrakeLink_Cmd: SceneSwitch: x"_s);
        QCOMPARE(logLines(f.log).last(),
                 u"error: OBS Error switching to x: No source was found by the name of `x`."_s);

        // The same with refusals that carry no comment: the reason then reads "Error" instead of
        // being left blank.
        Fixture silent;
        silent.server.handle(u"SetCurrentProgramScene"_s, FakeObsReply::refuse(600));
        silent.server.handle(u"GetSceneList"_s, FakeObsReply::refuse(500));
        silent.connect();
        silent.run(u"#OndrakeLink_Cmd: SceneSwitch: x"_s);
        QCOMPARE(logLines(silent.log).last(), u"error: OBS Error switching to x: Error"_s);
    }

    // connect() is not called, so the requests fail in the client. Only the scene switch adds the
    // reason; the start and stop lines stay the same whatever went wrong.
    void withoutObs() {
        Fixture f;
        f.run(u"#OndrakeLink_Cmd: StartStream"_s);
        f.run(u"#OndrakeLink_Cmd: StopStream"_s);
        f.run(u"#OndrakeLink_Cmd: SceneSwitch: Main"_s);
        QCOMPARE(logLines(f.log),
                 (QStringList{
                     u"incoming: Start stream requested"_s, u"error: OBS Error starting stream"_s,
                     u"incoming: Stop stream requested"_s, u"error: OBS Error stopping stream"_s,
                     u"incoming: Scene switch requested: Main"_s,
                     u"error: OBS Error switching to Main: Not connected"_s}));
    }

    void streamRequestsRefused() {
        Fixture f;
        f.server.handle(u"StartStream"_s, FakeObsReply::refuse(500));
        f.server.handle(u"StopStream"_s, FakeObsReply::refuse(501));
        f.connect();
        f.run(u"#OndrakeLink_Cmd: StartStream"_s);
        f.run(u"#OndrakeLink_Cmd: StopStream"_s);
        // Each command logs two lines, the request and its outcome, so the outcomes are at index 1
        // and 3.
        QCOMPARE(logLines(f.log)[1], u"error: OBS Error starting stream"_s);
        QCOMPARE(logLines(f.log)[3], u"error: OBS Error stopping stream"_s);
    }

    void openObs() {
        Fixture f;
        f.run(u"#OndrakeLink_Cmd: OpenOBS"_s);
        // The first run succeeds because no failure is set yet; from here on the fake host refuses
        // to launch.
        f.host.launchFailure = u"Could not find or launch OBS Studio"_s;
        f.run(u"#OndrakeLink_Cmd: OpenOBS"_s);
        QCOMPARE(
            logLines(f.log),
            (QStringList{u"incoming: Launch OBS requested"_s, u"success: OBS launch started"_s,
                         u"incoming: Launch OBS requested"_s,
                         u"error: Error launching OBS: Could not find or launch OBS Studio"_s}));
        QCOMPARE(f.host.calls, (QStringList{u"launchObs"_s, u"launchObs"_s}));
    }

    void shutdownIsScheduled() {
        Fixture f;
        // The failure is set beforehand so that the delayed call leaves a line in the log that can
        // be waited for.
        f.host.shutdownFailure = u"Access denied"_s;
        f.run(u"#OndrakeLink_Cmd: ShutdownPC"_s);
        QCOMPARE(logLines(f.log),
                 QStringList{u"error: Shutdown requested from your stream controls"_s});
        QVERIFY(f.host.calls.isEmpty()); // not yet: it runs after the delay
        QTRY_COMPARE(f.host.calls, QStringList{u"shutdownPc"_s});
        // Waited for separately, because the line is written only after the host call has returned
        // its failure.
        QTRY_COMPARE(logLines(f.log).last(), u"error: Error shutting down: Access denied"_s);
    }
};

QTEST_GUILESS_MAIN(TestCommandInterpreter)
#include "tst_command_interpreter.moc"
