#include "dashboard_controller.h"

#include "build_config.h"
#include "chat_connection.h"
#include "dashboard_logging.h"
#include "host_services.h"

using namespace Qt::StringLiterals;

namespace {

// A started coroutine runs to its end on the event loop even when its task is dropped.
void launch(QCoro::Task<>&& task) { QCoro::Task<> dropped = std::move(task); }

template <typename Interface, typename Method, typename... Args>
void run(Interface* implementation, const char* name, Method method, Args&&... args) {
    if (!implementation) {
        qCWarning(lcDashboard) << name << "is not available in this build";
        return;
    }
    launch((implementation->*method)(std::forward<Args>(args)...));
}

} // namespace

DashboardController::DashboardController(HostServices& host, QObject* parent)
    : QObject(parent), m_host(host) {}

DashboardController::~DashboardController() = default;

void DashboardController::setStage(const QString& stage) {
    if (m_stage == stage)
        return;
    const bool wasConnected = m_stage == u"connected";
    m_stage = stage;
    emit stageChanged();
    const bool isConnected = m_stage == u"connected";
    if (wasConnected && !isConnected) {
        for (StageActivity* activity : std::as_const(m_stageActivities))
            activity->stop();
    } else if (!wasConnected && isConnected) {
        for (StageActivity* activity : std::as_const(m_stageActivities))
            activity->start();
    }
}

void DashboardController::addStageActivity(StageActivity* activity) {
    m_stageActivities.append(activity);
    if (m_stage == u"connected")
        activity->start();
}

void DashboardController::addLog(const QString& text, const QString& type) {
    if (m_log.size() >= maxLogEntries)
        m_log.remove(0, m_log.size() - maxLogEntries + 1);
    m_log.append({text, type});
    emit logChanged();
}

void DashboardController::addLog(const QString& text) { addLog(text, u"info"_s); }

void DashboardController::clearLog() {
    if (m_log.isEmpty())
        return;
    m_log.clear();
    emit logChanged();
}

QVariantList DashboardController::logForScreens() const {
    QVariantList entries;
    entries.reserve(m_log.size());
    for (const LogEntry& entry : m_log)
        entries.append(QVariantMap{{u"text"_s, entry.text}, {u"type"_s, entry.type}});
    return entries;
}

void DashboardController::setPlatform(const QString& platform) {
    if (m_platform == platform)
        return;
    m_platform = platform;
    emit platformChanged();
}

QString DashboardController::platformName() const {
    return m_platform == u"kick" ? u"Kick"_s : u"Twitch"_s;
}

void DashboardController::startChatListener(const QString& channel) {
    if (m_platform == u"kick")
        return;
    if (m_operations.chat)
        m_operations.chat->start(channel);
    else
        qCWarning(lcDashboard) << "The chat command listener is not available in this build";
}

void DashboardController::setCredentials(std::optional<LinkCredentials> credentials) {
    if (m_credentials == credentials)
        return;
    m_credentials = std::move(credentials);
    emit credentialsChanged();
}

Session DashboardController::passwordOnlySession() const {
    return Session{m_obsPassword, {}, {}, {}, {}, {}};
}

Session DashboardController::fullSession(const QString& pairingCode) const {
    Session session{m_obsPassword, pairingCode, m_channel, {}, {}, m_platform};
    if (m_credentials) {
        session.server_id = m_credentials->serverId;
        session.link_token = m_credentials->linkToken;
    }
    return session;
}

void DashboardController::setChatConnection(std::shared_ptr<ChatConnection> connection) {
    if (m_chatConnection == connection)
        return;
    m_chatConnection = std::move(connection);
    emit chatConnectionChanged();
}

void DashboardController::setRetryCountdown(std::optional<int> seconds) {
    if (m_retryCountdown == seconds)
        return;
    m_retryCountdown = seconds;
    emit retryCountdownChanged();
}

QVariant DashboardController::retryCountdownForScreens() const {
    return m_retryCountdown ? QVariant(*m_retryCountdown) : QVariant();
}

void DashboardController::setUpdateProgress(std::optional<int> percent) {
    if (m_updateProgress == percent)
        return;
    m_updateProgress = percent;
    emit updateProgressChanged();
}

QVariant DashboardController::updateProgressForScreens() const {
    return m_updateProgress ? QVariant(*m_updateProgress) : QVariant();
}

QString DashboardController::apiUrl() const { return QString::fromUtf8(BuildConfig::apiUrl); }

QString DashboardController::appUrl() const { return QString::fromUtf8(BuildConfig::appUrl); }

void DashboardController::submitObsConnect() {
    run(m_operations.obs, "Connecting OBS", &ObsConnectOperations::submitObsConnect);
}

void DashboardController::reconnectObs() {
    run(m_operations.obs, "Reconnecting OBS", &ObsConnectOperations::reconnectObs);
}

void DashboardController::startDeviceSignIn() {
    run(m_operations.linking, "Sign-in", &LinkingOperations::startDeviceSignIn);
}

void DashboardController::cancelSignIn() { setSignInCancelled(true); }

void DashboardController::submitSetupCode() {
    run(m_operations.linking, "Setup codes", &LinkingOperations::submitSetupCode);
}

void DashboardController::switchProfile() {
    run(m_operations.linking, "Switching profiles", &LinkingOperations::switchProfile);
}

void DashboardController::forgetSetup() {
    run(m_operations.linking, "Forgetting the setup", &LinkingOperations::forgetSetup);
}

void DashboardController::disconnectAll() {
    run(m_operations.linking, "Disconnecting", &LinkingOperations::disconnectAll);
}

void DashboardController::checkForUpdates() {
    run(m_operations.updates, "Updating", &UpdateOperations::checkForUpdates, true);
}

void DashboardController::installUpdate() {
    run(m_operations.updates, "Updating", &UpdateOperations::installUpdate);
}

void DashboardController::openChatSettings() {
    launch([](HostServices& host, QString url) -> QCoro::Task<> {
        co_await host.open_url(url);
    }(m_host, appUrl() + u"/dashboard/config"_s));
}

void DashboardController::hideWindow() {
    launch([](HostServices& host) -> QCoro::Task<> { co_await host.hide_window(); }(m_host));
}
