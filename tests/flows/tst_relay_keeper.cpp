/*
 * Runs a RelayKeeper against a fake OBS and a sandboxed service, and checks which relay source it
 * finds, when it rewrites that source's address by itself and when it waits for a click. A test
 * using the Fixture first fills in the fake's inputs and scenes and the sandbox's answer, then
 * calls start(), then compares verdict, source name, log lines and request counts. That order
 * matters, because the first run already acts on whatever it finds. One test leaves the keeper out
 * and checks KnownRelaySources alone, on temporary files.
 */
#include "fake_obs_inputs.h"
#include "link_fixture.h"
#include "settings_folder.h"

#include "flows/error_box.h"
#include "flows/known_relay_sources.h"
#include "flows/obs_status.h"
#include "flows/obs_supervisor.h"
#include "flows/relay_keeper.h"
#include "obs/relay_sources.h"

#include <QCoro/QCoroTask>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Lets the enum travel in a QVariant, which the dialect columns of the data tables rely on. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(FakeObsInputs::Dialect)

namespace {

using State = RelayKeeper::State;
using Verdict = RelayKeeper::Verdict;
using Dialect = FakeObsInputs::Dialect;

// The two addresses differ only in the host. The equal streamid is what lets a source on the old
// address count as the same stream.
const QString relayUrl = u"srt://192.0.2.20:9000?streamid=play/abc"_s;
const QString oldUrl = u"srt://192.0.2.10:9000?streamid=play/abc"_s;

// Settings of a source under the keeper's care. Equal arguments mean nobody has touched the
// address since it was applied; different ones, as in kept(other, oldUrl), stand for an edit by
// hand.
QJsonObject kept(const QString& input, const QString& applied) {
    return {{u"input"_s, input}, {u"ondrake_managed"_s, true}, {u"ondrake_applied_url"_s, applied}};
}

// The keeper as the program wires it: a linked session brought up into "connected", the OBS
// supervision keeping the live flag, a fake OBS with a scene collection, and the service sandbox
// answering the relay request.
struct Fixture : LinkFixture {
    // The base is built first, so obsServer exists by the time inputs attaches to it.
    explicit Fixture(Dialect dialect = Dialect::Uuids)
        : LinkFixture(timingsForRelay()), inputs(obsServer, dialect) {
        // Only a default: a test may replace the answer between construction and start(), since
        // the relay is not asked for before then.
        sandbox.relayAnswer = relayAnswer(relayUrl);
        supervisor.start();
    }
    // Ends the keeper while the session, the OBS connection and the other objects it was built
    // with still exist.
    ~Fixture() { keeper.reset(); }

    // Static because the base initializer calls it before the object exists. The 300 ms must
    // outlast the 150 ms that settle() still waits after a run, or a test could not catch the
    // Retry state before the next request goes out.
    static Timings timingsForRelay() {
        Timings t = shortTimings();
        t.relayRetryDelay = 300ms;
        return t;
    }
    static QJsonObject relayAnswer(const QString& url) {
        return {{u"relay"_s, QJsonObject{{u"readUrl"_s, url}}}};
    }

    // Connects OBS, brings the link up and waits for the card's first run to end.
    void start() {
        // OBS is connected first and the keeper is built before the link comes up, so both are in
        // place when the link reaches "connected".
        connectObs();
        keeper = std::make_unique<RelayKeeper>(*session, status, obs, *zude, known, host, log,
                                               Endpoints{}, timings);
        bringUpLink();
        settle();
    }
    // Waits until no run is in flight and no request is pending at the sandbox.
    void settle() {
        // Gives a run time to begin; without this pause the next check could pass before the state
        // has even become Loading. The second pause leaves room for work that follows a run, such
        // as writing a new address to OBS.
        QTest::qWait(50);
        QTRY_VERIFY(keeper->state() != State::Loading);
        QTest::qWait(150);
    }
    // A running total, so tests take a count first and compare against the difference.
    qsizetype relayRequests() const { return requestsTo("/api/link/relay-source"); }
    // The key "srv" is the one the keeper uses in this fixture; a test that writes under it before
    // start() plants a remembered source.
    std::optional<QString> remembered() const { return known.read(u"srv"_s); }
    // The result of find() is dereferenced unchecked, so the name must belong to an input that
    // exists.
    QString inputOf(const QString& name) {
        return inputs.find(name)->settings.value(u"input"_s).toString();
    }

    // Declaration order matters from here on: status and errors come before the supervisor built
    // from them, the folder before the store inside it, and the keeper last.
    FakeObsInputs inputs;
    ObsStatus status;
    ErrorBox errors;
    ObsSupervisor supervisor{status, *session,    obs,     *zude,    errors,
                             log,    Endpoints{}, timings, systemNow};
    QTemporaryDir storeFolder;
    KnownRelaySources known{storeFolder.filePath(u"store.ini"_s)};
    std::unique_ptr<RelayKeeper> keeper;
};

} // namespace

// Qt Test calls a slot named like a test plus "_data" first, then runs the test once for each row
// it added. QFETCH picks the values by column name, so names and types must match on both sides.
class TestRelayKeeper : public QObject {
    Q_OBJECT

private slots:
    // The remembered source lives in the program's own file; what an earlier version kept in
    // Qt's default per-user settings is still found there, and nothing new goes there.
    void knownSourcesKeepToTheProgramsFile() {
        QTemporaryDir folder;
        keepSettingsIn(folder.filePath(u"qt-default"_s));
        QSettings().setValue(u"ondrake.relaySource.earlier"_s, u"Relay feed"_s);
        QSettings().sync();

        // The "data" folder is not created here, so the write below also has to work when the
        // folder is absent.
        const QString file = folder.filePath(u"data/settings.ini"_s);
        KnownRelaySources known(file);
        // Only the default settings hold "earlier", so this value can come from nowhere but the
        // fallback.
        QCOMPARE(known.read(u"earlier"_s), std::optional(u"Relay feed"_s));
        QCOMPARE(known.read(u"srv"_s), std::nullopt);
        known.write(u"srv"_s, u"SRT relay"_s);
        // A second object on the same path proves that the value reached the file and not just the
        // first object's memory.
        QCOMPARE(KnownRelaySources(file).read(u"srv"_s), std::optional(u"SRT relay"_s));
        QCOMPARE(QSettings(file, QSettings::IniFormat).value(u"ondrake.relaySource.srv"_s),
                 QVariant(u"SRT relay"_s));
        QVERIFY(!QSettings().contains(u"ondrake.relaySource.srv"_s));

        // Without a file: this run only.
        KnownRelaySources thisRun;
        thisRun.write(u"srv"_s, u"Other"_s);
        QCOMPARE(thisRun.read(u"srv"_s), std::optional(u"Other"_s));
        // Another object without a file knows nothing of "srv", so the value lived in thisRun
        // alone.
        QCOMPARE(KnownRelaySources().read(u"srv"_s), std::nullopt);
        QVERIFY(!QSettings().contains(u"ondrake.relaySource.srv"_s));
    }

    void firstRunFindsTheKeptSource_data() {
        QTest::addColumn<Dialect>("dialect");
        QTest::newRow("OBS 30 (UUIDs)") << Dialect::Uuids;
        QTest::newRow("OBS 29 (names)") << Dialect::NamesOnly;
    }

    void firstRunFindsTheKeptSource() {
        QFETCH(Dialect, dialect);
        Fixture f(dialect);
        // Input and applied address both equal the relay's current one, so there is nothing to
        // update and the verdict is Ok at once.
        const QString uuid = f.inputs.addInput(u"Ondrake Relay"_s, kept(relayUrl, relayUrl));
        f.start();
        QCOMPARE(f.keeper->state(), State::Ready);
        QCOMPARE(f.keeper->verdict(), Verdict::Ok);
        QCOMPARE(f.keeper->sourceName(), u"Ondrake Relay"_s);
        // Remembered by its UUID where OBS has them, else by its name.
        QCOMPARE(f.remembered(), dialect == Dialect::Uuids ? uuid : u"Ondrake Relay"_s);
        // A source that already fits must not be written again; this log line would give such a
        // write away.
        QVERIFY(f.logLines().isEmpty() ||
                !f.logLines().contains(u"success: Relay address updated in OBS"_s));
    }

    // The address may change unasked only when no picture can be lost. Playing and buffering block
    // it, also when the cursor is null; a cursor of 0 while "playing" does not, as nothing has
    // been shown yet.
    void relayMoved_data() {
        QTest::addColumn<Dialect>("dialect");
        QTest::addColumn<QString>("mediaState");
        QTest::addColumn<QJsonValue>("cursor");
        QTest::addColumn<bool>("automatic");
        const QJsonValue none = QJsonValue::Null;
        QTest::newRow("idle, UUIDs") << Dialect::Uuids << u"OBS_MEDIA_STATE_NONE"_s << none << true;
        QTest::newRow("idle, names")
            << Dialect::NamesOnly << u"OBS_MEDIA_STATE_ENDED"_s << none << true;
        QTest::newRow("playing") << Dialect::Uuids << u"OBS_MEDIA_STATE_PLAYING"_s << none << false;
        QTest::newRow("playing, cursor moving")
            << Dialect::Uuids << u"OBS_MEDIA_STATE_PLAYING"_s << QJsonValue(2100) << false;
        QTest::newRow("buffering")
            << Dialect::NamesOnly << u"OBS_MEDIA_STATE_BUFFERING"_s << none << false;
        // What OBS reports while a network source still tries to reach a relay that has gone.
        QTest::newRow("connecting to a gone relay")
            << Dialect::NamesOnly << u"OBS_MEDIA_STATE_PLAYING"_s << QJsonValue(0) << true;
    }

    void relayMoved() {
        QFETCH(Dialect, dialect);
        QFETCH(QString, mediaState);
        QFETCH(QJsonValue, cursor);
        QFETCH(bool, automatic);
        Fixture f(dialect);
        // The extra latency parameter is the user's own. An update takes the new host but keeps
        // that parameter, so the old address with "&latency=2000" becomes the new one with
        // "&latency=2000".
        const QString mine = oldUrl + u"&latency=2000"_s;
        f.inputs.addInput(u"Feed"_s, kept(mine, mine));
        f.inputs.find(u"Feed"_s)->mediaState = mediaState;
        f.inputs.find(u"Feed"_s)->mediaCursor = cursor;
        f.start();
        const QString merged = relayUrl + u"&latency=2000"_s;
        if (automatic) {
            // No waiting macro is needed: the automatic update belongs to the first run, which
            // start() has waited out.
            QCOMPARE(f.inputOf(u"Feed"_s), merged);
            // The merged address is stored as the applied one too. If the plain relay address were
            // stored instead, input and applied would differ and the source would look edited.
            QCOMPARE(f.inputs.find(u"Feed"_s)->settings.value(u"ondrake_applied_url"_s),
                     QJsonValue(merged));
            QVERIFY(f.logLines().contains(u"success: Relay address updated in OBS"_s));
            QCOMPARE(f.keeper->verdict(), Verdict::Ok);
            return;
        }
        QCOMPARE(f.inputOf(u"Feed"_s), mine); // never cut a picture that is showing
        QCOMPARE(f.keeper->verdict(), Verdict::NeedsUpdate);
        // The input still equals the applied address, so the source is merely out of date and not
        // edited by hand.
        QVERIFY(!f.keeper->editedOtherRelay());
        f.keeper->updateNow();
        QTRY_COMPARE(f.inputOf(u"Feed"_s), merged);
        QTRY_COMPARE(f.keeper->verdict(), Verdict::Ok);
        QCOMPARE(f.logLines().count(u"success: Relay address updated in OBS"_s), 1);
    }

    // Two ways to recognise a source that now points elsewhere: it carries the managed mark but
    // its input differs from the applied address, or it has no mark and is known only through the
    // remembered id.
    void editedSourcesAreNeverUpdatedWithoutAClick_data() {
        QTest::addColumn<QJsonObject>("settings");
        QTest::addColumn<bool>("remembered");
        QTest::newRow("pointed at another relay")
            << kept(u"srt://198.51.100.1:1?streamid=other"_s, oldUrl) << false;
        QTest::newRow("remembered, not marked")
            << QJsonObject{{u"input"_s, u"srt://198.51.100.1:1?streamid=other"_s}} << true;
    }

    void editedSourcesAreNeverUpdatedWithoutAClick() {
        QFETCH(QJsonObject, settings);
        QFETCH(bool, remembered);
        Fixture f;
        const QString uuid = f.inputs.addInput(u"Mine"_s, settings);
        // Has to happen before start(), since the first run looks the id up. The default dialect
        // has UUIDs, so the UUID is the id to store.
        if (remembered)
            f.known.write(u"srv"_s, uuid);
        f.start();
        QCOMPARE(f.keeper->verdict(), Verdict::NeedsUpdate);
        QVERIFY(f.keeper->editedOtherRelay());
        QCOMPARE(f.inputOf(u"Mine"_s), settings.value(u"input"_s).toString());
    }

    void onlyTheStaleOfSeveralKeptSourcesIsUpdated() {
        Fixture f;
        f.inputs.addInput(u"Good"_s, kept(relayUrl, relayUrl));
        f.inputs.addInput(u"Stale"_s, kept(oldUrl, oldUrl));
        // Playing keeps the first run from updating this source by itself, which leaves the
        // NeedsUpdate verdict to look at.
        f.inputs.find(u"Stale"_s)->mediaState = u"OBS_MEDIA_STATE_PLAYING"_s;
        f.start();
        QCOMPARE(f.keeper->verdict(), Verdict::NeedsUpdate);
        // The source that needs attention is named ahead of the good one, although "Good" was
        // added first. Once both fit, the name goes back to "Good".
        QCOMPARE(f.keeper->sourceName(), u"Stale"_s);
        f.keeper->updateNow();
        QTRY_COMPARE(f.keeper->verdict(), Verdict::Ok);
        QCOMPARE(f.inputOf(u"Stale"_s), relayUrl);
        QCOMPARE(f.keeper->sourceName(), u"Good"_s);
    }

    void adoptionThenTheNextRefreshUpdates_data() {
        QTest::addColumn<Dialect>("dialect");
        QTest::newRow("UUIDs") << Dialect::Uuids;
        QTest::newRow("names") << Dialect::NamesOnly;
    }

    // Follows one source through both steps: a matching streamid on another host makes it
    // Adoptable, adoption marks it as managed, and the refresh after that replaces the host while
    // "&mode=caller" stays.
    void adoptionThenTheNextRefreshUpdates() {
        QFETCH(Dialect, dialect);
        Fixture f(dialect);
        // Same stream through another endpoint, set up by hand; the managed flag as text does not
        // count.
        f.inputs.addInput(u"Hand made"_s, {{u"input"_s, oldUrl + u"&mode=caller"_s},
                                           {u"ondrake_managed"_s, u"true"_s}});
        f.start();
        QCOMPARE(f.keeper->verdict(), Verdict::Adoptable);
        QCOMPARE(f.keeper->sourceName(), u"Hand made"_s);
        // The only call made here; the address update further down has to follow from the refresh
        // without another click.
        f.keeper->keepUpToDate();
        QTRY_VERIFY(f.logLines().contains(u"success: Zude now keeps \"Hand made\" up to date"_s));
        QTRY_COMPARE(f.keeper->verdict(), Verdict::Ok);
        QCOMPARE(f.inputOf(u"Hand made"_s), relayUrl + u"&mode=caller"_s);
        QVERIFY(f.logLines().contains(u"success: Relay address updated in OBS"_s));
        QCOMPARE(f.remembered(),
                 dialect == Dialect::Uuids ? f.inputs.find(u"Hand made"_s)->uuid : u"Hand made"_s);
    }

    void aRelayWithoutStreamidIsNeverOk() {
        Fixture f;
        const QString bare = u"srt://192.0.2.20:9000"_s;
        f.sandbox.relayAnswer = Fixture::relayAnswer(bare);
        // Input, applied address and relay answer are all identical, yet without a streamid the
        // source cannot be tied to the stream, so equality alone must not give Ok.
        f.inputs.addInput(u"Feed"_s, kept(bare, bare));
        f.start();
        QCOMPARE(f.keeper->verdict(), Verdict::NeedsUpdate);
    }

    void addingCreatesAFittedSourceUnderAFreeName() {
        Fixture f;
        // One scene takes the name with "2" and the colour source below takes the plain name. OBS
        // keeps scenes and inputs in one name space, so the first free name is "Ondrake Relay 3".
        f.inputs.scenes = {u"Start"_s, u"Live"_s, u"Ondrake Relay 2"_s};
        f.inputs.programScene = u"Live"_s;
        f.inputs.addInput(u"Ondrake Relay"_s, {}, u"color_source_v3"_s);
        f.start();
        QCOMPARE(f.keeper->verdict(), Verdict::Missing);
        QCOMPARE(f.keeper->scenes(), (QStringList{u"Start"_s, u"Live"_s, u"Ondrake Relay 2"_s}));
        QCOMPARE(f.keeper->selectedScene(), u"Live"_s);

        f.keeper->addToObs();
        QTRY_COMPARE(f.keeper->verdict(), Verdict::Ok);
        QCOMPARE(f.inputs.created.size(), 1);
        const QJsonObject request = f.inputs.created.first();
        QCOMPARE(request.value(u"inputName"_s), QJsonValue(u"Ondrake Relay 3"_s));
        QCOMPARE(request.value(u"sceneName"_s), QJsonValue(u"Live"_s));
        // Compared with what relaySourceSettings() builds, so the test follows changes made there
        // and does not pin single keys.
        QCOMPARE(request.value(u"inputSettings"_s).toObject(),
                 RelaySources::relaySourceSettings(relayUrl));
        QCOMPARE(f.inputs.transforms.size(), 1);
        const QJsonObject transform =
            f.inputs.transforms.first().value(u"sceneItemTransform"_s).toObject();
        QCOMPARE(transform.value(u"boundsWidth"_s).toInt(), 1920);
        // This bounds type scales the picture to fit inside the bounds with its aspect ratio kept.
        QCOMPARE(transform.value(u"boundsType"_s), QJsonValue(u"OBS_BOUNDS_SCALE_INNER"_s));
        QCOMPARE(transform.value(u"alignment"_s).toInt(), 5);
        QVERIFY(f.logLines().contains(u"success: Added \"Ondrake Relay 3\" to scene Live"_s));
        QCOMPARE(f.remembered(), f.inputs.find(u"Ondrake Relay 3"_s)->uuid);
    }

    // An empty preview stands for studio mode being off; then the program scene is preselected,
    // otherwise the preview scene is.
    void sceneListDefaults_data() {
        QTest::addColumn<std::optional<QString>>("preview");
        QTest::addColumn<QString>("selected");
        QTest::newRow("program scene") << std::optional<QString>() << u"Live"_s;
        QTest::newRow("studio mode: the preview scene") << std::optional(u"End"_s) << u"End"_s;
    }

    void sceneListDefaults() {
        QFETCH(std::optional<QString>, preview);
        QFETCH(QString, selected);
        Fixture f;
        f.inputs.scenes = {u"Start"_s, u"Live"_s, u"End"_s};
        f.inputs.programScene = u"Live"_s;
        f.inputs.previewScene = preview;
        f.start();
        QCOMPARE(f.keeper->scenes(), (QStringList{u"Start"_s, u"Live"_s, u"End"_s}));
        QCOMPARE(f.keeper->selectedScene(), selected);
        // A choice that is still in the list stays chosen.
        f.keeper->selectScene(u"Start"_s);
        f.keeper->tryAgain();
        // A fixed wait, because the expected outcome is that nothing changes and there is no new
        // value to poll for.
        QTest::qWait(300);
        QCOMPARE(f.keeper->selectedScene(), u"Start"_s);
    }

    void eventsDuringARunGiveOneMoreRun() {
        Fixture f;
        f.start();
        const qsizetype before = f.relayRequests();
        f.sandbox.relayOverride = SandboxAnswer{200, "{\"relay\":null}", 400};
        f.keeper->tryAgain();
        // Waits just until the request has arrived, not until the run has ended: the events below
        // must reach the keeper in the middle of the run.
        QTRY_COMPARE(f.relayRequests(), before + 1);
        f.inputs.addInput(u"A"_s, {});
        f.obsServer.sendEvent(u"InputCreated"_s, QJsonObject{{u"inputName"_s, u"A"_s}});
        f.obsServer.sendEvent(u"InputRemoved"_s, QJsonObject{{u"inputName"_s, u"A"_s}});
        f.obsServer.sendEvent(u"CurrentSceneCollectionChanged"_s,
                              QJsonObject{{u"sceneCollectionName"_s, u"x"_s}});
        QTRY_COMPARE(f.keeper->state(), State::None);
        // Three events came in during the run, but they fold into one follow-up: before + 1 is the
        // run itself, before + 2 the single repeat. The long wait afterwards shows that no third
        // one comes.
        QTRY_COMPARE(f.relayRequests(), before + 2);
        QTest::qWait(900);
        QCOMPARE(f.relayRequests(), before + 2);
    }

    void serviceAnswers() {
        Fixture f;
        f.inputs.addInput(u"Ondrake Relay"_s, kept(relayUrl, relayUrl));
        f.start();
        QCOMPARE(f.keeper->verdict(), Verdict::Ok);

        // A 403 changes nothing and logs nothing.
        const QStringList log = f.logLines();
        // The override wins over relayAnswer for as long as it is set; resetting it further down
        // brings the normal answer back.
        f.sandbox.relayOverride = SandboxAnswer{403, "{}"};
        f.keeper->tryAgain();
        QTest::qWait(300);
        QCOMPARE(f.keeper->state(), State::Ready);
        QCOMPARE(f.logLines(), log);

        // A failure shows the error state; "Try again" runs again.
        f.sandbox.relayOverride = SandboxAnswer{500, "{}"};
        f.keeper->tryAgain();
        QTRY_COMPARE(f.keeper->state(), State::Error);
        f.sandbox.relayOverride.reset();
        f.keeper->tryAgain();
        QTRY_COMPARE(f.keeper->state(), State::Ready);
        // Still the list taken before the 403, so neither the refusal, the failure nor the
        // recovery may add a log line.
        QCOMPARE(f.logLines(), log);
    }

    void retryAsksAgainAfterItsDelay() {
        Fixture f;
        // A null relay with the retry flag leads to Retry; the same answer without the flag, used
        // further down, leads to None.
        f.sandbox.relayAnswer = {{u"relay"_s, QJsonValue::Null}, {u"retry"_s, true}};
        f.start();
        QCOMPARE(f.keeper->state(), State::Retry);
        const qsizetype first = f.relayRequests();
        QTRY_COMPARE(f.relayRequests(), first + 1); // after the retry delay
        // A run for another cause cancels the pending retry.
        f.sandbox.relayAnswer = {{u"relay"_s, QJsonValue::Null}};
        f.keeper->tryAgain();
        QTRY_COMPARE(f.keeper->state(), State::None);
        const qsizetype settled = f.relayRequests();
        // Twice the 300 ms retry delay, so a retry left pending would have shown up as one more
        // request.
        QTest::qWait(600);
        QCOMPARE(f.relayRequests(), settled);
    }

    void obsLeavingAndReturning() {
        Fixture f;
        f.start();
        const qsizetype before = f.relayRequests();
        f.obsServer.dropClients();
        // The drop has to reach the status first; until then the keeper would still take OBS as
        // connected and the calls below would prove nothing.
        QTRY_VERIFY(!f.status.obsConnected());
        f.keeper->relayChanged();
        f.keeper->tryAgain();
        QTest::qWait(300);
        QCOMPARE(f.relayRequests(), before); // neither made nor queued
        f.connectObs();
        // One request for the return of OBS itself, with nothing added for the two calls made
        // while it was away.
        QTRY_COMPARE(f.relayRequests(), before + 1);
    }

    void aFailedActionSaysSoAndRefreshes() {
        Fixture f;
        f.start();
        QCOMPARE(f.keeper->verdict(), Verdict::Missing);
        // Failures are keyed by the OBS request type, so just the creation is refused and the
        // refresh afterwards can still talk to OBS.
        f.inputs.failures.insert(u"CreateInput"_s, FakeObsReply::refuse(601, u"taken"_s));
        const qsizetype before = f.relayRequests();
        f.keeper->addToObs();
        QTRY_VERIFY(f.logLines().contains(
            u"error: OBS didn't accept the change. Check OBS and try again."_s));
        QTRY_COMPARE(f.relayRequests(), before + 1);
        // A failed action must release the busy flag too, not only a successful one.
        QVERIFY(!f.keeper->busy());
    }
};

// Gives the tests a QCoreApplication, whose event loop the waiting macros need, without requiring
// a display. The moc output is included below because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_GUILESS_MAIN(TestRelayKeeper)
#include "tst_relay_keeper.moc"
