#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// One HTTP request as the sandbox received it.
struct SandboxRequest {
    QByteArray method;
    QByteArray target; // path and query, as sent
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray path() const;                      // target without the query
    QByteArray header(QByteArrayView name) const; // case-insensitive; empty when absent
    bool hasHeader(QByteArrayView name) const;
};

// A scripted answer: status and raw body; held answers wait for the given time first.
struct SandboxAnswer {
    int status = 200;
    QByteArray body;
    int delayMs = 0;
    QByteArray headers; // extra header lines, each ending in "\r\n" ("Location: ...\r\n")
    // > 0: after the headers (announcing a body of 1 GiB) the body drips, one byte this often,
    // without end.
    int dripEveryMs = 0;
    QByteArray contentType = "application/json";
};

// A file the sandbox serves for download, as an update's installer.
struct SandboxDownload {
    QByteArray body;
    int status = 200;
    // The Content-Length announced: the body's size when unset; -1 announces none. The connection
    // closes after the body unless the announced size is the body's.
    std::optional<qint64> contentLength;
};

// The profile a link is granted for.
struct SandboxGrant {
    QString serverId;
    QString linkToken;
    QString channel;
    QString twitchChannel; // sent only when not empty
    QString platform;      // sent only when not empty
    QJsonObject toJson() const;
};

enum class SandboxSignInState { Pending, Approved, Refused, Expired };

// A device sign-in as the sandbox keeps it.
struct SandboxSignIn {
    QString deviceCode;
    QString userCode;
    SandboxSignInState state = SandboxSignInState::Pending;
};

// A link granted by a setup code, a sign-in or a test.
struct SandboxLink {
    QString serverId;
    QString linkToken;
    QString origin; // what granted it, in words
    bool revoked = false;
    qint64 lastHeartbeatMs = 0; // 0: none yet
    int lastHeartbeatStatus = 0;
};

// A local stand-in for the Zude service on Qt HttpServer on loopback: setup codes, device
// sign-ins, heartbeats, long-polled stream commands, the relay source, self-update files, crash
// alerts and disconnects. Tests script it through the members below; developers run it as a
// program (tools/zude-sandbox), which adds its web pages through addRoute().
class ZudeSandbox : public QObject {
    Q_OBJECT
public:
    explicit ZudeSandbox(QObject* parent = nullptr);
    ~ZudeSandbox() override;

    bool listen(quint16 port = 0, const QHostAddress& address = QHostAddress::LocalHost);
    quint16 port() const;
    QString url() const; // "http://127.0.0.1:PORT", no trailing slash

    // Every request received, in order of arrival (complete requests only).
    QList<SandboxRequest> requests;
    QList<SandboxRequest> requestsTo(QByteArrayView path) const;

    // Setup codes: a known code answers 200 with the grant; an unknown one answers
    // setupCodeRefusal (404 {"error":"Invalid or expired pairing code"} by default).
    void addSetupCode(const QString& code, const SandboxGrant& grant);
    int setupCodeDelayMs = 0; // an accepted code is answered this much later
    SandboxAnswer setupCodeRefusal{404, R"({"error":"Invalid or expired pairing code"})"};

    // Device sign-in. The start answer uses these values (an undefined QJsonValue leaves the
    // member out); verificationUrlComplete points at this sandbox's approval page.
    QString deviceUserCode = QStringLiteral("WDJB-MJHT");
    QJsonValue deviceIntervalMs = 1000;
    QJsonValue deviceExpiresAt = QJsonValue::Undefined; // undefined: now + deviceLifetimeMs
    int deviceLifetimeMs = 600000;
    std::optional<SandboxAnswer> deviceStartAnswer; // replaces the start answer when set
    // Polls answer {"status":"pending"} until the sign-in is approved (200 with the grant and
    // "status":"approved"), refused (the given answer) or expired ({"status":"expired"}).
    // Scripted poll answers, when queued, are used first, one per poll.
    QQueue<SandboxAnswer> devicePollAnswers;
    void approveDeviceSignIn(const SandboxGrant& grant); // the latest sign-in
    void refuseDeviceSignIn(const SandboxAnswer& answer);
    void expireDeviceSignIn();

    // Credentials granted by codes or sign-ins are valid until revoked. A heartbeat, commands or
    // relay request with invalid credentials answers 403; heartbeatStatus, when set, overrides.
    void addValidLink(const QString& serverId, const QString& linkToken);
    void revokeLinks();
    std::optional<int> heartbeatStatus;
    // Scripted heartbeat answers, when queued, are used first, one per heartbeat.
    QQueue<SandboxAnswer> heartbeatAnswers;

    // Command poll: held open until a command is queued or commandHoldMs has passed, then
    // answered {"commands":[...]} with everything queued. Scripted answers, when queued, are
    // used first, one per poll, without holding.
    void queueCommand(const QString& command);
    int commandHoldMs = 25000;
    QQueue<SandboxAnswer> commandAnswers;
    int pendingCommandPolls() const; // polls currently held open

    // Chat lines from the sandbox program's developer page (POST /sandbox/chat text=...
    // [from=NICK], by default the service's bot) go here, when set: the program says them in its
    // stand-in chat as NICK.
    std::function<void(const QString& text, const QString& from)> chatSender;

    // Relay source answer (200 with this object), or a scripted status.
    QJsonObject relayAnswer{{QStringLiteral("relay"), QJsonValue::Null}};
    std::optional<SandboxAnswer> relayOverride;

    // Self-update: the release JSON at /api/link/updates/latest.json (404 while unset), and the
    // files its entries point at, by path ("/downloads/...").
    std::optional<SandboxAnswer> updateManifest;
    QHash<QByteArray, SandboxDownload> downloads;

    // Misbehaving like some front ends: a cookie on every answer, and a POST without a
    // Content-Length refused with 411.
    QByteArray setCookie;
    bool demandLength = false;

    int crashAlertStatus = 200;
    int disconnectStatus = 200;

    // Stops answering: closes the listening socket and every open connection.
    void shutdown();

    // For the developer tool's pages: what the service holds, and a way to change it.
    QList<std::pair<QString, SandboxGrant>> setupCodes() const;
    QList<SandboxSignIn> signIns() const;
    QList<SandboxLink> links() const;
    QStringList queuedCommands() const;
    // Approves (with the grant) or refuses (with the answer) a pending sign-in by its device code;
    // false when there is no such sign-in.
    bool decideDeviceSignIn(const QString& deviceCode, const std::optional<SandboxGrant>& grant,
                            const SandboxAnswer& refusal = {});
    // Answers every setup code when set, known or not.
    std::optional<SandboxAnswer> setupCodeOverride;
    // Another page or control: requests to `path` with `method` get the handler's answer (its
    // contentType says what it is); other methods get 405.
    using Route = std::function<SandboxAnswer(const SandboxRequest&)>;
    void addRoute(const QString& path, QByteArrayView method, Route handler);

signals:
    void requestReceived(const SandboxRequest& request);

private:
    // implementation details are the sandbox's own
    struct Private;
    std::unique_ptr<Private> d;
};
