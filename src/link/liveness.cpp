/*
 * Keeps a link alive with a timed heartbeat and runs a loop that fetches commands from the service
 * and hands them to the command handler. Both read the credentials from the controller each time,
 * so clearing them there ends the loop at its next round and makes heartbeats return early. A
 * heartbeat refused with 403 is what takes the link apart. start() and stop() control the loop
 * through a cancel token that belongs to that one loop.
 */
#include "liveness.h"

#include "cancel_token.h"
#include "chat_connection.h"
#include "dashboard_controller.h"
#include "host_services.h"
#include "link_logging.h"
#include "zude_client.h"

#include <QCoro/QCoroTimer>

using namespace Qt::StringLiterals;

Liveness::Liveness(DashboardController& controller, ZudeClient& client, Timings timings,
                   QObject* parent)
    : QObject(parent), m_controller(controller), m_client(client), m_timings(timings) {
    m_heartbeatTimer.setInterval(m_timings.heartbeatInterval);
    // A QCoro task runs on after its Task object is gone, so dropping `t` does not stop the
    // heartbeat.
    connect(&m_heartbeatTimer, &QTimer::timeout, this, [this] { QCoro::Task<bool> t = sendHeartbeat(); });
}

Liveness::~Liveness() {
    if (m_pollCancel)
        m_pollCancel->cancel();
}

// The result answers whether the link may still be used: false without credentials or after a 403,
// true for other failures, so a network fault does not unlink.
QCoro::Task<bool> Liveness::sendHeartbeat() {
    const std::optional<LinkCredentials> credentials = m_controller.getSession();
    if (!credentials)
        co_return false;
    // This object may be destroyed while the request is under way; the guard is tested before any
    // member is touched again.
    QPointer<Liveness> self = this;
    const ZudeResult<> answer = co_await m_client.heartbeat(*credentials);
    if (!self)
        co_return true;
    if (answer)
        co_return true;

    if (answer.error().isRefusal(403)) {
        DashboardController& c = m_controller;
        c.addLog(u"This Zude session is no longer active. Enter a new setup code."_s, u"error"_s);
        c.setNoticeText(u"This app is connected to OBS, but the chat/profile link has expired or "
                        "was replaced. Enter a new setup code to choose the right stream profile."_s);
        // Taken off the controller before closing, so the close is not met as that of the current
        // chat.
        if (const auto chat = c.chatConnection()) {
            c.setChatConnection(nullptr);
            chat->close();
        }
        c.setCredentials(std::nullopt);
        c.setChannel({});
        c.setSetupCode({});
        c.setStage(u"pairing"_s);
        co_await c.host().save_session(c.passwordOnlySession());
        co_return false;
    }
    // Refusals other than 403 skip this warning but still get the log line below.
    if (answer.error().kind != ZudeFailure::Kind::Refused)
        qCWarning(lcLink) << "Failed to send Zude heartbeat" << answer.error().text;
    m_controller.addLog(u"Could not verify the chat/profile link yet. Retrying in the background."_s);
    co_return true;
}

QCoro::Task<> Liveness::sendDisconnect() {
    const std::optional<LinkCredentials> credentials = m_controller.getSession();
    if (!credentials)
        co_return;
    const ZudeResult<> answer = co_await m_client.disconnect(*credentials);
    if (!answer && answer.error().kind == ZudeFailure::Kind::Failed)
        qCWarning(lcLink) << "Failed to disconnect Zude session" << answer.error().text;
}

void Liveness::start() {
    QCoro::Task<bool> first = sendHeartbeat();
    m_heartbeatTimer.start();
    if (m_pollCancel)
        m_pollCancel->cancel();
    // A new token for each start: the cancelled loop may still be waiting on its request and must
    // not see itself revived.
    m_pollCancel = new CancelToken;
    QCoro::Task<> poll = pollCommands(m_pollCancel);
}

void Liveness::stop() {
    m_heartbeatTimer.stop();
    if (m_pollCancel)
        m_pollCancel->cancel();
    // Not deleted here, because the loop may still be using it and releases it on its way out.
    m_pollCancel = nullptr;
}

QCoro::Task<> Liveness::pollCommands(QPointer<CancelToken> cancel) {
    // The token belongs to this loop and goes with it.
    const std::unique_ptr<CancelToken, void (*)(CancelToken*)> owner(
        cancel.data(), [](CancelToken* token) { token->deleteLater(); });
    // Tested after each request and each command, since either can outlast this object.
    QPointer<Liveness> self = this;
    while (self && !cancel->isCancelled()) {
        const std::optional<LinkCredentials> credentials = m_controller.getSession();
        if (!credentials)
            co_return;
        const ZudeResult<QJsonArray> batch = co_await m_client.commands(*credentials, cancel);
        if (!self)
            co_return;
        bool failed = !batch;
        // The loop just ends here; clearing the link is left to the heartbeat, which gets its own
        // 403.
        if (!batch && batch.error().isRefusal(403))
            co_return;
        for (const QJsonValue& command : batch.value_or(QJsonArray())) {
            // A command that is not text drops the rest of the batch: of "a", 5, "b", the first is
            // handled and "b" is not.
            if (!command.isString()) {
                failed = true;
                break;
            }
            if (m_commands)
                co_await m_commands->handleCommand(command.toString());
            else
                qCWarning(lcLink) << "No command handler for" << command.toString();
            if (!self)
                co_return;
        }
        // A good batch is followed by the next request at once; the pause keeps repeated failures
        // from becoming a tight loop. A cancelled loop leaves without waiting it out.
        if (failed) {
            if (cancel->isCancelled())
                co_return;
            co_await QCoro::sleepFor(m_timings.commandPollPause);
        }
    }
}
