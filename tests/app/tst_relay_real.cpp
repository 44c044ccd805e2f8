#include "awaited.h"
#include "link_fixture.h"
#include "real_obs.h"
#include "srt_feed.h"

#include "flows/error_box.h"
#include "flows/known_relay_sources.h"
#include "flows/obs_status.h"
#include "flows/obs_supervisor.h"
#include "flows/relay_keeper.h"
#include "obs/relay_sources.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

using State = RelayKeeper::State;
using Verdict = RelayKeeper::Verdict;

// Real OBS is slow to answer on a small machine; nothing here measures it.
constexpr int obsTimeout = 30000;

const QString streamid = u"play/abc"_s;
const QString liveScene = u"Live"_s;
const QString updatedLine = u"success: Relay address updated in OBS"_s;
// Seconds a media source of the streamer's own waits between attempts to reach its address.
constexpr int reconnectDelay = 10;

// A loopback UDP port that nothing listens on: an SRT relay that is not there.
quint16 unusedUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

QString relayAt(quint16 port, const QString& options = {}) {
    return u"srt://127.0.0.1:%1?streamid=%2%3"_s.arg(port).arg(streamid, options);
}

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The keeper as the program wires it: a linked session brought up into "connected", the OBS
// supervision keeping the live flag, the program's OBS client on the real OBS, and the service
// sandbox answering the relay request.
struct Fixture : LinkFixture {
    Fixture(const QString& relayUrl, const QString& storeFile) : known(storeFile) {
        sandbox.relayAnswer = relayAnswer(relayUrl);
        supervisor.start();
    }
    // A check still under way would be cut off in the middle of an OBS request, its coroutines
    // left waiting for ever.
    ~Fixture() {
        if (keeper)
            [this] { QTRY_VERIFY_WITH_TIMEOUT(!keeper->checking(), obsTimeout); }();
        keeper.reset();
    }

    static QJsonObject relayAnswer(const QString& url) {
        return {{u"relay"_s, QJsonObject{{u"readUrl"_s, url}}}};
    }

    // Connects to OBS, brings the link up and waits for the card's first run to end.
    bool start(const RealObs& realObs) {
        const auto connected = awaited(obs.connect(realObs.url(), realObs.options().password));
        if (!connected) {
            QTest::qFail(qPrintable(u"OBS refused the connection: "_s + connected.error().text()),
                         __FILE__, __LINE__);
            return false;
        }
        keeper = std::make_unique<RelayKeeper>(*session, status, obs, *zude, known, host, log,
                                               Endpoints{}, timings);
        bringUpLink();
        [this] { QTRY_COMPARE_WITH_TIMEOUT(keeper->state(), State::Ready, obsTimeout); }();
        return !QTest::currentTestFailed();
    }
    std::optional<QString> remembered() const { return known.read(u"srv"_s); }
    QString logText() const { return logLines().join(u" | "_s); }

    ObsStatus status;
    ErrorBox errors;
    ObsSupervisor supervisor{status, *session, obs, *zude, errors, log, Endpoints{}, timings};
    KnownRelaySources known;
    std::unique_ptr<RelayKeeper> keeper;
};

} // namespace

// The relay keeper with a real OBS Studio started headless for this test: adding the relay's
// media source, following the relay when it moves, finding its source again after a rename,
// adopting a source made by hand, and leaving a source alone that is showing a live SRT feed. The
// cases run in order against the one OBS, each with a new keeper, as after a restart of the
// program. On OBS 30 the program goes by UUIDs, on OBS 29 by names.
class TestRelayReal : public QObject {
    Q_OBJECT

    const ObsVersion m_version = obsVersionUnderTest();
    std::unique_ptr<RealObs> m_obs;
    ObsClient m_client; // the test's own look at OBS, beside the program's
    SrtFeed m_feed;
    QTemporaryDir m_stores;
    QString m_relay;             // where the relay is first
    QString m_movedRelay;        // where it moves to
    quint16 m_otherEndpoint = 0; // where a source made by hand reaches the same stream

    RealObs::Options options() const {
        RealObs::Options options;
        options.scenes = {u"Starting Soon"_s, liveScene, u"BRB"_s};
        return options;
    }
    QString storeFile(const QString& name) const { return m_stores.filePath(name); }

    ObsResult<QJsonObject> call(const QString& type, std::optional<QJsonObject> data = {}) {
        return awaited(m_client.call(type, std::move(data)));
    }
    QJsonObject settingsOf(const QString& input) {
        const auto answer = call(u"GetInputSettings"_s, QJsonObject{{u"inputName"_s, input}});
        return answer ? answer->value(u"inputSettings"_s).toObject() : QJsonObject();
    }
    QString inputOf(const QString& input) { return settingsOf(input).value(u"input"_s).toString(); }
    QJsonArray mediaSources() {
        const auto list =
            call(u"GetInputList"_s, QJsonObject{{u"inputKind"_s, RelaySources::inputKind}});
        return list ? list->value(u"inputs"_s).toArray() : QJsonArray();
    }
    // What the program remembers for an input: its UUID where OBS has them, else its name.
    QString idOf(const QString& input) {
        for (const QJsonValue& item : mediaSources()) {
            const QJsonObject object = item.toObject();
            if (object.value(u"inputName"_s) == input)
                return object.value(u"inputUuid"_s).toString(input);
        }
        return {};
    }
    QString mediaState(const QString& input) {
        const auto status = call(u"GetMediaInputStatus"_s, QJsonObject{{u"inputName"_s, input}});
        return status ? status->value(u"mediaState"_s).toString() : status.error().text();
    }
    // Whether the input shows a picture of the test pattern: OBS renders a screenshot only once
    // frames have arrived, and the pattern has many colours.
    bool showsPicture(const QString& input) {
        const auto shot = call(u"GetSourceScreenshot"_s, QJsonObject{{u"sourceName"_s, input},
                                                                     {u"imageFormat"_s, u"png"_s},
                                                                     {u"imageWidth"_s, 64}});
        if (!shot)
            return false;
        const QString data = shot->value(u"imageData"_s).toString();
        const QImage image =
            QImage::fromData(QByteArray::fromBase64(data.section(u',', 1).toLatin1()));
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                colours.insert(image.pixel(x, y));
        return colours.size() > 16;
    }
    // OBS restarts a media source whenever its settings are written, and while it tries to
    // connect it reports the source as playing, even when nothing is at the address. Waits until
    // such an attempt has been seen and OBS has reported the source as ended for a second since:
    // it is then idle until its reconnect delay has passed.
    bool attemptEnded(const QString& input) {
        bool seenPlaying = false;
        QDeadlineTimer deadline(2 * obsTimeout);
        QDeadlineTimer ended(QDeadlineTimer::Forever);
        while (!deadline.hasExpired()) {
            const QString state = mediaState(input);
            if (state == u"OBS_MEDIA_STATE_PLAYING") {
                seenPlaying = true;
                ended.setRemainingTime(QDeadlineTimer::Forever);
            } else if (seenPlaying && state == u"OBS_MEDIA_STATE_ENDED") {
                if (ended.isForever())
                    ended.setRemainingTime(1000);
                else if (ended.hasExpired())
                    return true;
            }
            QTest::qWait(50);
        }
        return false;
    }
    void removeMediaSources() {
        for (const QJsonValue& item : mediaSources()) {
            const QJsonObject request{{u"inputName"_s, item.toObject().value(u"inputName"_s)}};
            QVERIFY(call(u"RemoveInput"_s, request));
        }
        QTRY_VERIFY_WITH_TIMEOUT(mediaSources().isEmpty(), obsTimeout);
    }
    // A media source of the streamer's own in the live scene.
    void createInput(const QString& name, const QJsonObject& settings) {
        const QJsonObject request{{u"sceneName"_s, liveScene},
                                  {u"inputName"_s, name},
                                  {u"inputKind"_s, RelaySources::inputKind},
                                  {u"inputSettings"_s, settings},
                                  {u"sceneItemEnabled"_s, true}};
        const auto created = call(u"CreateInput"_s, request);
        QVERIFY2(created, qPrintable(created ? QString() : created.error().text()));
    }

private slots:
    void initTestCase() {
        // Another test may have its OBS on the WebSocket port: wait for it to finish.
        const auto portTaken = [port = options().port] {
            QTcpSocket probe;
            probe.connectToHost(u"127.0.0.1"_s, port);
            return probe.waitForConnected(500);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(!portTaken(), "another OBS keeps the WebSocket port", 240000);

        m_obs = std::make_unique<RealObs>(options());
        QVERIFY2(m_obs->start(), qPrintable(m_obs->error()));
        const auto connected = awaited(m_client.connect(m_obs->url(), m_obs->options().password));
        QVERIFY2(connected, qPrintable(connected ? QString() : connected.error().text()));
        // Ours, not one that another test started at the same moment.
        const auto list = call(u"GetSceneList"_s);
        QVERIFY(list);
        QStringList scenes;
        for (const QJsonValue& entry : list->value(u"scenes"_s).toArray())
            scenes.prepend(entry.toObject().value(u"sceneName"_s).toString());
        QCOMPARE(scenes, options().scenes);

        QVERIFY(call(u"SetCurrentProgramScene"_s, QJsonObject{{u"sceneName"_s, liveScene}}));
        QTRY_COMPARE_WITH_TIMEOUT(call(u"GetCurrentProgramScene"_s)
                                      .value_or(QJsonObject())
                                      .value(u"currentProgramSceneName"_s)
                                      .toString(),
                                  liveScene, obsTimeout);

        QVERIFY(m_stores.isValid());
        QSet<quint16> ports;
        while (ports.size() < 3)
            ports.insert(unusedUdpPort());
        const QList<quint16> distinct = ports.values();
        m_relay = relayAt(distinct.at(0));
        m_movedRelay = relayAt(distinct.at(1));
        m_otherEndpoint = distinct.at(2);
    }

    void cleanupTestCase() {
        m_feed.stop();
        awaited(m_client.disconnect());
        if (m_obs)
            m_obs->stop();
    }

    void addingCreatesTheSourceFittedToTheCanvas() {
        removeMediaSources();
        Fixture f(m_relay, storeFile(u"store.ini"_s));
        QVERIFY(f.start(*m_obs));
        QCOMPARE(f.keeper->verdict(), Verdict::Missing);
        // In the order OBS shows them, the program scene chosen.
        QTRY_COMPARE_WITH_TIMEOUT(f.keeper->scenes(), options().scenes, obsTimeout);
        QCOMPARE(f.keeper->selectedScene(), liveScene);

        f.keeper->addToObs();
        // OBS's event about the new input starts a refresh while the item is being fitted.
        QTRY_VERIFY2_WITH_TIMEOUT(
            f.logLines().contains(u"success: Added \"Ondrake Relay\" to scene Live"_s),
            qPrintable(f.logText()), obsTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(f.keeper->verdict(), Verdict::Ok, obsTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!f.keeper->busy(), obsTimeout);
        QCOMPARE(f.keeper->sourceName(), RelaySources::baseName);

        const QJsonArray sources = mediaSources();
        QCOMPARE(sources.size(), 1);
        QCOMPARE(sources.first().toObject().value(u"inputName"_s),
                 QJsonValue(RelaySources::baseName));
        // OBS adds members of its own (the input format); the program's are all there as written.
        const QJsonObject settings = settingsOf(RelaySources::baseName);
        const QJsonObject expected = RelaySources::relaySourceSettings(m_relay);
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(settings.value(it.key()) == it.value(),
                     qPrintable(it.key() + u" in "_s + compact(settings)));
        // Remembered by UUID where OBS has them (OBS 30), else by name.
        QCOMPARE(f.remembered(), idOf(RelaySources::baseName));
        QCOMPARE(QUuid::fromString(*f.remembered()).isNull(), m_version == ObsVersion::Obs29);

        const auto items = call(u"GetSceneItemList"_s, QJsonObject{{u"sceneName"_s, liveScene}});
        QVERIFY(items);
        // The scene item of the input the program remembers: by its UUID where OBS has them.
        QJsonValue itemId;
        for (const QJsonValue& item : items->value(u"sceneItems"_s).toArray()) {
            const QJsonObject object = item.toObject();
            if (object.value(u"sourceUuid"_s).toString(object.value(u"sourceName"_s).toString()) ==
                *f.remembered())
                itemId = object.value(u"sceneItemId"_s);
        }
        QVERIFY2(itemId.isDouble(), qPrintable(compact(*items)));
        const auto video = call(u"GetVideoSettings"_s);
        QVERIFY(video);
        const auto transform =
            call(u"GetSceneItemTransform"_s,
                 QJsonObject{{u"sceneName"_s, liveScene}, {u"sceneItemId"_s, itemId}});
        QVERIFY(transform);
        const QJsonObject fitted = transform->value(u"sceneItemTransform"_s).toObject();
        QCOMPARE(fitted.value(u"boundsType"_s), QJsonValue(u"OBS_BOUNDS_SCALE_INNER"_s));
        QCOMPARE(fitted.value(u"boundsWidth"_s).toDouble(),
                 video->value(u"baseWidth"_s).toDouble());
        QCOMPARE(fitted.value(u"boundsHeight"_s).toDouble(),
                 video->value(u"baseHeight"_s).toDouble());
        QCOMPARE(fitted.value(u"positionX"_s).toDouble(), 0.0);
        QCOMPARE(fitted.value(u"positionY"_s).toDouble(), 0.0);
        QCOMPARE(fitted.value(u"alignment"_s).toInt(), 5);
    }

    void aMovedRelayIsFollowedKeepingTheSourcesOwnOptions() {
        // The source added above, given an option of the streamer's own and a longer reconnect
        // delay, so that once its attempt on the old relay has failed it stays idle a while.
        const QString name = RelaySources::baseName;
        QVERIFY2(!settingsOf(name).isEmpty(), "the source added by the case before is missing");
        const QString mine = m_relay + u"&latency=2000"_s;
        const QJsonObject own{{u"input"_s, mine},
                              {u"ondrake_applied_url"_s, mine},
                              {u"reconnect_delay_sec"_s, reconnectDelay}};
        QVERIFY(call(
            u"SetInputSettings"_s,
            QJsonObject{{u"inputName"_s, name}, {u"inputSettings"_s, own}, {u"overlay"_s, true}}));
        QVERIFY2(attemptEnded(name), qPrintable(mediaState(name)));

        Fixture f(m_relay, storeFile(u"store.ini"_s));
        QVERIFY(f.start(*m_obs));
        QCOMPARE(f.keeper->verdict(), Verdict::Ok);
        QCOMPARE(inputOf(name), mine);

        f.sandbox.relayAnswer = Fixture::relayAnswer(m_movedRelay);
        f.keeper->relayChanged();
        const QString merged = m_movedRelay + u"&latency=2000"_s;
        QTRY_COMPARE_WITH_TIMEOUT(inputOf(name), merged, obsTimeout);
        QTRY_VERIFY2_WITH_TIMEOUT(f.logLines().contains(updatedLine), qPrintable(f.logText()),
                                  obsTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(f.keeper->verdict(), Verdict::Ok, obsTimeout);
        QCOMPARE(f.keeper->sourceName(), name);
        const QJsonObject settings = settingsOf(name);
        QCOMPARE(settings.value(u"ondrake_applied_url"_s), QJsonValue(merged));
        QCOMPARE(settings.value(u"ondrake_managed"_s), QJsonValue(true));
        QCOMPARE(f.logLines().count(updatedLine), 1);
    }

    void aRenamedSourceIsStillFound() {
        // The program's source from the cases before, its marks gone (as when a tool writes the
        // whole settings object): the program finds it by what it remembers alone.
        const QString name = RelaySources::baseName;
        const QString id = idOf(name);
        QVERIFY2(!id.isEmpty(), "the source added by the first case is missing");
        const QJsonObject plain{{u"is_local_file"_s, false},
                                {u"input"_s, m_movedRelay},
                                {u"reconnect_delay_sec"_s, reconnectDelay}};
        QVERIFY(call(u"SetInputSettings"_s, QJsonObject{{u"inputName"_s, name},
                                                        {u"inputSettings"_s, plain},
                                                        {u"overlay"_s, false}}));
        {
            Fixture f(m_movedRelay, storeFile(u"store.ini"_s));
            QVERIFY(f.start(*m_obs));
            QCOMPARE(f.keeper->verdict(), Verdict::Ok);
            QCOMPARE(f.remembered(), id);

            // Renamed in OBS while the program runs: the card follows, and so does what it
            // remembers (the same UUID in OBS 30, the new name in OBS 29).
            QVERIFY(call(u"SetInputName"_s,
                         QJsonObject{{u"inputName"_s, name}, {u"newInputName"_s, u"Relay Cam"_s}}));
            QTRY_COMPARE_WITH_TIMEOUT(f.keeper->sourceName(), u"Relay Cam"_s, obsTimeout);
            QCOMPARE(f.keeper->verdict(), Verdict::Ok);
            QCOMPARE(f.remembered(), idOf(u"Relay Cam"_s));
            QCOMPARE(f.remembered() == id, m_version == ObsVersion::Obs30);
        }

        // Renamed while the program is closed: OBS 30 keeps the UUID the program remembers; to
        // OBS 29 it is a source on the relay like any other, which the card offers to adopt.
        QVERIFY(call(u"SetInputName"_s, QJsonObject{{u"inputName"_s, u"Relay Cam"_s},
                                                    {u"newInputName"_s, u"Relay Cam 2"_s}}));
        Fixture f(m_movedRelay, storeFile(u"store.ini"_s));
        QVERIFY(f.start(*m_obs));
        QCOMPARE(f.keeper->sourceName(), u"Relay Cam 2"_s);
        QCOMPARE(f.keeper->verdict(),
                 m_version == ObsVersion::Obs30 ? Verdict::Ok : Verdict::Adoptable);
    }

    void aSourceMadeByHandIsAdoptedThenUpdated() {
        removeMediaSources();
        // The same stream through another endpoint, set up by the streamer.
        const QString name = u"Camera Relay"_s;
        const QString theirs = relayAt(m_otherEndpoint, u"&mode=caller"_s);
        createInput(name, {{u"is_local_file"_s, false},
                           {u"input"_s, theirs},
                           {u"reconnect_delay_sec"_s, reconnectDelay}});
        QTRY_COMPARE_WITH_TIMEOUT(mediaSources().size(), 1, obsTimeout);

        Fixture f(m_movedRelay, storeFile(u"adopted.ini"_s));
        QVERIFY(f.start(*m_obs));
        QCOMPARE(f.keeper->verdict(), Verdict::Adoptable);
        QCOMPARE(f.keeper->sourceName(), name);
        QCOMPARE(inputOf(name), theirs);
        QVERIFY(!f.remembered());

        const qsizetype runs = f.requestsTo("/api/link/relay-source");
        f.keeper->keepUpToDate();
        QTRY_VERIFY2_WITH_TIMEOUT(
            f.logLines().contains(u"success: Zude now keeps \"Camera Relay\" up to date"_s),
            qPrintable(f.logText()), obsTimeout);
        QCOMPARE(settingsOf(name).value(u"ondrake_managed"_s), QJsonValue(true));
        // The refresh after the button.
        QTRY_VERIFY_WITH_TIMEOUT(f.requestsTo("/api/link/relay-source") > runs, obsTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(f.keeper->verdict() != Verdict::Adoptable && !f.keeper->busy(),
                                 obsTimeout);

        // Writing the marks restarted the source in OBS, which reports it as playing while it
        // tries to connect: that refresh may have left it alone for that. Once that attempt has
        // failed, the next refresh updates it.
        QVERIFY2(attemptEnded(name), qPrintable(mediaState(name)));
        f.keeper->tryAgain();
        const QString merged = m_movedRelay + u"&mode=caller"_s;
        QTRY_COMPARE_WITH_TIMEOUT(inputOf(name), merged, obsTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(f.keeper->verdict(), Verdict::Ok, obsTimeout);
        QCOMPARE(f.logLines().count(updatedLine), 1);
        QCOMPARE(settingsOf(name).value(u"ondrake_applied_url"_s), QJsonValue(merged));
        QCOMPARE(f.remembered(), idOf(name));
    }

    void aSourceWaitingForAVanishedRelayIsUpdated() {
        // The program's own source on a relay where nothing answers any more: OBS keeps trying to
        // connect, reports it as playing three seconds of every four, and it shows nothing.
        removeMediaSources();
        const QString name = RelaySources::baseName;
        createInput(name, RelaySources::relaySourceSettings(m_relay));
        QTRY_COMPARE_WITH_TIMEOUT(mediaState(name), u"OBS_MEDIA_STATE_PLAYING"_s, obsTimeout);
        QVERIFY(!showsPicture(name));

        Fixture f(m_relay, storeFile(u"vanished.ini"_s));
        QVERIFY(f.start(*m_obs));
        QCOMPARE(f.keeper->verdict(), Verdict::Ok);
        f.sandbox.relayAnswer = Fixture::relayAnswer(m_movedRelay);
        f.keeper->relayChanged();
        QTRY_COMPARE_WITH_TIMEOUT(inputOf(name), m_movedRelay, obsTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(f.keeper->verdict(), Verdict::Ok, obsTimeout);
        QVERIFY(f.logLines().contains(updatedLine));
    }

    void aSourceShowingTheFeedIsNotUpdatedWithoutAClick() {
        removeMediaSources();
        QVERIFY2(m_feed.start(), qPrintable(m_feed.error()));
        const QString feed = m_feed.url(streamid);
        const QString name = RelaySources::baseName;
        createInput(name, RelaySources::relaySourceSettings(feed));
        // Frames arrive a few seconds after OBS connects; until then "playing" means nothing.
        QTRY_VERIFY2_WITH_TIMEOUT(showsPicture(name), qPrintable(mediaState(name)), obsTimeout);
        QCOMPARE(mediaState(name), u"OBS_MEDIA_STATE_PLAYING"_s);

        Fixture f(feed, storeFile(u"playing.ini"_s));
        QVERIFY(f.start(*m_obs));
        QCOMPARE(f.keeper->verdict(), Verdict::Ok);

        f.sandbox.relayAnswer = Fixture::relayAnswer(m_movedRelay);
        f.keeper->relayChanged();
        QTRY_COMPARE_WITH_TIMEOUT(f.keeper->verdict(), Verdict::NeedsUpdate, obsTimeout);
        QVERIFY(!f.keeper->editedOtherRelay());
        QCOMPARE(f.keeper->sourceName(), name);
        const QJsonObject settings = settingsOf(name);
        QCOMPARE(settings.value(u"input"_s), QJsonValue(feed));
        QCOMPARE(settings.value(u"ondrake_applied_url"_s), QJsonValue(feed));
        QVERIFY2(!f.logLines().contains(updatedLine), qPrintable(f.logText()));
        QVERIFY(showsPicture(name));

        // The click moves it.
        f.keeper->updateNow();
        QTRY_COMPARE_WITH_TIMEOUT(inputOf(name), m_movedRelay, obsTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(f.keeper->verdict(), Verdict::Ok, obsTimeout);
        QCOMPARE(f.logLines().count(updatedLine), 1);
        m_feed.stop();
    }
};

QTEST_GUILESS_MAIN(TestRelayReal)
#include "tst_relay_real.moc"
