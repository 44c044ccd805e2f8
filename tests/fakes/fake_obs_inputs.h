#pragma once

#include "fake_obs_server.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>
#include <expected>
#include <functional>
#include <optional>

// OBS's scene collection as the input requests see it, installed on a fake server: inputs with
// their settings and media state, scenes, the canvas, and what clients created and moved. It speaks
// either obs-websocket 5.3+ (OBS 30: inputs have UUIDs, a name wins over a UUID) or 5.1 (OBS 29: no
// UUIDs anywhere, inputs go by name), and sends OBS's events after its answers.
class FakeObsInputs : public QObject {
    Q_OBJECT
public:
    enum class Dialect { Uuids, NamesOnly };
    struct Input {
        QString name;
        QString uuid; // always assigned internally; sent to clients only in the Uuids dialect
        QString kind = QStringLiteral("ffmpeg_source");
        QJsonObject settings;
        QString mediaState = QStringLiteral("OBS_MEDIA_STATE_NONE");
        QJsonValue mediaCursor = QJsonValue::Null; // milliseconds into the media, as OBS reports
    };

    explicit FakeObsInputs(FakeObsServer& server, Dialect dialect = Dialect::Uuids);

    // Scenes in the order OBS shows them; GetSceneList returns them reversed (as OBS does) with
    // sceneIndex.
    QStringList scenes{QStringLiteral("Main"), QStringLiteral("BRB")};
    QString programScene = QStringLiteral("Main");
    std::optional<QString> previewScene; // set: studio mode
    int baseWidth = 1920, baseHeight = 1080;
    QList<Input> inputs;           // in OBS's order
    QList<QJsonObject> transforms; // every SetSceneItemTransform requestData received
    QList<QJsonObject> created;    // every CreateInput requestData received
    // A request type listed here is refused with this reply instead of being carried out.
    QHash<QString, FakeObsReply> failures;

    // Adds an input without an event; returns its UUID.
    QString addInput(const QString& name, const QJsonObject& settings,
                     const QString& kind = QStringLiteral("ffmpeg_source"));
    Input* find(const QString& nameOrUuid);
    // Removes the input and sends InputRemoved.
    void removeInput(const QString& name);
    // Sends CurrentSceneCollectionChanging and CurrentSceneCollectionChanged around what the
    // dialect's OBS sends in between (OBS 29 removes and re-creates every input).
    void switchCollection();
    Dialect dialect() const { return m_dialect; }

private:
    using Handler = std::function<FakeObsReply(const QJsonObject& requestData)>;
    void serve(const QString& requestType, Handler handler);
    void serve(const QString& requestType, QList<QJsonObject>* record, Handler handler);
    std::expected<Input*, FakeObsReply> inputOf(const QJsonObject& requestData);
    QJsonObject identity(const Input& input) const; // inputName, and inputUuid where OBS has them
    QJsonObject createdEvent(const Input& input) const;
    void settle(Input& input) const;
    void sendLater(const QList<std::pair<QString, QJsonObject>>& events);

    FakeObsServer& m_server;
    Dialect m_dialect;
    struct SceneItem {
        int id;
        QString source;
    };
    QHash<QString, QList<SceneItem>> m_items; // by scene
    QHash<QString, int> m_lastItemId;         // by scene; ids are never reused
};
