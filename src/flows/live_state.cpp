/*
 * Follows one OBS connection and turns it into the text of the live line. An identification starts
 * a read of the scene and the stream state. From then on OBS's events overwrite the same fields,
 * and an error or a close wipes them. The stream's time is kept as a start moment on the injected
 * clock, so the line can be worked out afresh at each request.
 */
#include "flows/live_state.h"

#include "common/launch.h"
#include "obs/obs_client.h"

#include <QCoro/QCoroTask>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// obs-websocket's time code, "HH:MM:SS.mmm", in milliseconds; 0 when it does not parse.
qint64 timecodeMs(const QString& timecode) {
    const QStringList parts = timecode.split(u':');
    if (parts.size() != 3)
        return 0;
    bool ok[3] = {};
    const qint64 hours = parts[0].toLongLong(&ok[0]);
    const qint64 minutes = parts[1].toLongLong(&ok[1]);
    // Parsed as a double because the seconds carry the milliseconds as a fraction.
    const double seconds = parts[2].toDouble(&ok[2]);
    if (!ok[0] || !ok[1] || !ok[2])
        return 0;
    // "01:02:03.500" gives (3600 + 120) * 1000 + 3500 = 3723500.
    return (hours * 3600 + minutes * 60) * 1000 + qint64(seconds * 1000);
}

} // namespace

LiveState::LiveState(ObsClient& obs, Clock clock, QObject* parent)
    : QObject(parent), m_obs(obs), m_clock(std::move(clock)) {
    connect(&m_obs, &ObsClient::identified, this, [this] { launch(this, read()); });
    connect(&m_obs, &ObsClient::connectionError, this, &LiveState::clear);
    connect(&m_obs, &ObsClient::connectionClosed, this, &LiveState::clear);
    connect(&m_obs, &ObsClient::eventReceived, this,
            [this](const QString& type, const QJsonObject& data) {
                if (type == u"CurrentProgramSceneChanged"_s) {
                    setScene(data.value(u"sceneName"_s).toString());
                } else if (type == u"StreamStateChanged"_s) {
                    const bool active = data.value(u"outputActive"_s).toBool();
                    // A stream that has just started is at 0 on its own clock; one already
                    // running (a reconnect of the output, say) keeps its time.
                    if (!(active && m_streaming))
                        setStreaming(active, 0);
                }
            });
}

// Takes a new generation, so that an identification or a clear() during either await makes this
// read stop without writing. `self` is tested before m_generation, which is gone once the object
// is.
QCoro::Task<> LiveState::read() {
    const quint64 generation = ++m_generation;
    QPointer<LiveState> self = this;
    const auto scene = co_await m_obs.call(u"GetCurrentProgramScene"_s);
    if (!self || m_generation != generation)
        co_return;
    if (scene) {
        const QString name = scene->value(u"currentProgramSceneName"_s).toString();
        setScene(name.isEmpty() ? scene->value(u"sceneName"_s).toString() : name);
    }
    const auto stream = co_await m_obs.call(u"GetStreamStatus"_s);
    // A failed stream request leaves the scene that was just set.
    if (!self || m_generation != generation || !stream)
        co_return;
    const QString timecode = stream->value(u"outputTimecode"_s).toString();
    setStreaming(stream->value(u"outputActive"_s).toBool(),
                 timecode.isEmpty() ? qint64(stream->value(u"outputDuration"_s).toDouble())
                                    : timecodeMs(timecode));
}

void LiveState::setScene(const QString& scene) {
    m_known = true;
    m_scene = scene;
    emit changed();
}

void LiveState::setStreaming(bool streaming, qint64 elapsedMs) {
    m_known = true;
    m_streaming = streaming;
    // Stores the start, not the elapsed time: with the clock at 10000000 and 3723000 elapsed it is
    // 6277000, and the time then grows with no further event.
    m_startedAt = m_clock() - elapsedMs;
    emit changed();
}

void LiveState::clear() {
    // Outdates a read that still waits for its answer, which would otherwise bring the closed
    // connection's state back. m_startedAt can stay, as line() uses it only while streaming.
    ++m_generation;
    m_known = false;
    m_scene.clear();
    m_streaming = false;
    emit changed();
}

QString LiveState::line() const {
    QString state = u"Offline"_s;
    if (m_streaming) {
        // Held at 0 in case the clock is set back behind the start. 3723 seconds become 1, 62 % 60
        // = 2 and 3, shown as "1:02:03"; the hours do not wrap.
        const qint64 seconds = std::max<qint64>(0, (m_clock() - m_startedAt) / 1000);
        state = u"Live %1:%2:%3"_s.arg(seconds / 3600)
                    .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
                    .arg(seconds % 60, 2, 10, QChar(u'0'));
    }
    return u"Scene: "_s + m_scene + u" · "_s + state;
}
