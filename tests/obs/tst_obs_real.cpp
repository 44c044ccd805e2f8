/*
 * Runs ObsClient against an OBS process that is started once and shared by the test functions.
 * initTestCase() starts it and connects m_client, the functions send their requests over that one
 * connection through call(), and cleanupTestCase() disconnects before stopping the process.
 * Changes made in OBS, such as the current scene or a new input, stay in place for the functions
 * that run later.
 */
#include "awaited.h"
#include "obs/obs_client.h"
#include "real_obs.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QTest>

using namespace Qt::StringLiterals;

// ObsClient against a real OBS Studio started headless for this test.
class TestObsReal : public QObject {
    Q_OBJECT

    RealObs m_obs;
    // Declared after m_obs, so it is destroyed before the process it talks to.
    ObsClient m_client;

    // Blocks in a nested event loop until the response is there, so signals such as eventReceived
    // can be delivered during a call. awaited() ends the test program if that takes longer than
    // its default of 60 seconds.
    ObsResult<QJsonObject> call(const QString& type, std::optional<QJsonObject> data = {}) {
        return awaited(m_client.call(type, std::move(data)));
    }

private slots:
    // Qt Test skips the test functions when a check fails here, so they can rely on an identified
    // client.
    void initTestCase() {
        QVERIFY2(m_obs.start(), qPrintable(m_obs.error()));
        const auto connected = awaited(m_client.connect(m_obs.url(), m_obs.options().password));
        // QVERIFY2 may evaluate its message even when the check passes, so error() is asked for
        // only when there is one.
        QVERIFY2(connected, qPrintable(connected ? QString() : connected.error().message));
        QVERIFY(m_client.isIdentified());
    }

    void cleanupTestCase() {
        awaited(m_client.disconnect());
        m_obs.stop();
    }

    void theReleaseAsked() {
        const auto version = call(u"GetVersion"_s);
        QVERIFY(version);
        // Any version other than Obs30 is expected to report itself as 29.
        const bool obs30 = m_obs.options().version == ObsVersion::Obs30;
        QVERIFY2(version->value(u"obsVersion"_s).toString().startsWith(obs30 ? u"30."_s : u"29."_s),
                 qPrintable(version->value(u"obsVersion"_s).toString()));
    }

    void wrongPasswordIsRefusedWithObsReason() {
        // A client of its own leaves the shared connection untouched. 4009 is the code OBS closes
        // the socket with, unlike the 501, 600 and 601 further down, which are statuses of single
        // requests.
        ObsClient other;
        const auto result = awaited(other.connect(m_obs.url(), u"wrong"_s));
        QCOMPARE(result.error(), (ObsError{4009, u"Authentication failed."_s}));
    }

    void sceneListAndSwitching() {
        const auto list = call(u"GetSceneList"_s);
        QVERIFY(list);
        QStringList names;
        for (const QJsonValue& scene : list->value(u"scenes"_s).toArray())
            names << scene.toObject().value(u"sceneName"_s).toString();
        // Both lists are sorted because only the set of scenes matters here, not their order.
        names.sort();
        QStringList expected = m_obs.options().scenes;
        expected.sort();
        QCOMPARE(names, expected);
        // A missing key would give an undefined value, for which isNull() is false, so the key has
        // to be present and null.
        QVERIFY(list->value(u"currentPreviewSceneName"_s).isNull());

        QVERIFY(call(u"SetCurrentProgramScene"_s, QJsonObject{{u"sceneName"_s, u"BRB"_s}}));
        // Each try sends a new GetSceneList request, so the switch may take effect some time after
        // its own request was answered.
        QTRY_COMPARE(call(u"GetSceneList"_s)->value(u"currentProgramSceneName"_s).toString(),
                     u"BRB"_s);

        // A wrong letter case is an unknown name to OBS.
        QCOMPARE(call(u"SetCurrentProgramScene"_s, QJsonObject{{u"sceneName"_s, u"brb"_s}}).error(),
                 (ObsError{600, u"No source was found by the name of `brb`."_s}));
    }

    void streamStatus() {
        const auto status = call(u"GetStreamStatus"_s);
        QVERIFY(status);
        QCOMPARE(status->value(u"outputActive"_s), QJsonValue(false));
        QCOMPARE(call(u"StopStream"_s).error().code, 501); // not streaming
    }

    void eventsArrive() {
        QStringList created;
        // Connected before the request is sent, because the event may arrive before the response
        // does.
        const auto listening =
            QObject::connect(&m_client, &ObsClient::eventReceived,
                             [&](const QString& type, const QJsonObject& data) {
                                 // The signal carries other event types too, and those must not
                                 // end up in the list.
                                 if (type == u"InputCreated"_s)
                                     created << data.value(u"inputName"_s).toString();
                             });
        const QJsonObject input{{u"sceneName"_s, u"Main"_s},
                                {u"inputName"_s, u"Probe"_s},
                                {u"inputKind"_s, u"ffmpeg_source"_s},
                                {u"inputSettings"_s, QJsonObject{{u"is_local_file"_s, false}}},
                                {u"sceneItemEnabled"_s, true}};
        const auto created_ = call(u"CreateInput"_s, input);
        QVERIFY2(created_, qPrintable(created_ ? QString() : created_.error().message));
        QVERIFY(created_->contains(u"sceneItemId"_s));
        // obs-websocket 5.3 and later (OBS 30) name inputs by UUID too.
        QCOMPARE(created_->contains(u"inputUuid"_s), m_obs.options().version == ObsVersion::Obs30);
        // The response does not prove that the event has been delivered, so this waits for it and
        // also checks that the input was announced once.
        QTRY_COMPARE(created, QStringList{u"Probe"_s});
        QObject::disconnect(listening);

        // Relies on the first request having created the input: the same data is refused the
        // second time.
        QCOMPARE(call(u"CreateInput"_s, input).error().code, 601); // the name is taken
    }
};

QTEST_GUILESS_MAIN(TestObsReal)
#include "tst_obs_real.moc"
