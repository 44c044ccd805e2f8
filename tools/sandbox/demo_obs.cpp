/*
 * Answers the scene and stream requests of an obs-websocket client from a small in-memory state.
 * The handlers share the scene list and program scene in m_inputs and the m_streaming flag. A
 * request changes that state at once and returns its reply, while the matching events go out later
 * from timers, so a client sees the reply first.
 */
#include "demo_obs.h"

#include <QTimer>

using namespace Qt::StringLiterals;

DemoObs::DemoObs() {
    m_inputs.scenes = {u"Main"_s, u"Starting Soon"_s, u"BRB"_s};
    m_inputs.programScene = m_inputs.scenes.first();
    m_server.handle(u"GetCurrentProgramScene"_s, [this](const QJsonObject&) {
        const QString current = m_inputs.programScene;
        return FakeObsReply::ok(
            QJsonObject{{u"currentProgramSceneName"_s, current}, {u"sceneName"_s, current}});
    });
    m_server.handle(u"SetCurrentProgramScene"_s, [this](const QJsonObject& data) {
        const QString name = data.value(u"sceneName"_s).toString();
        if (!m_inputs.scenes.contains(name))
            return FakeObsReply::refuse(600,
                                        u"No source was found by the name of `%1`."_s.arg(name));
        m_inputs.programScene = name;
        // The zero timer waits for the next pass of the event loop, by when the handler has
        // returned. `name` is captured by value because the handler's local is gone by then.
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
    // Set before either event goes out, so a second StartStream within the 200 ms is already
    // refused with 500.
    m_streaming = active;
    const auto state = [this](const QString& name, bool outputActive) {
        m_server.sendEvent(u"StreamStateChanged"_s,
                           QJsonObject{{u"outputActive"_s, outputActive},
                                       {u"outputState"_s, u"OBS_WEBSOCKET_OUTPUT_"_s + name}});
    };
    // Starting sends STARTING with outputActive false, then STARTED with true; stopping sends
    // STOPPING with true, then STOPPED with false.
    QTimer::singleShot(0, &m_server,
                       [state, active] { state(active ? u"STARTING"_s : u"STOPPING"_s, !active); });
    QTimer::singleShot(200, &m_server,
                       [state, active] { state(active ? u"STARTED"_s : u"STOPPED"_s, active); });
}
