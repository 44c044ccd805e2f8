#pragma once

#include "obs/obs_error.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class ObsClient;

// One OBS input. OBS 30 and later (obs-websocket 5.3+) identify inputs by UUID; older ones have
// none, and there the name is the identity.
struct SourceRef {
    QString inputName;
    QString inputUuid; // empty where OBS gives no UUIDs

    // What identifies the input in requests and in what the program remembers.
    QString id() const { return inputUuid.isEmpty() ? inputName : inputUuid; }
    bool operator==(const SourceRef&) const = default;
};

// A media source as listed: its identity and its settings.
struct MediaSource {
    SourceRef ref;
    QJsonObject settings;
};

// Whether OBS plays the relay, and through which sources.
struct RelaySourceCheck {
    enum class Kind { Ok, NeedsUpdate, Adoptable, Missing };
    enum class Reason { None, Changed, EditedOtherRelay };
    Kind kind = Kind::Missing;
    QList<SourceRef>
        sources; // Ok: every kept source; NeedsUpdate: the stale ones; Adoptable: candidates
    bool automatic = false; // NeedsUpdate: the program may update them without asking
    Reason reason = Reason::None;
};

// The OBS side of keeping a media source on the streamer's SRT relay: listing media sources,
// checking them against the relay's read address, updating, adopting and creating them. Every
// request goes through the shared client; a failing request ends the routine with its error
// unless the routine says otherwise.
class RelaySources {
public:
    static inline const QString inputKind = QStringLiteral("ffmpeg_source");
    static inline const QString baseName = QStringLiteral("Ondrake Relay");

    explicit RelaySources(ObsClient& obs) : m_obs(obs) {}

    QCoro::Task<ObsResult<QList<MediaSource>>> listMediaSources();
    // Showing video: playing or buffering, unless OBS reports the media cursor at 0 (a network
    // source still connecting). A failing request counts as not playing.
    QCoro::Task<bool> isMediaPlaying(SourceRef source);
    // `known` is the input the program remembers for the linked server (its id).
    QCoro::Task<ObsResult<RelaySourceCheck>> checkRelaySource(QString readUrl,
                                                              std::optional<QString> known);
    // Points the sources at the relay, keeping their own extra query options.
    QCoro::Task<ObsResult<>> updateRelaySources(QString readUrl, QList<SourceRef> sources);
    // Marks the sources as kept by the program without changing their address.
    QCoro::Task<ObsResult<>> adoptRelaySources(QList<SourceRef> sources);
    // A new media source on the relay in the scene, fitted to the canvas where OBS allows.
    QCoro::Task<ObsResult<SourceRef>> createRelaySource(QString readUrl, QString scene);

    // The complete settings of a source the program creates.
    static QJsonObject relaySourceSettings(const QString& readUrl);

private:
    QCoro::Task<ObsResult<QJsonObject>> settingsOf(SourceRef source);
    // Overlays each source's settings with what `changes` makes of its current ones.
    QCoro::Task<ObsResult<>>
    rewrite(QList<SourceRef> sources,
            std::function<QJsonObject(const QJsonObject& current)> changes);

    ObsClient& m_obs;
};
