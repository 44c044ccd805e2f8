#pragma once

#include "common/endpoints.h"
#include "common/timings.h"
#include "obs/relay_sources.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class ActivityLog;
class HostServices;
class KnownRelaySources;
class LinkSession;
class ObsClient;
class ObsStatus;
class ZudeClient;

// Keeps OBS playing the streamer's SRT relay, behind the "Relay in OBS" card of the connected
// screen: it asks the service for the relay's read address, checks OBS's media sources against it,
// updates the kept ones when the relay moved (never one that someone pointed elsewhere, never one
// that is showing video, without a click) and offers to add or adopt a source. The card exists
// while the stage is "connected"; it refreshes when OBS connects and hourly, after a relay change,
// on OBS's input events (an input added, removed or renamed, another scene collection), on the
// retry timer, on "Try again" and after each button.
class RelayKeeper : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The dashboard has one relay keeper, made by the program")
    Q_PROPERTY(State state READ state NOTIFY changed)
    Q_PROPERTY(Verdict verdict READ verdict NOTIFY changed)
    Q_PROPERTY(bool editedOtherRelay READ editedOtherRelay NOTIFY changed)
    Q_PROPERTY(QString sourceName READ sourceName NOTIFY changed)
    Q_PROPERTY(QStringList scenes READ scenes NOTIFY changed)
    Q_PROPERTY(QString selectedScene READ selectedScene WRITE selectScene NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    enum class State { Loading, None, Retry, Error, Ready };
    Q_ENUM(State)
    enum class Verdict { Ok, NeedsUpdate, Adoptable, Missing };
    Q_ENUM(Verdict)

    RelayKeeper(LinkSession& session, ObsStatus& obsStatus, ObsClient& obs, ZudeClient& zude,
                KnownRelaySources& known, HostServices& host, ActivityLog& log, Endpoints endpoints,
                Timings timings, QObject* parent = nullptr);
    ~RelayKeeper() override;

    State state() const { return m_state; }
    Verdict verdict() const;
    bool editedOtherRelay() const;
    // The first source of the verdict, as the card names it.
    QString sourceName() const;
    QStringList scenes() const { return m_scenes; }
    QString selectedScene() const { return m_selectedScene; }
    void selectScene(const QString& scene);
    bool busy() const { return m_busy; }
    // A check of the relay is under way, one the card shows or not.
    bool checking() const { return m_inFlight; }
    // Relay changes announced by stream commands since the start.
    int refreshTick() const { return m_refreshTick; }

    // A "RelayChanged" stream command.
    void relayChanged();

    // The card's buttons.
    Q_INVOKABLE void addToObs();
    Q_INVOKABLE void keepUpToDate();
    Q_INVOKABLE void updateNow();
    Q_INVOKABLE void tryAgain();
    Q_INVOKABLE void seePlans();

    // One refresh run, or a queued one when a run is under way.
    QCoro::Task<> refresh();

signals:
    void changed();
    void refreshTickChanged();

private:
    void followStage();
    void followObs();
    void showCard();
    void removeCard();
    void requestRefresh();
    QCoro::Task<> run();
    QCoro::Task<> loadScenes(quint64 card);
    QCoro::Task<> act(std::function<QCoro::Task<ObsResult<>>()> action);
    QCoro::Task<ObsResult<>> addAction();
    QCoro::Task<ObsResult<>> keepAction();
    QCoro::Task<ObsResult<>> updateAction();
    // The remembered input renamed in OBS: remembered under its new name where OBS has no UUIDs.
    void followRename(const QJsonObject& renamed);
    void remember(const SourceRef& source);
    void setBusy(bool busy);

    LinkSession& m_session;
    ObsStatus& m_obsStatus;
    ObsClient& m_obs;
    ZudeClient& m_zude;
    KnownRelaySources& m_known;
    HostServices& m_host;
    ActivityLog& m_log;
    RelaySources m_sources;
    Endpoints m_endpoints;
    Timings m_timings;

    // The card: it exists while the stage is "connected"; a new one starts afresh.
    bool m_cardShown = false;
    quint64 m_card = 0;
    State m_state = State::Loading;
    QString m_readUrl;
    RelaySourceCheck m_check;
    QStringList m_scenes;
    QString m_selectedScene;
    bool m_busy = false;
    bool m_inFlight = false;
    bool m_queued = false;
    int m_refreshTick = 0;
    QTimer m_hourly;
    QTimer m_retry;
};
