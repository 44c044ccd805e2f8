/*
 * Pins down how the fake OBS answers input requests and which events it sends, once as OBS 30 with
 * UUIDs and once as OBS 29 with names only. Obs joins the server, the input model, a client and
 * the event log; a test puts inputs into the model, connects, sends requests through call() and
 * compares the JSON that comes back. The event log is compared after settle(), since events arrive
 * behind the answers. The uuids column picks the dialect, and identity() and withMembers() build
 * the expected objects for either, so that one test body serves both.
 */
#include "awaited.h"
#include "fake_obs_inputs.h"
#include "fake_obs_server.h"
#include "obs/obs_client.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Dialect = FakeObsInputs::Dialect;

// The events the input model sends, in order of arrival.
struct EventLog {
    QList<std::pair<QString, QJsonObject>> events;
    // The connection holds this object's address, so the log must stay where it was built; Obs
    // keeps it as a member beside its client.
    explicit EventLog(ObsClient& client) {
        QObject::connect(&client, &ObsClient::eventReceived,
                         [this](const QString& type, const QJsonObject& data) {
                             if (logged.contains(type))
                                 events.append({type, data});
                         });
    }
    // Types outside this list are dropped, so unrelated events do not disturb the sequences. A
    // type added here also has to be added to the expected lists of the tests that cause it.
    const QStringList logged{u"InputCreated"_s,
                             u"InputRemoved"_s,
                             u"InputSettingsChanged"_s,
                             u"SceneItemCreated"_s,
                             u"CurrentSceneCollectionChanging"_s,
                             u"CurrentSceneCollectionChanged"_s};
    // "type inputName" per event, for sequences.
    QStringList lines() const {
        // An event without inputName would end in a space; trimmed() removes it, so the line for
        // SceneItemCreated, which has sourceName instead, is the type alone.
        QStringList result;
        for (const auto& [type, data] : events)
            result << (type + u' ' + data.value(u"inputName"_s).toString()).trimmed();
        return result;
    }
};

// A fake OBS with the input model in one dialect and a connected client.
struct Obs {
    // The order of the members matters: inputs is built on server and log on client, so each of
    // these has to be declared before the one that uses it.
    FakeObsServer server;
    FakeObsInputs inputs;
    ObsClient client;
    EventLog log{client};

    explicit Obs(Dialect dialect) : inputs(server, dialect) {}
    bool connect() { return bool(awaited(client.connect(server.url()))); }
    ObsResult<QJsonObject> call(const QString& type, const QJsonObject& data = {}) {
        return awaited(client.call(type, data));
    }
    // Events follow their answers; one more round trip lets them arrive.
    void settle() { QVERIFY(call(u"GetVideoSettings"_s)); }
};

void addDialectRows() {
    QTest::addColumn<bool>("uuids");
    QTest::newRow("OBS 30, UUIDs") << true;
    QTest::newRow("OBS 29, names only") << false;
}

Dialect dialectOf(bool uuids) {
    return uuids ? Dialect::Uuids : Dialect::NamesOnly;
}

// inputName, and inputUuid where the dialect has them.
QJsonObject identity(bool uuids, const QString& name, const QString& uuid) {
    // For names only, the UUID is left out altogether and not set to null, since the comparisons
    // cover the whole object.
    QJsonObject object{{u"inputName"_s, name}};
    if (uuids)
        object.insert(u"inputUuid"_s, uuid);
    return object;
}

// Works on a copy of object, and a key in both takes its value from members. An empty members, as
// on the OBS 30 row of setSettings(), leaves the object unchanged.
QJsonObject withMembers(QJsonObject object, const QJsonObject& members) {
    for (auto it = members.begin(); it != members.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

} // namespace

class TestFakeObsInputs : public QObject {
    Q_OBJECT

private slots:
    void inputList_data() { addDialectRows(); }
    void inputList() {
        QFETCH(bool, uuids);
        Obs obs(dialectOf(uuids));
        const QString relay = obs.inputs.addInput(u"Relay"_s, {{u"input"_s, u"srt://a:1"_s}});
        const QString mic = obs.inputs.addInput(u"Mic"_s, {}, u"pulse_input_capture"_s);
        // The one kind here with a version suffix: text_ft2_source_v2 has to be listed with the
        // unversioned kind text_ft2_source, while for the others both are equal.
        const QString caption = obs.inputs.addInput(u"Caption"_s, {}, u"text_ft2_source_v2"_s);
        QVERIFY(obs.connect());

        const auto item = [&](const QString& name, const QString& uuid, const QString& kind,
                              const QString& unversionedKind) {
            return withMembers(
                identity(uuids, name, uuid),
                {{u"inputKind"_s, kind}, {u"unversionedInputKind"_s, unversionedKind}});
        };
        const QJsonObject relayItem =
            item(u"Relay"_s, relay, u"ffmpeg_source"_s, u"ffmpeg_source"_s);
        // Arrays compare in order, so this also fixes that inputs are listed in the order they
        // were added.
        QCOMPARE(obs.call(u"GetInputList"_s).value(),
                 (QJsonObject{
                     {u"inputs"_s, QJsonArray{relayItem,
                                              item(u"Mic"_s, mic, u"pulse_input_capture"_s,
                                                   u"pulse_input_capture"_s),
                                              item(u"Caption"_s, caption, u"text_ft2_source_v2"_s,
                                                   u"text_ft2_source"_s)}}}));
        QCOMPARE(obs.call(u"GetInputList"_s, {{u"inputKind"_s, u"ffmpeg_source"_s}}).value(),
                 (QJsonObject{{u"inputs"_s, QJsonArray{relayItem}}}));
    }

    // Both dialects take a name; only OBS 30 takes a UUID, and there a name wins over it.
    // "$Relay" and "$Other" stand for those inputs' UUIDs.
    void lookup_data() {
        QTest::addColumn<bool>("uuids");
        QTest::addColumn<QJsonObject>("request");
        // 100 stands for success, and lookup() then takes found as an input's name; with any other
        // code, found is the comment of the refusal.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("found"); // the input answered for, or the refusal's comment

        const QString missingName = u"Your request is missing the `inputName` field."_s;
        const QJsonObject byName{{u"inputName"_s, u"Relay"_s}};
        const QJsonObject byUuid{{u"inputUuid"_s, u"$Relay"_s}};
        const QJsonObject nameWins{{u"inputName"_s, u"Relay"_s}, {u"inputUuid"_s, u"$Other"_s}};
        const QString unknown = u"0b7f4c1e-3c9a-4a53-9a57-5d1f7f0f2a11"_s;
        const QJsonObject unknownUuid{{u"inputUuid"_s, unknown}};
        const QJsonObject wrongCase{{u"inputName"_s, u"relay"_s}};

        QTest::newRow("30: name") << true << byName << 100 << u"Relay"_s;
        QTest::newRow("29: name") << false << byName << 100 << u"Relay"_s;
        QTest::newRow("30: UUID") << true << byUuid << 100 << u"Relay"_s;
        // The same request as above fails here: OBS 29 does not look at inputUuid, so all it sees
        // is that the name is missing.
        QTest::newRow("29: UUID only") << false << byUuid << 300 << missingName;
        QTest::newRow("30: name wins") << true << nameWins << 100 << u"Relay"_s;
        QTest::newRow("29: UUID ignored") << false << nameWins << 100 << u"Relay"_s;
        QTest::newRow("30: unknown UUID")
            << true << unknownUuid << 600
            << u"No source was found by the UUID of `%1`."_s.arg(unknown);
        QTest::newRow("29: unknown UUID") << false << unknownUuid << 300 << missingName;
        // Names are matched with their case: `relay` does not find `Relay`, and the comment
        // repeats the name as it was asked for.
        QTest::newRow("30: wrong case")
            << true << wrongCase << 600 << u"No source was found by the name of `relay`."_s;
        QTest::newRow("29: wrong case")
            << false << wrongCase << 600 << u"No source was found by the name of `relay`."_s;
        QTest::newRow("30: neither") << true << QJsonObject() << 300 << missingName;
    }
    void lookup() {
        QFETCH(bool, uuids);
        QFETCH(QJsonObject, request);
        QFETCH(int, code);
        QFETCH(QString, found);

        Obs obs(dialectOf(uuids));
        // Building the table is also what adds the two inputs. Their settings differ in n, so an
        // answer for the wrong one is noticed.
        const QHash<QString, QString> uuidOf{
            {u"$Relay"_s, obs.inputs.addInput(u"Relay"_s, {{u"n"_s, 1}})},
            {u"$Other"_s, obs.inputs.addInput(u"Other"_s, {{u"n"_s, 2}})}};
        obs.inputs.find(u"Relay"_s)->mediaState = u"OBS_MEDIA_STATE_PLAYING"_s;
        // "$Relay" becomes the UUID that addInput() just returned. A value that is not in the
        // table is its own default, so the unknown UUID goes through unchanged.
        if (request.contains(u"inputUuid"_s))
            request.insert(u"inputUuid"_s, uuidOf.value(request.value(u"inputUuid"_s).toString(),
                                                        request.value(u"inputUuid"_s).toString()));
        QVERIFY(obs.connect());

        const auto settings = obs.call(u"GetInputSettings"_s, request);
        const auto media = obs.call(u"GetMediaInputStatus"_s, request);
        if (code != 100) {
            QCOMPARE(settings.error(), (ObsError{code, found}));
            QCOMPARE(media.error(), (ObsError{code, found}));
            return;
        }
        const FakeObsInputs::Input* input = obs.inputs.find(found);
        QCOMPARE(settings.value(), (QJsonObject{{u"inputSettings"_s, input->settings},
                                                {u"inputKind"_s, u"ffmpeg_source"_s}}));
        // Duration and cursor are null even though the state is playing; the keys have to be
        // present all the same.
        QCOMPARE(media.value(), (QJsonObject{{u"mediaState"_s, input->mediaState},
                                             {u"mediaDuration"_s, QJsonValue::Null},
                                             {u"mediaCursor"_s, QJsonValue::Null}}));
    }

    // Overlay merges members into the settings, no overlay replaces them; OBS 30 tells every
    // client, OBS 29 notes the container of an SRT address instead.
    void setSettings_data() {
        QTest::addColumn<bool>("uuids");
        // What the model puts into the settings by itself. It is expected after the merge and
        // after the replacement alike, because both new addresses are SRT ones.
        QTest::addColumn<QJsonObject>("obsAdds");
        QTest::newRow("OBS 30, UUIDs") << true << QJsonObject();
        QTest::newRow("OBS 29, names only")
            << false << QJsonObject{{u"input_format"_s, u"mpegts"_s}};
    }
    void setSettings() {
        QFETCH(bool, uuids);
        QFETCH(QJsonObject, obsAdds);

        Obs obs(dialectOf(uuids));
        // ondrake_kept is in none of the requests, so it tells the two modes apart: merging keeps
        // it, replacing drops it.
        const QString uuid = obs.inputs.addInput(u"Relay"_s, {{u"input"_s, u"srt://old:1"_s},
                                                              {u"is_local_file"_s, false},
                                                              {u"ondrake_kept"_s, true}});
        QVERIFY(obs.connect());
        const auto settingsNow = [&] {
            return obs.call(u"GetInputSettings"_s, {{u"inputName"_s, u"Relay"_s}})
                .value()
                .value(u"inputSettings"_s)
                .toObject();
        };

        // Without an overlay field the settings are merged, so input changes and the two other
        // members stay.
        QVERIFY(obs.call(u"SetInputSettings"_s,
                         {{u"inputName"_s, u"Relay"_s},
                          {u"inputSettings"_s, QJsonObject{{u"input"_s, u"srt://new:2"_s}}}}));
        const QJsonObject merged = withMembers({{u"input"_s, u"srt://new:2"_s},
                                                {u"is_local_file"_s, false},
                                                {u"ondrake_kept"_s, true}},
                                               obsAdds);
        QCOMPARE(settingsNow(), merged);

        QVERIFY(obs.call(u"SetInputSettings"_s,
                         {{u"inputName"_s, u"Relay"_s},
                          {u"overlay"_s, false},
                          {u"inputSettings"_s, QJsonObject{{u"input"_s, u"srt://third:3"_s},
                                                           {u"is_local_file"_s, false}}}}));
        const QJsonObject replaced =
            withMembers({{u"input"_s, u"srt://third:3"_s}, {u"is_local_file"_s, false}}, obsAdds);
        QCOMPARE(settingsNow(), replaced);

        // The refusal must not send an event either: the list compared at the end has room for the
        // two successful changes at most.
        QCOMPARE(obs.call(u"SetInputSettings"_s, {{u"inputName"_s, u"Relay"_s}}).error(),
                 (ObsError{300, u"Your request is missing the `inputSettings` field."_s}));

        obs.settle();
        QList<std::pair<QString, QJsonObject>> expected;
        if (uuids) {
            // The event carries the complete settings after the change, not just the members that
            // were sent. For OBS 29, expected stays empty.
            for (const QJsonObject& settings : {merged, replaced})
                expected.append(
                    {u"InputSettingsChanged"_s, withMembers(identity(true, u"Relay"_s, uuid),
                                                            {{u"inputSettings"_s, settings}})});
        }
        QCOMPARE(obs.log.events, expected);
    }

    void create_data() { addDialectRows(); }
    void create() {
        QFETCH(bool, uuids);
        Obs obs(dialectOf(uuids));
        obs.inputs.addInput(u"Relay"_s, {});
        QVERIFY(obs.connect());
        const auto create = [&](const QString& scene, const QString& name) {
            return obs.call(u"CreateInput"_s,
                            {{u"sceneName"_s, scene},
                             {u"inputName"_s, name},
                             {u"inputKind"_s, u"ffmpeg_source"_s},
                             {u"inputSettings"_s, QJsonObject{{u"input"_s, u"srt://h:1"_s}}}});
        };

        const ObsError taken{601, u"A source already exists by that input name."_s};
        QCOMPARE(create(u"Main"_s, u"Relay"_s).error(), taken);
        // BRB is a scene and not an input, yet its name is taken as well: scenes and inputs share
        // one set of names.
        QCOMPARE(create(u"Main"_s, u"BRB"_s).error(), taken);
        QCOMPARE(create(u"Nowhere"_s, u"New"_s).error(),
                 (ObsError{600, u"No source was found by the name of `Nowhere`."_s}));
        // The planned refusal hits a request that would otherwise succeed. It is cleared again so
        // that it cannot meet the creations below.
        obs.inputs.failures.insert(u"CreateInput"_s, FakeObsReply::refuse(605, u"no kind"_s));
        QCOMPARE(create(u"Main"_s, u"New"_s).error(), (ObsError{605, u"no kind"_s}));
        obs.inputs.failures.clear();
        QCOMPARE(obs.inputs.inputs.size(), 1);

        const QJsonObject first = create(u"BRB"_s, u"New"_s).value();
        const QJsonObject second = create(u"BRB"_s, u"Newer"_s).value();
        // created counts requests and not inputs: the four refused ones and the two that succeeded
        // make 6.
        QCOMPARE(obs.inputs.created.size(), 6);
        QCOMPARE(obs.inputs.created.last().value(u"inputName"_s).toString(), u"Newer"_s);
        const QString newUuid = obs.inputs.find(u"New"_s)->uuid;
        // Item ids start at 1 here, and the answer has inputUuid just where the dialect has UUIDs.
        QCOMPARE(first,
                 withMembers({{u"sceneItemId"_s, 1}},
                             uuids ? QJsonObject{{u"inputUuid"_s, newUuid}} : QJsonObject()));
        QCOMPARE(second.value(u"sceneItemId"_s).toInt(), 2);
        QCOMPARE(second.contains(u"inputUuid"_s), uuids);

        obs.settle();
        QCOMPARE(obs.log.lines(), (QStringList{u"InputCreated New"_s, u"SceneItemCreated"_s,
                                               u"InputCreated Newer"_s, u"SceneItemCreated"_s}));
        QCOMPARE(obs.log.events[0].second,
                 withMembers(identity(uuids, u"New"_s, newUuid),
                             {{u"inputKind"_s, u"ffmpeg_source"_s},
                              {u"unversionedInputKind"_s, u"ffmpeg_source"_s},
                              {u"inputSettings"_s, QJsonObject{{u"input"_s, u"srt://h:1"_s}}},
                              {u"defaultInputSettings"_s, QJsonObject()}}));
        // events[3] is the scene item of Newer. The index counts from 0 and the id from 1, so the
        // second item has index 1 and id 2.
        QCOMPARE(obs.log.events[3].second, (QJsonObject{{u"sceneName"_s, u"BRB"_s},
                                                        {u"sourceName"_s, u"Newer"_s},
                                                        {u"sceneItemId"_s, 2},
                                                        {u"sceneItemIndex"_s, 1}}));
    }

    // OBS 29 removes and re-creates every input in a collection switch; OBS 30 does not.
    void removalAndCollectionSwitch_data() {
        QTest::addColumn<bool>("uuids");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("OBS 30, UUIDs")
            << true
            << QStringList{u"CurrentSceneCollectionChanging"_s, u"CurrentSceneCollectionChanged"_s,
                           u"InputRemoved Mic"_s};
        // Both inputs go before either comes back, and all of this lies between Changing and
        // Changed. The last line of both rows is the separate removal made after the switch.
        QTest::newRow("OBS 29, names only") << false
                                            << QStringList{u"CurrentSceneCollectionChanging"_s,
                                                           u"InputRemoved Relay"_s,
                                                           u"InputRemoved Mic"_s,
                                                           u"InputCreated Relay"_s,
                                                           u"InputCreated Mic"_s,
                                                           u"CurrentSceneCollectionChanged"_s,
                                                           u"InputRemoved Mic"_s};
    }
    void removalAndCollectionSwitch() {
        QFETCH(bool, uuids);
        QFETCH(QStringList, lines);

        Obs obs(dialectOf(uuids));
        obs.inputs.addInput(u"Relay"_s, {});
        const QString mic = obs.inputs.addInput(u"Mic"_s, {});
        QVERIFY(obs.connect());
        // These two act on the model directly and not through a request, so there is no answer to
        // wait for; the round trip in settle() brings the events in.
        obs.inputs.switchCollection();
        obs.inputs.removeInput(u"Mic"_s);
        obs.settle();

        QCOMPARE(obs.log.lines(), lines);
        QCOMPARE(obs.log.events.last().second, identity(uuids, u"Mic"_s, mic));
        QCOMPARE(obs.call(u"GetInputList"_s).value().value(u"inputs"_s).toArray().size(), 1);
        QCOMPARE(obs.call(u"GetInputSettings"_s, {{u"inputName"_s, u"Mic"_s}}).error().code, 600);
    }

    void scenesAndCanvas_data() {
        // An empty optional means that studio mode is off and there is no preview scene.
        QTest::addColumn<std::optional<QString>>("preview");
        QTest::newRow("studio mode off") << std::optional<QString>();
        QTest::newRow("studio mode on") << std::optional<QString>(u"BRB"_s);
    }
    void scenesAndCanvas() {
        QFETCH(std::optional<QString>, preview);

        Obs obs(Dialect::Uuids);
        // The model holds the scenes in the opposite order to the answer: BRB, last here, is
        // listed first with sceneIndex 0, and Starting Soon ends with 2.
        obs.inputs.scenes = {u"Starting Soon"_s, u"Main"_s, u"BRB"_s};
        obs.inputs.programScene = u"Main"_s;
        obs.inputs.previewScene = preview;
        obs.inputs.baseWidth = 1280;
        obs.inputs.baseHeight = 720;
        QVERIFY(obs.connect());

        // Without a preview, currentPreviewSceneName is still sent, as null; a missing key would
        // not compare equal.
        QCOMPARE(
            obs.call(u"GetSceneList"_s).value(),
            (QJsonObject{{u"currentProgramSceneName"_s, u"Main"_s},
                         {u"currentPreviewSceneName"_s,
                          preview ? QJsonValue(*preview) : QJsonValue(QJsonValue::Null)},
                         {u"scenes"_s,
                          QJsonArray{QJsonObject{{u"sceneIndex"_s, 0}, {u"sceneName"_s, u"BRB"_s}},
                                     QJsonObject{{u"sceneIndex"_s, 1}, {u"sceneName"_s, u"Main"_s}},
                                     QJsonObject{{u"sceneIndex"_s, 2},
                                                 {u"sceneName"_s, u"Starting Soon"_s}}}}}));
        // The output size is expected to equal the base size that was set above, and the frame
        // rate is 30/1.
        QCOMPARE(obs.call(u"GetVideoSettings"_s).value(), (QJsonObject{{u"baseWidth"_s, 1280},
                                                                       {u"baseHeight"_s, 720},
                                                                       {u"outputWidth"_s, 1280},
                                                                       {u"outputHeight"_s, 720},
                                                                       {u"fpsNumerator"_s, 30},
                                                                       {u"fpsDenominator"_s, 1}}));

        const QJsonObject fit{{u"sceneName"_s, u"Main"_s},
                              {u"sceneItemId"_s, 4},
                              {u"sceneItemTransform"_s, QJsonObject{{u"alignment"_s, 5}}}};
        QVERIFY(obs.call(u"SetSceneItemTransform"_s, fit));
        QJsonObject elsewhere = fit;
        elsewhere.insert(u"sceneName"_s, u"main"_s);
        QCOMPARE(obs.call(u"SetSceneItemTransform"_s, elsewhere).error(),
                 (ObsError{600, u"No source was found by the name of `main`."_s}));
        // transforms records what was asked and not what was applied: the refused request is in it
        // too, in order.
        QCOMPARE(obs.inputs.transforms, (QList<QJsonObject>{fit, elsewhere}));
    }
};

QTEST_GUILESS_MAIN(TestFakeObsInputs)
#include "tst_fake_obs_inputs.moc"
