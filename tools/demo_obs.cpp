/*
 * Answers scene and stream requests from the state in m_current and m_streaming, and reports
 * changes as events afterwards. The constructor registers a handler per request; each one checks
 * the request, changes the state and returns its reply, while timers send the events once the
 * event loop runs again. A later request therefore sees the new state even if its events are still
 * pending.
 */
#include "demo_obs.h"

#include <QJsonArray>
#include <QTimer>

using namespace Qt::StringLiterals;

DemoObs::DemoObs() {
    // For Main, Starting Soon, BRB the answer lists BRB with index 0, Starting Soon with 1 and
    // Main with 2.
    m_server.handle(u"GetSceneList"_s, [this](const QJsonObject&) {
        QJsonArray scenes;
        // OBS lists its scenes in reverse of the order it shows them.
        for (qsizetype i = m_scenes.size() - 1; i >= 0; --i)
            scenes.append(QJsonObject{{u"sceneIndex"_s, int(m_scenes.size() - 1 - i)},
                                      {u"sceneName"_s, m_scenes[i]}});
        return FakeObsReply::ok(QJsonObject{{u"currentProgramSceneName"_s, m_current},
                                            {u"currentPreviewSceneName"_s, QJsonValue::Null},
                                            {u"scenes"_s, scenes}});
    });
    m_server.handle(u"GetCurrentProgramScene"_s, [this](const QJsonObject&) {
        return FakeObsReply::ok(
            QJsonObject{{u"currentProgramSceneName"_s, m_current}, {u"sceneName"_s, m_current}});
    });
    m_server.handle(u"SetCurrentProgramScene"_s, [this](const QJsonObject& data) {
        const QString name = data.value(u"sceneName"_s).toString();
        if (!m_scenes.contains(name))
            return FakeObsReply::refuse(600,
                                        u"No source was found by the name of `%1`."_s.arg(name));
        m_current = name;
        // The zero timer lets this handler return its reply before the event is sent. With
        // m_server as context, the timer is dropped if the server goes away first.
        QTimer::singleShot(0, &m_server, [this, name] {
            m_server.sendEvent(u"CurrentProgramSceneChanged"_s,
                               QJsonObject{{u"sceneName"_s, name}});
        });
        return FakeObsReply::ok();
    });
    m_server.handle(u"GetStreamStatus"_s, [this](const QJsonObject&) {
        return FakeObsReply::ok(QJsonObject{{u"outputActive"_s, m_streaming}});
    });
    m_server.handle(u"StartStream"_s, [this](const QJsonObject&) {
        if (m_streaming)
            return FakeObsReply::refuse(500);
        setStreaming(true);
        return FakeObsReply::ok();
    });
    m_server.handle(u"StopStream"_s, [this](const QJsonObject&) {
        if (!m_streaming)
            return FakeObsReply::refuse(501);
        setStreaming(false);
        return FakeObsReply::ok();
    });
}

// The output starts or stops a moment after the request, with OBS's two state events.
void DemoObs::setStreaming(bool active) {
    // The flag flips at once, not after 200 ms, so a second StartStream during the start is
    // already refused with 500.
    m_streaming = active;
    const auto state = [this](const QString& name, bool outputActive) {
        m_server.sendEvent(u"StreamStateChanged"_s,
                           QJsonObject{{u"outputActive"_s, outputActive},
                                       {u"outputState"_s, u"OBS_WEBSOCKET_OUTPUT_"_s + name}});
    };
    // The transitional event still carries the old activity: STARTING has outputActive false,
    // STOPPING has it true. The final event below carries the new one.
    QTimer::singleShot(0, &m_server,
                       [state, active] { state(active ? u"STARTING"_s : u"STOPPING"_s, !active); });
    QTimer::singleShot(200, &m_server,
                       [state, active] { state(active ? u"STARTED"_s : u"STOPPED"_s, active); });
}
