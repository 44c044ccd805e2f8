/*
 * Registers handlers on a FakeObsServer that answer input, scene and canvas requests from public
 * lists, which a test may edit between requests. Each request passes the checks in serve() before
 * its handler body runs, and requests about one existing input find it through inputOf(). Handlers
 * that change inputs return their answer first and leave the events to sendLater(), whereas
 * removeInput() and switchCollection() send theirs at once. The dialect given at construction
 * decides whether UUIDs appear in answers and events. The handlers capture this object, so it must
 * stay alive while the server can still receive requests.
 */
#include "fake_obs_inputs.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// "text_ft2_source_v2" is a version of "text_ft2_source".
QString unversioned(const QString& kind) {
    // Built once and reused by later calls. The $ ties the match to the end, so "ffmpeg_source"
    // comes back unchanged.
    static const QRegularExpression version(u"_v\\d+$"_s);
    QString result = kind;
    return result.remove(version);
}

FakeObsReply missingField(const QString& field) {
    return FakeObsReply::refuse(300, u"Your request is missing the `%1` field."_s.arg(field));
}

FakeObsReply noSourceNamed(const QString& name) {
    return FakeObsReply::refuse(600, u"No source was found by the name of `%1`."_s.arg(name));
}

const QString CollectionName = u"Untitled"_s;

} // namespace

// The server keeps one handler per request type, so a later handle() call for one of these types
// replaces it, along with the recording and scripted refusals that serve() adds.
FakeObsInputs::FakeObsInputs(FakeObsServer& server, Dialect dialect)
    : m_server(server), m_dialect(dialect) {
    serve(u"GetInputList"_s, [this](const QJsonObject& data) {
        const QJsonValue kind = data.value(u"inputKind"_s);
        QJsonArray list;
        for (const Input& input : std::as_const(inputs)) {
            // The filter compares the full kind: asking for "text_ft2_source" does not list a
            // "text_ft2_source_v2" input. A missing or non-string inputKind lists all inputs.
            if (kind.isString() && input.kind != kind.toString())
                continue;
            QJsonObject item = identity(input);
            item.insert(u"inputKind"_s, input.kind);
            item.insert(u"unversionedInputKind"_s, unversioned(input.kind));
            list.append(item);
        }
        return FakeObsReply::ok(QJsonObject{{u"inputs"_s, list}});
    });
    serve(u"GetInputSettings"_s, [this](const QJsonObject& data) {
        // Holds either a pointer into inputs or a finished refusal, which can be returned as it
        // is. The pointer is good only until inputs gains or loses an element.
        const auto input = inputOf(data);
        if (!input)
            return input.error();
        return FakeObsReply::ok(QJsonObject{{u"inputSettings"_s, (*input)->settings},
                                            {u"inputKind"_s, (*input)->kind}});
    });
    serve(u"SetInputSettings"_s, [this](const QJsonObject& data) {
        const auto input = inputOf(data);
        if (!input)
            return input.error();
        const QJsonValue settings = data.value(u"inputSettings"_s);
        if (!settings.isObject())
            return missingField(u"inputSettings"_s);
        Input& target = **input;
        // A missing overlay counts as true. With settings {a:1, b:2} and changes {b:3}, overlaying
        // gives {a:1, b:3} and replacing gives {b:3}. The merge is one level deep: a nested object
        // is replaced whole.
        if (data.value(u"overlay"_s).toBool(true)) {
            const QJsonObject changes = settings.toObject();
            for (auto it = changes.begin(); it != changes.end(); ++it)
                target.settings.insert(it.key(), it.value());
        } else {
            target.settings = settings.toObject();
        }
        // Must follow the merge and precede the event, so that the event and later reads show the
        // adjusted settings.
        settle(target);
        if (m_dialect == Dialect::Uuids) {
            QJsonObject event = identity(target);
            // Carries the complete settings after the change, not just the keys the client sent.
            event.insert(u"inputSettings"_s, target.settings);
            sendLater({{u"InputSettingsChanged"_s, event}});
        }
        return FakeObsReply::ok();
    });
    serve(u"GetMediaInputStatus"_s, [this](const QJsonObject& data) {
        const auto input = inputOf(data);
        if (!input)
            return input.error();
        return FakeObsReply::ok(QJsonObject{{u"mediaState"_s, (*input)->mediaState},
                                            {u"mediaDuration"_s, QJsonValue::Null},
                                            {u"mediaCursor"_s, (*input)->mediaCursor}});
    });
    serve(u"CreateInput"_s, &created, [this](const QJsonObject& data) {
        const QJsonValue scene = data.value(u"sceneName"_s);
        if (!scene.isString())
            return missingField(u"sceneName"_s);
        if (!scenes.contains(scene.toString()))
            return noSourceNamed(scene.toString());
        // The scene is checked before these fields, so a request lacking everything is refused for
        // sceneName.
        for (const QString field : {u"inputName"_s, u"inputKind"_s}) {
            if (!data.value(field).isString())
                return missingField(field);
        }
        const QString name = data.value(u"inputName"_s).toString();
        // Scenes and inputs share one set of names: with the default scenes, an input called "BRB"
        // is refused.
        if (scenes.contains(name) ||
            std::ranges::any_of(inputs, [&](const Input& input) { return input.name == name; }))
            return FakeObsReply::refuse(601, u"A source already exists by that input name."_s);

        // The media state and cursor keep their defaults. Missing inputSettings become an empty
        // object rather than a refusal.
        Input input{name, newUuid(), data.value(u"inputKind"_s).toString(),
                    data.value(u"inputSettings"_s).toObject()};
        settle(input);
        inputs << input;
        QList<SceneItem>& items = m_items[scene.toString()];
        // The counter starts at 0 for a new scene, so its first item gets id 1. After items 1 and
        // 2, removing 2 and creating another gives 3. Two scenes can both have an item 1.
        const int itemId = ++m_lastItemId[scene.toString()];
        items << SceneItem{itemId, name};
        // The input is announced before the scene item that refers to it. The index is the item's
        // position after appending, so a third item has index 2.
        sendLater({{u"InputCreated"_s, createdEvent(input)},
                   {u"SceneItemCreated"_s, QJsonObject{{u"sceneName"_s, scene},
                                                       {u"sourceName"_s, name},
                                                       {u"sceneItemId"_s, itemId},
                                                       {u"sceneItemIndex"_s, items.size() - 1}}}});
        QJsonObject answer{{u"sceneItemId"_s, itemId}};
        if (m_dialect == Dialect::Uuids)
            answer.insert(u"inputUuid"_s, input.uuid);
        return FakeObsReply::ok(answer);
    });
    serve(u"GetSceneList"_s, [this](const QJsonObject&) {
        QJsonArray list;
        // Walks from the last scene to the first while counting up: with "Main" and "BRB", i = 1
        // gives BRB index 0, then i = 0 gives Main index 1.
        for (qsizetype i = scenes.size() - 1; i >= 0; --i)
            list.append(QJsonObject{{u"sceneIndex"_s, int(scenes.size() - 1 - i)},
                                    {u"sceneName"_s, scenes[i]}});
        return FakeObsReply::ok(
            QJsonObject{{u"currentProgramSceneName"_s, programScene},
                        {u"currentPreviewSceneName"_s,
                         previewScene ? QJsonValue(*previewScene) : QJsonValue(QJsonValue::Null)},
                        {u"scenes"_s, list}});
    });
    // The output size follows the canvas, so there is no scaling, and the frame rate is fixed at
    // 30/1.
    serve(u"GetVideoSettings"_s, [this](const QJsonObject&) {
        return FakeObsReply::ok(QJsonObject{{u"baseWidth"_s, baseWidth},
                                            {u"baseHeight"_s, baseHeight},
                                            {u"outputWidth"_s, baseWidth},
                                            {u"outputHeight"_s, baseHeight},
                                            {u"fpsNumerator"_s, 30},
                                            {u"fpsDenominator"_s, 1}});
    });
    // Only the scene name is checked. The transform is not applied to anything and the item id is
    // not looked up; tests read what was sent from transforms.
    serve(u"SetSceneItemTransform"_s, &transforms, [this](const QJsonObject& data) {
        const QJsonValue scene = data.value(u"sceneName"_s);
        if (!scene.isString())
            return missingField(u"sceneName"_s);
        if (!scenes.contains(scene.toString()))
            return noSourceNamed(scene.toString());
        return FakeObsReply::ok();
    });
}

// Unlike CreateInput, this stores the settings as given without settle(), places no item in a
// scene and does not check for a name already in use.
QString FakeObsInputs::addInput(const QString& name, const QJsonObject& settings,
                                const QString& kind) {
    Input input{name, newUuid(), kind, settings};
    inputs << input;
    return input.uuid;
}

FakeObsInputs::Input* FakeObsInputs::find(const QString& nameOrUuid) {
    for (Input& input : inputs) {
        // Without the isEmpty() check, an empty argument would match an input that a test appended
        // and that has no UUID yet.
        if (input.name == nameOrUuid || (!input.uuid.isEmpty() && input.uuid == nameOrUuid))
            return &input;
    }
    return nullptr;
}

void FakeObsInputs::removeInput(const QString& name) {
    const auto it =
        std::ranges::find_if(inputs, [&](const Input& input) { return input.name == name; });
    if (it == inputs.end())
        return;
    // Taken before the erase, which destroys the input that the iterator points to.
    const QJsonObject event = identity(*it);
    inputs.erase(it);
    // Drops the input's items from every scene but leaves m_lastItemId alone, so numbering carries
    // on from where it was.
    for (QList<SceneItem>& items : m_items)
        items.removeIf([&](const SceneItem& item) { return item.source == name; });
    m_server.sendEvent(u"InputRemoved"_s, event);
}

void FakeObsInputs::switchCollection() {
    const QJsonObject collection{{u"sceneCollectionName"_s, CollectionName}};
    m_server.sendEvent(u"CurrentSceneCollectionChanging"_s, collection);
    // All removals go out before the first creation, and inputs itself does not change. In the
    // Uuids dialect clients see only the two surrounding events.
    if (m_dialect == Dialect::NamesOnly) {
        for (const Input& input : std::as_const(inputs))
            m_server.sendEvent(u"InputRemoved"_s, identity(input));
        for (const Input& input : std::as_const(inputs))
            m_server.sendEvent(u"InputCreated"_s, createdEvent(input));
    }
    m_server.sendEvent(u"CurrentSceneCollectionChanged"_s, collection);
}

// Every request type goes through here: recorded when asked, scripted refusals first, and inputs
// that a test appended directly get their UUID before anyone can see them.
void FakeObsInputs::serve(const QString& requestType, Handler handler) {
    serve(requestType, nullptr, std::move(handler));
}

void FakeObsInputs::serve(const QString& requestType, QList<QJsonObject>* record, Handler handler) {
    m_server.handle(requestType, [this, requestType, record, handler](const QJsonObject& data) {
        // Recording comes before the refusal check, so a request that is refused, by script or by
        // the handler, still shows up in the record.
        if (record)
            record->append(data);
        // Looked up at each request, so a test can add or clear a failure at any time. Returning
        // here means the handler changes nothing.
        if (const auto failure = failures.constFind(requestType); failure != failures.cend())
            return *failure;
        for (Input& input : inputs) {
            if (input.uuid.isEmpty())
                input.uuid = newUuid();
        }
        return handler(data);
    });
}

// OBS 30 takes an input by name or by UUID, the name first; OBS 29 only by name.
std::expected<FakeObsInputs::Input*, FakeObsReply>
FakeObsInputs::inputOf(const QJsonObject& requestData) {
    const QJsonValue name = requestData.value(u"inputName"_s);
    const QJsonValue uuid = requestData.value(u"inputUuid"_s);
    // A name settles the matter: if it is unknown, the request is refused even when a valid
    // inputUuid came with it.
    if (name.isString()) {
        for (Input& input : inputs) {
            if (input.name == name.toString())
                return &input;
        }
        return std::unexpected(noSourceNamed(name.toString()));
    }
    // In the NamesOnly dialect a UUID is ignored, so a request with nothing else is refused for
    // its missing inputName.
    if (m_dialect == Dialect::Uuids && uuid.isString()) {
        for (Input& input : inputs) {
            if (input.uuid == uuid.toString())
                return &input;
        }
        return std::unexpected(FakeObsReply::refuse(
            600, u"No source was found by the UUID of `%1`."_s.arg(uuid.toString())));
    }
    return std::unexpected(missingField(u"inputName"_s));
}

QJsonObject FakeObsInputs::identity(const Input& input) const {
    QJsonObject object{{u"inputName"_s, input.name}};
    if (m_dialect == Dialect::Uuids)
        object.insert(u"inputUuid"_s, input.uuid);
    return object;
}

QJsonObject FakeObsInputs::createdEvent(const Input& input) const {
    QJsonObject event = identity(input);
    event.insert(u"inputKind"_s, input.kind);
    event.insert(u"unversionedInputKind"_s, unversioned(input.kind));
    event.insert(u"inputSettings"_s, input.settings);
    event.insert(u"defaultInputSettings"_s, QJsonObject());
    return event;
}

// OBS 29's media source notes the container of a network SRT address in its settings.
void FakeObsInputs::settle(Input& input) const {
    if (m_dialect == Dialect::NamesOnly && input.kind == u"ffmpeg_source"_s &&
        !input.settings.value(u"is_local_file"_s).toBool(true) &&
        input.settings.value(u"input"_s).toString().startsWith(u"srt://"_s))
        input.settings.insert(u"input_format"_s, u"mpegts"_s);
}

// OBS answers first and tells every client afterwards.
void FakeObsInputs::sendLater(const QList<std::pair<QString, QJsonObject>>& events) {
    // A zero timer fires on a later pass of the event loop, after the handler has returned and the
    // server has sent its answer. With the server as context, the timer is dropped if the server
    // is destroyed first. One timer for the whole list keeps the events in order.
    QTimer::singleShot(0, &m_server, [server = &m_server, events] {
        for (const auto& [type, data] : events)
            server->sendEvent(type, data);
    });
}
