#pragma once

#include "common/timings.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

class ObsClient;

// The program scene and the stream state of an identified OBS, for the connected screen's live
// line: read at each identification, kept current from OBS's events, forgotten when the
// connection closes.
class LiveState : public QObject {
    Q_OBJECT
public:
    explicit LiveState(ObsClient& obs, Clock clock = systemNow, QObject* parent = nullptr);

    // Something is known: OBS is identified and has told its scene or its stream state.
    bool known() const { return m_known; }
    QString scene() const { return m_scene; }
    bool streaming() const { return m_streaming; }
    // "Scene: BRB · Live 1:02:03" or "Scene: Main · Offline"; the time is the stream's own, now.
    QString line() const;

signals:
    void changed();

private:
    QCoro::Task<> read();
    void setScene(const QString& scene);
    // `elapsedMs`: how long the stream has been on air at this moment.
    void setStreaming(bool streaming, qint64 elapsedMs);
    void clear();

    ObsClient& m_obs;
    Clock m_clock;
    bool m_known = false;
    QString m_scene;
    bool m_streaming = false;
    qint64 m_startedAt = 0;   // milliseconds since the epoch, on the stream's own time code
    quint64 m_generation = 0; // one per connection, so a late answer of a closed one is dropped
};
