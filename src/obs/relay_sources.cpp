/*
 * Keeps OBS media sources on one SRT relay by way of requests to OBS. Sources are listed with
 * their settings, then judged by a check that only reads: it tells which sources are stale and
 * whether they may be changed without asking. Updating, adopting and creating are separate calls
 * that write the settings a later check reads. What ties them together is stored in OBS itself, a
 * mark on each kept source and the address last applied to it; when that differs from the current
 * address, the source was edited elsewhere.
 */
#include "obs/relay_sources.h"

#include "obs/obs_client.h"
#include "obs/relay_address.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// The request members that name an input: its UUID where OBS has them, else its name.
QJsonObject naming(const SourceRef& source) {
    if (!source.inputUuid.isEmpty())
        return {{u"inputUuid"_s, source.inputUuid}};
    return {{u"inputName"_s, source.inputName}};
}

QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value) {
    object.insert(key, value);
    return object;
}

bool isKept(const QJsonObject& settings) {
    // Only the boolean counts: a text "true" was not written by the program.
    return settings.value(u"ondrake_managed"_s) == QJsonValue(true);
}

} // namespace

// The same address goes in as the played and as the last applied one, so a new source does not
// count as edited and a later move of the relay can be followed automatically.
QJsonObject RelaySources::relaySourceSettings(const QString& readUrl) {
    return {{u"is_local_file"_s, false},        {u"input"_s, readUrl},
            {u"reconnect_delay_sec"_s, 1},      {u"restart_on_activate"_s, false},
            {u"close_when_inactive"_s, false},  {u"ondrake_managed"_s, true},
            {u"ondrake_applied_url"_s, readUrl}};
}

QCoro::Task<ObsResult<QJsonObject>> RelaySources::settingsOf(SourceRef source) {
    const QJsonObject request = naming(source);
    const auto answer = co_await m_obs.call(u"GetInputSettings"_s, request);
    if (!answer)
        co_return std::unexpected(answer.error());
    co_return answer->value(u"inputSettings"_s).toObject();
}

QCoro::Task<ObsResult<QList<MediaSource>>> RelaySources::listMediaSources() {
    const QJsonObject filter{{u"inputKind"_s, inputKind}};
    const auto list = co_await m_obs.call(u"GetInputList"_s, filter);
    if (!list)
        co_return std::unexpected(list.error());
    QList<MediaSource> sources;
    for (const QJsonValue& item : list->value(u"inputs"_s).toArray()) {
        const QJsonObject input = item.toObject();
        const SourceRef ref{input.value(u"inputName"_s).toString(),
                            input.value(u"inputUuid"_s).toString()};
        // One request per source, awaited in turn. A single failure discards what was collected,
        // so a check never judges a partial list.
        const auto settings = co_await settingsOf(ref);
        if (!settings)
            co_return std::unexpected(settings.error());
        sources.append({ref, *settings});
    }
    co_return sources;
}

QCoro::Task<bool> RelaySources::isMediaPlaying(SourceRef source) {
    const QJsonObject request = naming(source);
    const auto status = co_await m_obs.call(u"GetMediaInputStatus"_s, request);
    if (!status)
        co_return false;
    const QString state = status->value(u"mediaState"_s).toString();
    // Other states, such as stopped or ended, leave here. Further down a missing cursor counts as
    // playing, because an undefined value differs from 0; doubt thus holds back an automatic
    // update.
    if (state != u"OBS_MEDIA_STATE_PLAYING" && state != u"OBS_MEDIA_STATE_BUFFERING")
        co_return false;
    // OBS reports a network source that is still trying to connect (to a relay that has gone, say)
    // as playing, with its media cursor at 0: it shows nothing yet. A source showing video has a
    // cursor that advances.
    co_return status->value(u"mediaCursor"_s) != QJsonValue(0);
}

// Ok, Adoptable and Missing follow from the listing alone. Suppose the relay moves from host a to
// host b under the same streamid: a source with a as both its input and its applied address is
// Changed, and automatic unless it is playing. Had someone pointed that source at host c, input
// and applied address would differ, giving EditedOtherRelay, which is never automatic.
QCoro::Task<ObsResult<RelaySourceCheck>>
RelaySources::checkRelaySource(QString readUrl, std::optional<QString> known) {
    const auto listed = co_await listMediaSources();
    if (!listed)
        co_return std::unexpected(listed.error());
    const QJsonValue relay(readUrl);

    QList<const MediaSource*> kept;
    for (const MediaSource& source : *listed) {
        // The remembered id still finds a source that has lost its mark.
        if (isKept(source.settings) || (known && source.ref.id() == *known))
            kept.append(&source);
    }

    RelaySourceCheck check;
    if (kept.isEmpty()) {
        for (const MediaSource& source : *listed) {
            // Only the streamid is compared, so a source playing this stream from another host or
            // port is offered as well.
            if (isSameStream(source.settings.value(u"input"_s), relay))
                check.sources.append(source.ref);
        }
        check.kind = check.sources.isEmpty() ? RelaySourceCheck::Kind::Missing
                                             : RelaySourceCheck::Kind::Adoptable;
        co_return check;
    }

    bool edited = false;
    for (const MediaSource* source : kept) {
        const QJsonValue input = source->settings.value(u"input"_s);
        // Options such as latency may differ. An address without a streamid matches nothing, so
        // its source is stale and counts as edited too.
        if (isSameRelay(input, relay))
            continue;
        check.sources.append(source->ref);
        // Not what the program last wrote: someone pointed it elsewhere.
        if (!isSameRelay(input, source->settings.value(u"ondrake_applied_url"_s)))
            edited = true;
    }
    if (check.sources.isEmpty()) {
        check.kind = RelaySourceCheck::Kind::Ok;
        for (const MediaSource* source : kept)
            check.sources.append(source->ref);
        co_return check;
    }
    check.kind = RelaySourceCheck::Kind::NeedsUpdate;
    check.reason =
        edited ? RelaySourceCheck::Reason::EditedOtherRelay : RelaySourceCheck::Reason::Changed;
    check.automatic = !edited;
    // Never cut a picture that is showing without the user's click.
    for (const SourceRef& stale : std::as_const(check.sources)) {
        // One edited or playing source is enough to require a click for all the stale ones, so no
        // further status is asked for.
        if (!check.automatic)
            break;
        if (co_await isMediaPlaying(stale))
            check.automatic = false;
    }
    co_return check;
}

// Both parameters are copies held by the coroutine, as the caller's objects may be gone while a
// request is pending. Settings are fetched anew, so the changes build on what OBS holds now, not
// on an earlier check.
QCoro::Task<ObsResult<>>
RelaySources::rewrite(QList<SourceRef> sources,
                      std::function<QJsonObject(const QJsonObject& current)> changes) {
    // One after the other; a failure ends the loop and leaves the sources after it untouched.
    for (const SourceRef& source : sources) {
        const auto settings = co_await settingsOf(source);
        if (!settings)
            co_return std::unexpected(settings.error());
        // With overlay on, OBS merges these keys into the existing settings; otherwise it would
        // first reset the input to its defaults.
        const QJsonObject request =
            with(with(naming(source), u"inputSettings"_s, changes(*settings)), u"overlay"_s, true);
        const auto set = co_await m_obs.call(u"SetInputSettings"_s, request);
        if (!set)
            co_return std::unexpected(set.error());
    }
    co_return ObsResult<>{};
}

QCoro::Task<ObsResult<>> RelaySources::updateRelaySources(QString readUrl,
                                                          QList<SourceRef> sources) {
    // Named first: g++ 12 mishandles a temporary with captures inside a co_await expression.
    const std::function<QJsonObject(const QJsonObject&)> changes =
        [readUrl](const QJsonObject& current) {
            // A current query of streamid=x&latency=200 and a new one of streamid=y give
            // streamid=y&latency=200. The merged text is stored in both fields, so that they agree
            // at the next check.
            const QString address = mergeRelayQuery(readUrl, current.value(u"input"_s));
            return QJsonObject{{u"input"_s, address},
                               {u"ondrake_applied_url"_s, address},
                               {u"ondrake_managed"_s, true}};
        };
    co_return co_await rewrite(std::move(sources), changes);
}

QCoro::Task<ObsResult<>> RelaySources::adoptRelaySources(QList<SourceRef> sources) {
    const std::function<QJsonObject(const QJsonObject&)> changes = [](const QJsonObject& current) {
        // The present address becomes the baseline for later checks: a source adopted on an old
        // host is then stale, but not edited.
        const QJsonValue input = current.value(u"input"_s);
        return QJsonObject{{u"ondrake_managed"_s, true},
                           {u"ondrake_applied_url"_s, input.isString() ? input : u""_s}};
    };
    co_return co_await rewrite(std::move(sources), changes);
}

QCoro::Task<ObsResult<SourceRef>> RelaySources::createRelaySource(QString readUrl, QString scene) {
    const auto inputs = co_await m_obs.call(u"GetInputList"_s);
    if (!inputs)
        co_return std::unexpected(inputs.error());
    const auto scenes = co_await m_obs.call(u"GetSceneList"_s);
    if (!scenes)
        co_return std::unexpected(scenes.error());
    // Inputs and scenes share one set of names in OBS, so both lists count, and the inputs are
    // fetched without a kind filter.
    QSet<QString> taken;
    for (const QJsonValue& input : inputs->value(u"inputs"_s).toArray())
        taken.insert(input.toObject().value(u"inputName"_s).toString());
    for (const QJsonValue& entry : scenes->value(u"scenes"_s).toArray())
        taken.insert(entry.toObject().value(u"sceneName"_s).toString());
    // If the base name and its " 2" form are taken, the new name ends in " 3".
    QString name = baseName;
    for (int number = 2; taken.contains(name); ++number)
        name = baseName + u' ' + QString::number(number);

    const QJsonObject create{{u"sceneName"_s, scene},
                             {u"inputName"_s, name},
                             {u"inputKind"_s, inputKind},
                             {u"inputSettings"_s, relaySourceSettings(readUrl)},
                             {u"sceneItemEnabled"_s, true}};
    const auto created = co_await m_obs.call(u"CreateInput"_s, create);
    if (!created)
        co_return std::unexpected(created.error());
    // The input exists from here on, so no later failure is returned as an error: the caller needs
    // the reference to it either way.
    const SourceRef source{name, created->value(u"inputUuid"_s).toString()};

    // Fitted to the canvas; when OBS refuses, the item keeps the place OBS gave it.
    const auto video = co_await m_obs.call(u"GetVideoSettings"_s);
    if (video) {
        // Inner scaling into bounds of canvas size shows the whole picture in its own proportions:
        // a 4:3 picture on a 1920x1080 canvas becomes 1440x1080.
        const QJsonObject transform{{u"positionX"_s, 0},
                                    {u"positionY"_s, 0},
                                    {u"alignment"_s, 5},
                                    {u"boundsType"_s, u"OBS_BOUNDS_SCALE_INNER"_s},
                                    {u"boundsAlignment"_s, 0},
                                    {u"boundsWidth"_s, video->value(u"baseWidth"_s)},
                                    {u"boundsHeight"_s, video->value(u"baseHeight"_s)}};
        const QJsonObject request{{u"sceneName"_s, scene},
                                  {u"sceneItemId"_s, created->value(u"sceneItemId"_s)},
                                  {u"sceneItemTransform"_s, transform}};
        co_await m_obs.call(u"SetSceneItemTransform"_s, request);
    }
    co_return source;
}
