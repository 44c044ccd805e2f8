/*
 * Ties two background activities to the session's stage: a heartbeat timer and a coroutine that
 * polls the service for commands. A stage change starts or stops both together. Each run of the
 * poll loop gets its own cancel token, so stopping ends exactly that loop and a later start cannot
 * revive it.
 */
#include "flows/liveness.h"

#include "common/cancel_token.h"
#include "common/cancellable_sleep.h"
#include "common/launch.h"
#include "flows/command_handler.h"
#include "flows/link_session.h"
#include "link/zude_client.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace Qt::StringLiterals;

Liveness::Liveness(LinkSession& session, ZudeClient& client, CommandHandler& commands,
                   Timings timings, QObject* parent)
    : QObject(parent), m_session(session), m_client(client), m_commands(commands),
      m_timings(timings) {
    m_heartbeatTimer.setInterval(m_timings.heartbeatInterval);
    connect(&m_heartbeatTimer, &QTimer::timeout, this,
            [this] { launch(this, m_session.sendHeartbeat()); });
    connect(&m_session, &LinkSession::stageChanged, this, &Liveness::followStage);
    // Covers a session that is already connected, for which no stageChanged would come.
    followStage();
}

// The poll loop's token has no parent, so it has to be cancelled here to tell a waiting loop to
// end.
Liveness::~Liveness() {
    stop();
}

// m_running makes this act only on entering or leaving "connected"; a change from Loading to
// Pairing, for example, does nothing.
void Liveness::followStage() {
    const bool connected = m_session.stage() == LinkSession::Stage::Connected;
    if (connected && !m_running)
        start();
    else if (!connected && m_running)
        stop();
}

void Liveness::start() {
    m_running = true;
    // Sent by hand because the timer first fires after a whole interval.
    launch(this, m_session.sendHeartbeat());
    m_heartbeatTimer.start();
    m_pollCancel = new CancelToken;
    launch(this, pollCommands(m_pollCancel));
}

void Liveness::stop() {
    m_running = false;
    m_heartbeatTimer.stop();
    // The loop may have ended by itself and its token been deleted; the QPointer is null then.
    if (m_pollCancel)
        m_pollCancel->cancel();
    m_pollCancel = nullptr;
}

QCoro::Task<> Liveness::pollCommands(QPointer<CancelToken> cancel) {
    // The token belongs to this loop and goes with it.
    const std::unique_ptr<CancelToken, void (*)(CancelToken*)> owner(
        cancel.data(), [](CancelToken* token) { token->deleteLater(); });
    QPointer<Liveness> self = this;
    while (self && !cancel->isCancelled()) {
        // Read afresh for each poll, so a changed link is used from the next request on.
        const std::optional<LinkCredentials> credentials = m_session.credentials();
        if (!credentials)
            co_return;
        QElapsedTimer sincePoll;
        sincePoll.start();
        const ZudeResult<QJsonArray> batch = co_await m_client.commands(*credentials, cancel);
        // The object can be destroyed during the await, so no member may be touched before this
        // test.
        if (!self)
            co_return;
        // A service that answers at once every time would have the loop spin: a poll answered
        // within the minimum waits out the rest of it (a held poll is long past it).
        const bool answeredAtOnce = sincePoll.elapsed() < m_timings.commandPollMinimum.count();
        // Refused credentials end the loop, as asking again with them would bring the same
        // refusal; other errors pause and retry.
        if (!batch && batch.error().isRefusal(403))
            co_return;
        bool failed = !batch;
        for (const QJsonValue& command : batch.value_or(QJsonArray())) {
            if (!command.isString()) {
                // Commands before the malformed entry have been handled already; those after it
                // are dropped, and the next poll comes after the failure pause.
                failed = true;
                break;
            }
            co_await m_commands.handleCommand(command.toString());
            if (!self)
                co_return;
        }
        if (cancel->isCancelled())
            co_return;
        if (failed) {
            co_await sleepUnlessCancelled(m_timings.commandPollPause, cancel);
        } else if (answeredAtOnce) {
            // The time is read again because handling the commands used some of it: with a minimum
            // of 1000 ms, an answer after 50 ms and 300 ms of handling leave 650 ms. Longer
            // handling can leave nothing to wait for.
            const auto rest =
                m_timings.commandPollMinimum - std::chrono::milliseconds(sincePoll.elapsed());
            if (rest.count() > 0)
                co_await sleepUnlessCancelled(rest, cancel);
        }
    }
}
