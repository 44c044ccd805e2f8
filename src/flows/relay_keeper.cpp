/*
 * Follows the link session's stage and OBS's connection, and keeps one "card" of state telling how
 * the relay's read address compares with OBS's media sources. Timers, OBS events, relay changes
 * and buttons lead to refresh(), which lets one run() at a time work for the current card and
 * folds further requests into one queued run. Much of this is coroutine code that can outlive the
 * card it began for, so runs note m_card at the start and compare it after waiting before they
 * touch what the card shows. The buttons go through act(), which guards against a second click and
 * ends with a refresh.
 */
#include "flows/relay_keeper.h"

#include "common/launch.h"
#include "flows/activity_log.h"
#include "flows/known_relay_sources.h"
#include "flows/link_session.h"
#include "flows/obs_status.h"
#include "host/host_services.h"
#include "link/zude_client.h"
#include "obs/obs_client.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {
// Shared by the automatic update in run() and the button's updateAction(), so both log the same
// words.
const QString updatedLine = u"Relay address updated in OBS"_s;
} // namespace

RelayKeeper::RelayKeeper(LinkSession& session, ObsStatus& obsStatus, ObsClient& obs,
                         ZudeClient& zude, KnownRelaySources& known, HostServices& host,
                         ActivityLog& log, Endpoints endpoints, Timings timings, QObject* parent)
    : QObject(parent), m_session(session), m_obsStatus(obsStatus), m_obs(obs), m_zude(zude),
      m_known(known), m_host(host), m_log(log), m_sources(obs), m_endpoints(std::move(endpoints)),
      m_timings(timings) {
    m_hourly.setInterval(m_timings.relayRefreshInterval);
    connect(&m_hourly, &QTimer::timeout, this, &RelayKeeper::requestRefresh);
    // Fires once for each answer that asked for a retry; run() starts it again if the next answer
    // asks too.
    m_retry.setSingleShot(true);
    m_retry.setInterval(m_timings.relayRetryDelay);
    connect(&m_retry, &QTimer::timeout, this, &RelayKeeper::requestRefresh);
    connect(&m_session, &LinkSession::stageChanged, this, &RelayKeeper::followStage);
    connect(&m_obsStatus, &ObsStatus::obsConnectedChanged, this, &RelayKeeper::followObs);
    // What OBS changes by hand can add, remove, rename or replace the relay's source.
    connect(&m_obs, &ObsClient::eventReceived, this,
            [this](const QString& type, const QJsonObject& data) {
                // The new name is stored before the refresh below, so that its check already reads
                // it. This happens without a card as well, since the remembered name would
                // otherwise go stale.
                if (type == u"InputNameChanged"_s)
                    followRename(data);
                if (m_cardShown &&
                    (type == u"CurrentSceneCollectionChanged"_s || type == u"InputCreated"_s ||
                     type == u"InputRemoved"_s || type == u"InputNameChanged"_s))
                    requestRefresh();
            });
    // The session may already be connected, in which case no stageChanged would come to show the
    // card.
    followStage();
}

RelayKeeper::~RelayKeeper() {
    if (m_cardShown)
        removeCard();
}

RelayKeeper::Verdict RelayKeeper::verdict() const {
    switch (m_check.kind) {
    case RelaySourceCheck::Kind::Ok:
        return Verdict::Ok;
    case RelaySourceCheck::Kind::NeedsUpdate:
        return Verdict::NeedsUpdate;
    case RelaySourceCheck::Kind::Adoptable:
        return Verdict::Adoptable;
    case RelaySourceCheck::Kind::Missing:
        break;
    }
    return Verdict::Missing;
}

bool RelayKeeper::editedOtherRelay() const {
    return m_check.reason == RelaySourceCheck::Reason::EditedOtherRelay;
}

// Empty when the check holds no sources, because first() must not be called on an empty list.
QString RelayKeeper::sourceName() const {
    return m_check.sources.isEmpty() ? QString() : m_check.sources.first().inputName;
}

void RelayKeeper::selectScene(const QString& scene) {
    if (m_selectedScene == scene)
        return;
    m_selectedScene = scene;
    emit changed();
}

void RelayKeeper::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit changed();
}

// Acts only on entering or leaving Connected; a stage signal that changes neither leaves the card
// and its state alone.
void RelayKeeper::followStage() {
    const bool connected = m_session.stage() == LinkSession::Stage::Connected;
    if (connected && !m_cardShown)
        showCard();
    else if (!connected && m_cardShown)
        removeCard();
}

void RelayKeeper::showCard() {
    m_cardShown = true;
    // The new number makes runs begun for an earlier card fail their comparison with m_card.
    ++m_card;
    m_state = State::Loading;
    m_readUrl.clear();
    m_check = {};
    m_scenes.clear();
    m_selectedScene.clear();
    // An older run may still be waiting; clearing the flags lets this card start its own run at
    // once.
    m_busy = m_inFlight = m_queued = false;
    emit changed();
    if (m_obsStatus.obsConnected()) {
        m_hourly.start();
        requestRefresh();
    }
    // After an announced relay change a new card asks twice. If the first request is still under
    // way, this one becomes the queued run; without OBS, refresh() returns at once.
    if (m_refreshTick > 0)
        requestRefresh();
}

void RelayKeeper::removeCard() {
    m_cardShown = false;
    // A run under way finishes its OBS work and log lines; its result is no longer shown.
    ++m_card;
    m_hourly.stop();
    m_retry.stop();
    m_inFlight = m_queued = false;
}

void RelayKeeper::followObs() {
    if (!m_cardShown)
        return;
    if (m_obsStatus.obsConnected()) {
        m_hourly.start();
        requestRefresh();
    } else {
        // A pending retry may still fire, but refresh() does nothing while OBS is away.
        m_hourly.stop();
    }
}

void RelayKeeper::relayChanged() {
    // Counted even without a card: showCard() looks at the count later.
    ++m_refreshTick;
    emit refreshTickChanged();
    if (m_cardShown)
        requestRefresh();
}

void RelayKeeper::requestRefresh() {
    launch(this, refresh());
}

QCoro::Task<> RelayKeeper::refresh() {
    // run() dereferences the session's credentials without a test of its own, so it relies on this
    // check coming first.
    if (!m_cardShown || !m_session.linked() || !m_obsStatus.obsConnected())
        co_return;
    // A flag and not a counter: three requests during one run lead to a single further run, which
    // sees the latest state anyway.
    if (m_inFlight) {
        m_queued = true;
        co_return;
    }
    m_inFlight = true;
    // This run does the work the pending retry was waiting to do.
    m_retry.stop();
    const quint64 card = m_card;
    QPointer<RelayKeeper> self = this;
    co_await run();
    // With another card number, m_inFlight belongs to the newer card; clearing it here would let
    // two of that card's runs overlap.
    if (!self || card != m_card)
        co_return;
    m_inFlight = false;
    // The flag is cleared before the new request, so requests arriving during the next run can
    // queue again.
    if (std::exchange(m_queued, false))
        requestRefresh();
}

QCoro::Task<> RelayKeeper::run() {
    const quint64 card = m_card;
    const LinkCredentials credentials = *m_session.credentials();
    QPointer<RelayKeeper> self = this;
    // Returns whether the state was set. It is false once the keeper or the card is gone, and
    // callers use that to skip follow-up work.
    const auto setState = [&](State state) {
        if (!self || card != m_card)
            return false;
        m_state = state;
        emit changed();
        return true;
    };

    const auto answer = co_await m_zude.relaySource(credentials, m_timings.relayRequestLimit);
    if (!self)
        co_return;
    if (!answer) {
        // The account's link ended: the link's own expiry handling deals with it.
        if (!answer.error().isRefusal(403))
            setState(State::Error);
        co_return;
    }
    if (!answer->readUrl) {
        // The timer starts only if the state was set, so a run left over from a removed card can't
        // start it again.
        if (answer->retry && setState(State::Retry))
            m_retry.start();
        else if (!answer->retry)
            setState(State::None);
        co_return;
    }

    const QString readUrl = *answer->readUrl;
    auto check = co_await m_sources.checkRelaySource(readUrl, m_known.read(credentials.serverId));
    // Only a check marked automatic is acted on without a click; any other NeedsUpdate goes to the
    // card as a verdict for the user to decide.
    if (check && check->kind == RelaySourceCheck::Kind::NeedsUpdate && check->automatic) {
        const auto updated = co_await m_sources.updateRelaySources(readUrl, check->sources);
        if (!updated) {
            setState(State::Error);
            co_return;
        }
        m_log.add(updatedLine, ActivityLog::Kind::Success);
        // Checked again so that the verdict shown is what OBS holds after the update, not the one
        // that led to it.
        check = co_await m_sources.checkRelaySource(readUrl, m_known.read(credentials.serverId));
    }
    if (!self)
        co_return;
    if (!check) {
        setState(State::Error);
        co_return;
    }
    // Comes before the card comparison, so a run whose card was removed still records the source.
    // It is filed under the server ID copied at the start of the run.
    if (check->kind == RelaySourceCheck::Kind::Ok)
        m_known.write(credentials.serverId, check->sources.first().id());
    if (card != m_card)
        co_return;
    // The address and the check are stored together, just before Ready, because the button actions
    // use them as a pair.
    m_readUrl = readUrl;
    m_check = *check;
    setState(State::Ready);
    // Scenes are needed only to choose where a new source goes.
    if (check->kind == RelaySourceCheck::Kind::Missing)
        co_await loadScenes(card);
}

// Fills the scene choice for adding a source. A failed call empties the list but leaves the Ready
// state and the selected scene as they are.
QCoro::Task<> RelayKeeper::loadScenes(quint64 card) {
    QPointer<RelayKeeper> self = this;
    const auto list = co_await m_obs.call(u"GetSceneList"_s);
    if (!self || card != m_card)
        co_return;
    if (!list) {
        m_scenes.clear();
        emit changed();
        co_return;
    }
    // OBS lists its scenes in reverse of the order it shows them.
    QStringList scenes;
    // Prepending undoes the reversal: entries arriving as C, B, A end up as A, B, C.
    for (const QJsonValue& entry : list->value(u"scenes"_s).toArray())
        scenes.prepend(entry.toObject().value(u"sceneName"_s).toString());
    QString fallback;
    // The preview scene comes first, but OBS names one only in studio mode; otherwise the program
    // scene is taken.
    for (const QString& key : {u"currentPreviewSceneName"_s, u"currentProgramSceneName"_s}) {
        const QJsonValue value = list->value(key);
        if (value.isString() && !value.toString().isEmpty()) {
            fallback = value.toString();
            break;
        }
    }
    if (fallback.isEmpty() && !scenes.isEmpty())
        fallback = scenes.first();
    m_scenes = scenes;
    // A choice already made survives a refresh for as long as that scene exists.
    if (m_selectedScene.isEmpty() || !m_scenes.contains(m_selectedScene))
        m_selectedScene = fallback;
    emit changed();
}

void RelayKeeper::followRename(const QJsonObject& renamed) {
    // OBS 30 and later keep an input's UUID through renames; older ones know it by name only.
    if (renamed.contains(u"inputUuid"_s))
        return;
    const auto credentials = m_session.credentials();
    const QString oldName = renamed.value(u"oldInputName"_s).toString();
    if (credentials && !oldName.isEmpty() && m_known.read(credentials->serverId) == oldName)
        m_known.write(credentials->serverId, renamed.value(u"inputName"_s).toString());
}

void RelayKeeper::remember(const SourceRef& source) {
    if (const auto credentials = m_session.credentials())
        m_known.write(credentials->serverId, source.id());
}

// Runs one button's action with the card marked busy, then refreshes whether or not it succeeded.
// Clicks while busy are dropped, not queued.
QCoro::Task<> RelayKeeper::act(std::function<QCoro::Task<ObsResult<>>()> action) {
    if (m_busy)
        co_return;
    const quint64 card = m_card;
    QPointer<RelayKeeper> self = this;
    setBusy(true);
    const ObsResult<> done = co_await action();
    if (!self)
        co_return;
    if (!done)
        m_log.add(u"OBS didn't accept the change. Check OBS and try again."_s,
                  ActivityLog::Kind::Error);
    // showCard() has reset m_busy for a newer card, which may have an action of its own running;
    // an old action must not clear that one's flag.
    if (card == m_card)
        setBusy(false);
    co_await refresh();
}

QCoro::Task<ObsResult<>> RelayKeeper::addAction() {
    // Copied because the selection can change while OBS creates the source, and the log line must
    // name the scene actually used.
    const QString scene = m_selectedScene;
    if (scene.isEmpty())
        co_return ObsResult<>{};
    const auto created = co_await m_sources.createRelaySource(m_readUrl, scene);
    if (!created)
        co_return std::unexpected(created.error());
    remember(*created);
    m_log.add(u"Added \"%1\" to scene %2"_s.arg(created->inputName, scene),
              ActivityLog::Kind::Success);
    co_return ObsResult<>{};
}

QCoro::Task<ObsResult<>> RelayKeeper::keepAction() {
    // Copied because a refresh during the wait can replace m_check. An empty list counts as
    // success and logs nothing.
    const QList<SourceRef> sources = m_check.sources;
    if (sources.isEmpty())
        co_return ObsResult<>{};
    const auto adopted = co_await m_sources.adoptRelaySources(sources);
    if (!adopted)
        co_return adopted;
    remember(sources.first());
    m_log.add(u"Zude now keeps \"%1\" up to date"_s.arg(sources.first().inputName),
              ActivityLog::Kind::Success);
    co_return ObsResult<>{};
}

// Stores no source ID itself: the refresh that act() runs afterwards writes it once the verdict is
// Ok.
QCoro::Task<ObsResult<>> RelayKeeper::updateAction() {
    const auto updated = co_await m_sources.updateRelaySources(m_readUrl, m_check.sources);
    if (!updated)
        co_return updated;
    m_log.add(updatedLine, ActivityLog::Kind::Success);
    co_return ObsResult<>{};
}

// The action is passed as a function, so that nothing starts until act() has passed its busy
// check; the other two buttons do the same.
void RelayKeeper::addToObs() {
    launch(this, act([this] { return addAction(); }));
}

void RelayKeeper::keepUpToDate() {
    launch(this, act([this] { return keepAction(); }));
}

void RelayKeeper::updateNow() {
    launch(this, act([this] { return updateAction(); }));
}

void RelayKeeper::tryAgain() {
    requestRefresh();
}

void RelayKeeper::seePlans() {
    launch(this, m_host.openUrl(m_endpoints.appUrl + u"/pricing"_s));
}
