#include "zude_sandbox.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cctype>

using namespace Qt::StringLiterals;

namespace {

// What one client can make the sandbox hold: the header block and the whole request.
constexpr qsizetype MaxHeaderBytes = 64 * 1024;
constexpr qsizetype MaxRequestBytes = 1024 * 1024;

const QString SandboxServerId = u"sandbox-server"_s;
const QString SandboxChannel = u"sandboxchannel"_s;

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

QString randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& c : raw)
        c = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

QString randomSetupCode() {
    return u"%1"_s.arg(QRandomGenerator::global()->bounded(1000000), 6, 10, QLatin1Char('0'));
}

QByteArray compactJson(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray errorJson(const QString& text) {
    return compactJson({{u"error"_s, text}});
}

// application/x-www-form-urlencoded: '+' is a blank, the rest percent-encoded.
QString formDecode(QByteArray value) {
    value.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
}

// The value of one field of a query or form; nullopt when the field is absent.
std::optional<QString> fieldOf(QByteArrayView encoded, QByteArrayView name, bool plusIsBlank) {
    for (const QByteArray& pair : encoded.toByteArray().split('&')) {
        const qsizetype eq = pair.indexOf('=');
        const QByteArray key = eq < 0 ? pair : pair.left(eq);
        if (QByteArray::fromPercentEncoding(key) != name)
            continue;
        const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        return plusIsBlank ? formDecode(value)
                           : QString::fromUtf8(QByteArray::fromPercentEncoding(value));
    }
    return std::nullopt;
}

QByteArray queryOf(const SandboxRequest& request) {
    const qsizetype question = request.target.indexOf('?');
    return question < 0 ? QByteArray() : request.target.mid(question + 1);
}

bool isFormBody(const SandboxRequest& request) {
    return request.header("Content-Type").toLower().startsWith("application/x-www-form-urlencoded");
}

// A developer-page parameter: from the query, else from a form body.
std::optional<QString> parameter(const SandboxRequest& request, QByteArrayView name) {
    if (auto value = fieldOf(queryOf(request), name, true))
        return value;
    if (isFormBody(request))
        return fieldOf(request.body, name, true);
    return std::nullopt;
}

QString html(const QString& text) {
    return text.toHtmlEscaped();
}

QByteArray page(const QString& title, const QString& body) {
    return uR"(<!doctype html>
<html><head><meta charset="utf-8"><title>%1</title>
<style>
body{font-family:sans-serif;margin:2em;max-width:56em;color:#222}
h1{font-size:1.4em}h2{font-size:1.1em;margin-top:1.6em}
table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:.3em .6em;text-align:left}
form{display:inline-block;margin:.2em}button{padding:.4em .8em}
.code{font-size:2em;letter-spacing:.15em;font-family:monospace}
.muted{color:#777}
</style></head><body>
%2
</body></html>
)"_s.arg(html(title), body)
        .toUtf8();
}

QString isoMoment(qint64 msecs) {
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toString(Qt::ISODateWithMs);
}

enum class SignInState { Pending, Approved, Refused, Expired };

} // namespace

QByteArray SandboxRequest::path() const {
    const qsizetype question = target.indexOf('?');
    return question < 0 ? target : target.left(question);
}

QByteArray SandboxRequest::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool SandboxRequest::hasHeader(QByteArrayView name) const {
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QJsonObject SandboxGrant::toJson() const {
    QJsonObject object{
        {u"serverId"_s, serverId}, {u"linkToken"_s, linkToken}, {u"channel"_s, channel}};
    if (!twitchChannel.isEmpty())
        object.insert(u"twitchChannel"_s, twitchChannel);
    if (!platform.isEmpty())
        object.insert(u"platform"_s, platform);
    return object;
}

struct ZudeSandbox::Private {
    // One client connection. Its requests are answered in order, one at a time; what the client
    // sends meanwhile stays in the socket, whose read buffer is bounded.
    struct Connection {
        QByteArray buffer;
        bool answering = false; // a complete request awaits its answer
        bool closeAfterAnswer = false;
        bool continueSent = false;
    };

    struct DeviceSignIn {
        QString deviceCode;
        QString userCode;
        qint64 expiresAtMs = 0; // 0: the expiry was scripted, the sandbox does not time it
        SignInState state = SignInState::Pending;
        SandboxGrant grant;
        SandboxAnswer refusal;
    };

    struct Link {
        QString serverId;
        QString linkToken;
        QString origin;
        bool revoked = false;
        qint64 lastHeartbeatMs = 0;
        int lastHeartbeatStatus = 0;
    };

    struct HeldPoll {
        QPointer<QTcpSocket> socket;
        QTimer* timer = nullptr;
        QString serverId;
        QString linkToken;
    };

    explicit Private(ZudeSandbox* owner) : q(owner) {}

    ZudeSandbox* q;
    QTcpServer server;
    QHostAddress address;
    bool stopped = false;
    QHash<QTcpSocket*, Connection> connections;

    QList<std::pair<QString, SandboxGrant>> setupCodes;
    std::optional<SandboxAnswer> setupRefusalOverride; // set from the developer page
    QList<DeviceSignIn> signIns;
    QList<Link> links;
    QStringList queuedCommands;
    QList<HeldPoll> heldPolls;
    bool flushScheduled = false;
    QStringList commandHistory; // shown on the developer page

    // Connections and answers.
    void accept(QTcpSocket* socket);
    void forget(QTcpSocket* socket);
    void readFrom(QTcpSocket* socket);
    void refuseConnection(QTcpSocket* socket, int status, const QByteArray& text);
    void respond(QTcpSocket* socket, int status, const QByteArray& body,
                 const QByteArray& contentType, const QByteArray& extraHeaders = {});
    void respondJson(QTcpSocket* socket, int status, const QJsonObject& object);
    void respondAnswer(QTcpSocket* socket, const SandboxAnswer& answer);
    void respondHtml(QTcpSocket* socket, int status, const QByteArray& body);
    void respondText(QTcpSocket* socket, int status, const QString& text);
    void respondDone(QTcpSocket* socket, const SandboxRequest& request, const QString& text);
    void respondDownload(QTcpSocket* socket, const SandboxDownload& download);
    void drip(QTcpSocket* socket, const SandboxAnswer& answer);

    // The service.
    void grantLink(const SandboxGrant& grant, const QString& origin);
    bool isValidLink(const QString& serverId, const QString& linkToken) const;
    DeviceSignIn* findSignIn(const QString& deviceCode);
    void dispatch(QTcpSocket* socket, const SandboxRequest& request);
    void handleInit(QTcpSocket* socket, const SandboxRequest& request);
    void handleDeviceStart(QTcpSocket* socket);
    void handleDevicePoll(QTcpSocket* socket, const SandboxRequest& request);
    void handleHeartbeat(QTcpSocket* socket, const SandboxRequest& request);
    void handleCommands(QTcpSocket* socket, const SandboxRequest& request);
    void answerHeldPoll(QTcpSocket* socket, int status, const QByteArray& body);
    void flushCommands();
    void handleRelaySource(QTcpSocket* socket, const SandboxRequest& request);

    // Pages and developer controls.
    void handleDevicePage(QTcpSocket* socket, const SandboxRequest& request);
    void handleDeviceDecision(QTcpSocket* socket, const SandboxRequest& request, bool approve);
    void handleSandboxControl(QTcpSocket* socket, const SandboxRequest& request);
    QString issueSetupCode();
    QByteArray developerPage() const;
};

namespace {

QString signInStateText(SignInState state) {
    switch (state) {
    case SignInState::Pending:
        return u"Waiting for approval."_s;
    case SignInState::Approved:
        return u"Approved. You can return to the app."_s;
    case SignInState::Refused:
        return u"Refused."_s;
    case SignInState::Expired:
        return u"This sign-in has expired."_s;
    }
    return {};
}

// The profile the approval page and the developer page grant.
SandboxGrant sandboxGrant() {
    return {SandboxServerId, randomHex(24), SandboxChannel, {}, u"twitch"_s};
}

// The credentials of a link request's body; nullopt when the body is no JSON object.
std::optional<std::pair<QString, QString>> credentialsOf(const SandboxRequest& request) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject body = document.object();
    return std::pair{body.value(u"serverId"_s).toString(), body.value(u"linkToken"_s).toString()};
}

QByteArray commandBatch(const QStringList& commands) {
    return compactJson({{u"commands"_s, QJsonArray::fromStringList(commands)}});
}

} // namespace

ZudeSandbox::ZudeSandbox(QObject* parent) : QObject(parent), d(std::make_unique<Private>(this)) {
    connect(&d->server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = d->server.nextPendingConnection())
            d->accept(socket);
    });
}

ZudeSandbox::~ZudeSandbox() {
    shutdown();
    disconnect(&d->server, nullptr, this, nullptr);
}

bool ZudeSandbox::listen(quint16 port, const QHostAddress& address) {
    d->stopped = false;
    d->address = address;
    return d->server.listen(address, port);
}

quint16 ZudeSandbox::port() const {
    return d->server.serverPort();
}

QString ZudeSandbox::url() const {
    const QHostAddress& a = d->address;
    QString host = u"127.0.0.1"_s;
    if (!a.isLoopback() && a != QHostAddress::Any && a != QHostAddress::AnyIPv4 &&
        a != QHostAddress::AnyIPv6) {
        host = a.protocol() == QAbstractSocket::IPv6Protocol ? u"["_s + a.toString() + u"]"_s
                                                             : a.toString();
    }
    return u"http://%1:%2"_s.arg(host).arg(port());
}

QList<SandboxRequest> ZudeSandbox::requestsTo(QByteArrayView path) const {
    QList<SandboxRequest> result;
    for (const SandboxRequest& request : requests) {
        if (request.path() == path)
            result << request;
    }
    return result;
}

void ZudeSandbox::addSetupCode(const QString& code, const SandboxGrant& grant) {
    for (auto& entry : d->setupCodes) {
        if (entry.first == code) {
            entry.second = grant;
            return;
        }
    }
    d->setupCodes.append({code, grant});
}

void ZudeSandbox::approveDeviceSignIn(const SandboxGrant& grant) {
    if (d->signIns.isEmpty()) {
        qWarning("ZudeSandbox: no device sign-in to approve");
        return;
    }
    auto& signIn = d->signIns.last();
    signIn.state = SignInState::Approved;
    signIn.grant = grant;
    d->grantLink(grant, u"device sign-in"_s);
}

void ZudeSandbox::refuseDeviceSignIn(const SandboxAnswer& answer) {
    if (d->signIns.isEmpty()) {
        qWarning("ZudeSandbox: no device sign-in to refuse");
        return;
    }
    d->signIns.last().state = SignInState::Refused;
    d->signIns.last().refusal = answer;
}

void ZudeSandbox::expireDeviceSignIn() {
    if (d->signIns.isEmpty()) {
        qWarning("ZudeSandbox: no device sign-in to expire");
        return;
    }
    d->signIns.last().state = SignInState::Expired;
}

void ZudeSandbox::addValidLink(const QString& serverId, const QString& linkToken) {
    d->grantLink(SandboxGrant{serverId, linkToken, {}, {}, {}}, u"added"_s);
}

void ZudeSandbox::revokeLinks() {
    for (auto& link : d->links)
        link.revoked = true;
    // Held polls of a revoked link learn it at once, as they would from the service.
    QList<QPointer<QTcpSocket>> ended;
    for (const auto& poll : std::as_const(d->heldPolls)) {
        if (!d->isValidLink(poll.serverId, poll.linkToken))
            ended << poll.socket;
    }
    for (const auto& socket : ended)
        d->answerHeldPoll(socket, 403, {});
}

void ZudeSandbox::queueCommand(const QString& command) {
    d->queuedCommands << command;
    d->commandHistory << command;
    if (d->flushScheduled)
        return;
    // Commands queued in one go reach the held poll as one batch.
    d->flushScheduled = true;
    QTimer::singleShot(0, this, [this] {
        d->flushScheduled = false;
        d->flushCommands();
    });
}

int ZudeSandbox::pendingCommandPolls() const {
    int count = 0;
    for (const auto& poll : std::as_const(d->heldPolls)) {
        if (poll.socket && poll.socket->state() == QAbstractSocket::ConnectedState)
            ++count;
    }
    return count;
}

void ZudeSandbox::shutdown() {
    d->stopped = true;
    d->server.close();
    for (auto& poll : d->heldPolls)
        delete poll.timer;
    d->heldPolls.clear();
    const auto sockets = d->connections.keys();
    d->connections.clear();
    for (QTcpSocket* socket : sockets) {
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }
}

// --- connections ---------------------------------------------------------------------------------

void ZudeSandbox::Private::accept(QTcpSocket* socket) {
    if (stopped) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setReadBufferSize(MaxRequestBytes + MaxHeaderBytes);
    connections.insert(socket, {});
    QObject::connect(socket, &QTcpSocket::readyRead, q, [this, socket] { readFrom(socket); });
    QObject::connect(socket, &QTcpSocket::disconnected, q, [this, socket] { forget(socket); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, q, [this, socket] {
        if (socket->state() == QAbstractSocket::UnconnectedState)
            forget(socket);
    });
}

void ZudeSandbox::Private::forget(QTcpSocket* socket) {
    if (!connections.remove(socket))
        return;
    for (qsizetype i = heldPolls.size() - 1; i >= 0; --i) {
        if (heldPolls[i].socket == socket || !heldPolls[i].socket) {
            delete heldPolls[i].timer;
            heldPolls.removeAt(i);
        }
    }
    QObject::disconnect(socket, nullptr, q, nullptr);
    socket->deleteLater();
}

void ZudeSandbox::Private::readFrom(QTcpSocket* socket) {
    auto it = connections.find(socket);
    if (it == connections.end() || it->answering)
        return;
    Connection& connection = *it;
    connection.buffer += socket->readAll();

    // The header block ends with an empty line; bare line feeds are taken too.
    const qsizetype crlfEnd = connection.buffer.indexOf("\r\n\r\n");
    const qsizetype lfEnd = connection.buffer.indexOf("\n\n");
    qsizetype end = -1;
    qsizetype separator = 0;
    if (crlfEnd >= 0 && (lfEnd < 0 || crlfEnd < lfEnd)) {
        end = crlfEnd;
        separator = 4;
    } else if (lfEnd >= 0) {
        end = lfEnd;
        separator = 2;
    }
    if ((end < 0 && connection.buffer.size() > MaxHeaderBytes) || end > MaxHeaderBytes) {
        refuseConnection(socket, 431, "Request headers too large");
        return;
    }
    if (end < 0)
        return;

    const QList<QByteArray> lines = connection.buffer.left(end).split('\n');
    SandboxRequest request;
    const QList<QByteArray> parts = lines.first().trimmed().split(' ');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() ||
        !parts[2].startsWith("HTTP/1.")) {
        refuseConnection(socket, 400, "Malformed request line");
        return;
    }
    request.method = parts[0];
    request.target = parts[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            refuseConnection(socket, 400, "Malformed header");
            return;
        }
        request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }

    if (request.hasHeader("Transfer-Encoding")) {
        refuseConnection(socket, 501, "Bodies must carry a Content-Length");
        return;
    }
    qsizetype length = 0;
    if (request.hasHeader("Content-Length")) {
        const QByteArray text = request.header("Content-Length");
        bool ok = false;
        length = text.toLongLong(&ok);
        if (!ok || length < 0 || !std::isdigit(static_cast<unsigned char>(text.front()))) {
            refuseConnection(socket, 400, "Bad Content-Length");
            return;
        }
    }
    const qsizetype bodyStart = end + separator;
    if (length > MaxRequestBytes - bodyStart) {
        refuseConnection(socket, 413, "Request too large");
        return;
    }
    if (connection.buffer.size() < bodyStart + length) {
        if (!connection.continueSent &&
            request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0) {
            connection.continueSent = true;
            socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        return; // the rest of the body is still on its way
    }
    request.body = connection.buffer.mid(bodyStart, length);
    connection.buffer.remove(0, bodyStart + length);
    connection.continueSent = false;
    connection.answering = true;
    const QByteArray connectionHeader = request.header("Connection").toLower();
    connection.closeAfterAnswer =
        connectionHeader.contains("close") ||
        (parts[2] == "HTTP/1.0" && !connectionHeader.contains("keep-alive"));

    // Scripted state changes first, so that a test woken by the signal sees them.
    q->requests << request;
    dispatch(socket, request);
    emit q->requestReceived(request);
}

void ZudeSandbox::Private::refuseConnection(QTcpSocket* socket, int status,
                                            const QByteArray& text) {
    auto it = connections.find(socket);
    if (it == connections.end())
        return;
    it->closeAfterAnswer = true;
    it->answering = true;
    respond(socket, status, text + '\n', "text/plain; charset=utf-8");
}

void ZudeSandbox::Private::respond(QTcpSocket* socket, int status, const QByteArray& body,
                                   const QByteArray& contentType, const QByteArray& extraHeaders) {
    if (!socket || stopped || socket->state() != QAbstractSocket::ConnectedState)
        return;
    auto it = connections.find(socket);
    if (it == connections.end() || !it->answering)
        return;
    const bool close = it->closeAfterAnswer;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                      "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (!body.isEmpty() && !contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    head += "Cache-Control: no-store\r\n" + extraHeaders;
    if (!q->setCookie.isEmpty())
        head += "Set-Cookie: " + q->setCookie + "\r\n";
    head += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    socket->write(head + body);
    it->answering = false;
    if (close) {
        it->buffer.clear();
        socket->disconnectFromHost();
        return;
    }
    // A pipelined request may already be waiting in the socket, with no readyRead to come.
    QMetaObject::invokeMethod(
        q,
        [this, guard = QPointer<QTcpSocket>(socket)] {
            if (guard)
                readFrom(guard);
        },
        Qt::QueuedConnection);
}

void ZudeSandbox::Private::respondJson(QTcpSocket* socket, int status, const QJsonObject& object) {
    respond(socket, status, compactJson(object), "application/json");
}

void ZudeSandbox::Private::respondAnswer(QTcpSocket* socket, const SandboxAnswer& answer) {
    const auto answerNow = [this, answer](QTcpSocket* socket) {
        if (answer.dripEveryMs > 0)
            drip(socket, answer);
        else
            respond(socket, answer.status, answer.body, "application/json", answer.headers);
    };
    if (answer.delayMs <= 0) {
        answerNow(socket);
        return;
    }
    QTimer::singleShot(answer.delayMs, q,
                       [answerNow, guard = QPointer<QTcpSocket>(socket)] { answerNow(guard); });
}

void ZudeSandbox::Private::drip(QTcpSocket* socket, const SandboxAnswer& answer) {
    auto it = connections.find(socket);
    if (!socket || it == connections.end() || !it->answering)
        return;
    it->answering = false;
    it->buffer.clear();
    socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + ' ' +
                  reasonPhrase(answer.status) +
                  "\r\nContent-Type: application/json\r\nContent-Length: 1073741824\r\n" +
                  answer.headers + "Connection: close\r\n\r\n" + answer.body);
    auto* timer = new QTimer(socket);
    QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
    timer->start(answer.dripEveryMs);
}

void ZudeSandbox::Private::respondHtml(QTcpSocket* socket, int status, const QByteArray& body) {
    respond(socket, status, body, "text/html; charset=utf-8");
}

void ZudeSandbox::Private::respondText(QTcpSocket* socket, int status, const QString& text) {
    respond(socket, status, text.toUtf8() + '\n', "text/plain; charset=utf-8");
}

void ZudeSandbox::Private::respondDownload(QTcpSocket* socket, const SandboxDownload& download) {
    if (!download.contentLength || *download.contentLength == download.body.size()) {
        respond(socket, download.status, download.body, "application/octet-stream");
        return;
    }
    // A length that does not match, or none: the body ends when the connection closes.
    auto it = connections.find(socket);
    if (it == connections.end() || !it->answering)
        return;
    it->answering = false;
    it->buffer.clear();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(download.status) + ' ' +
                      reasonPhrase(download.status) + "\r\n";
    if (*download.contentLength >= 0)
        head += "Content-Length: " + QByteArray::number(*download.contentLength) + "\r\n";
    socket->write(head + "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n" +
                  download.body);
    socket->disconnectFromHost();
}

// Forms of the developer page lead back to it; scripts get a short text.
void ZudeSandbox::Private::respondDone(QTcpSocket* socket, const SandboxRequest& request,
                                       const QString& text) {
    if (parameter(request, "back"))
        respond(socket, 303, {}, {}, "Location: /\r\n");
    else
        respondText(socket, 200, text);
}

// --- the service
// -----------------------------------------------------------------------------------

void ZudeSandbox::Private::grantLink(const SandboxGrant& grant, const QString& origin) {
    for (auto& link : links) {
        if (link.serverId == grant.serverId && link.linkToken == grant.linkToken) {
            link.revoked = false;
            link.origin = origin;
            return;
        }
    }
    links.append({grant.serverId, grant.linkToken, origin});
}

bool ZudeSandbox::Private::isValidLink(const QString& serverId, const QString& linkToken) const {
    for (const auto& link : links) {
        if (link.serverId == serverId && link.linkToken == linkToken)
            return !link.revoked;
    }
    return false;
}

ZudeSandbox::Private::DeviceSignIn* ZudeSandbox::Private::findSignIn(const QString& deviceCode) {
    for (auto& signIn : signIns) {
        if (signIn.deviceCode == deviceCode)
            return &signIn;
    }
    return nullptr;
}

void ZudeSandbox::Private::dispatch(QTcpSocket* socket, const SandboxRequest& request) {
    const QByteArray path = request.path();
    if (q->demandLength && request.method == "POST" && !request.hasHeader("Content-Length")) {
        respond(socket, 411, errorJson(u"Length required"_s), "application/json");
        return;
    }
    const auto expect = [&](QByteArrayView wanted) {
        if (request.method == wanted)
            return true;
        respond(socket, 405, errorJson(u"Method not allowed"_s), "application/json",
                "Allow: " + wanted.toByteArray() + "\r\n");
        return false;
    };

    if (path == "/api/link/init") {
        if (expect("GET"))
            handleInit(socket, request);
    } else if (path == "/api/link/device/start") {
        if (expect("POST"))
            handleDeviceStart(socket);
    } else if (path == "/api/link/device/poll") {
        if (expect("POST"))
            handleDevicePoll(socket, request);
    } else if (path == "/api/link/heartbeat") {
        if (expect("POST"))
            handleHeartbeat(socket, request);
    } else if (path == "/api/link/commands") {
        if (expect("POST"))
            handleCommands(socket, request);
    } else if (path == "/api/link/relay-source") {
        if (expect("POST"))
            handleRelaySource(socket, request);
    } else if (path == "/api/link/crash-alert") {
        if (expect("POST"))
            respond(socket, q->crashAlertStatus, {}, {});
    } else if (path == "/api/link/updates/latest.json") {
        if (expect("GET")) {
            if (q->updateManifest)
                respondAnswer(socket, *q->updateManifest);
            else
                respond(socket, 404, errorJson(u"No release"_s), "application/json");
        }
    } else if (q->downloads.contains(path)) {
        if (expect("GET"))
            respondDownload(socket, q->downloads.value(path));
    } else if (path == "/api/link/disconnect") {
        if (expect("POST"))
            respond(socket, q->disconnectStatus, {}, {});
    } else if (path == "/device") {
        if (expect("GET"))
            handleDevicePage(socket, request);
    } else if (path == "/device/approve" || path == "/device/refuse") {
        if (expect("POST"))
            handleDeviceDecision(socket, request, path == "/device/approve");
    } else if (path == "/" || path == "/index.html") {
        if (expect("GET"))
            respondHtml(socket, 200, developerPage());
    } else if (path == "/dashboard/config" || path == "/pricing") {
        // The web app's pages that the program opens in the browser.
        if (expect("GET"))
            respondHtml(
                socket, 200,
                page(u"Zude sandbox"_s,
                     u"<h1>%1</h1><p>The web app's page %1 would open here.</p>"
                     "<p><a href=\"/\">Zude sandbox</a></p>"_s.arg(html(QString::fromUtf8(path)))));
    } else if (path.startsWith("/sandbox/")) {
        if (expect("POST"))
            handleSandboxControl(socket, request);
    } else {
        respond(socket, 404, errorJson(u"Not found"_s), "application/json");
    }
}

void ZudeSandbox::Private::handleInit(QTcpSocket* socket, const SandboxRequest& request) {
    if (setupRefusalOverride) {
        respondAnswer(socket, *setupRefusalOverride);
        return;
    }
    const QString code = fieldOf(queryOf(request), "code", false).value_or(QString());
    for (const auto& [known, grant] : std::as_const(setupCodes)) {
        if (known == code) {
            grantLink(grant, u"setup code "_s + code);
            respondAnswer(socket, {200, compactJson(grant.toJson()), q->setupCodeDelayMs});
            return;
        }
    }
    respondAnswer(socket, q->setupCodeRefusal);
}

void ZudeSandbox::Private::handleDeviceStart(QTcpSocket* socket) {
    if (q->deviceStartAnswer) {
        // A scripted sign-in can still be approved, refused or expired by its deviceCode.
        const QJsonObject scripted = QJsonDocument::fromJson(q->deviceStartAnswer->body).object();
        if (q->deviceStartAnswer->status / 100 == 2 && scripted.value(u"deviceCode"_s).isString())
            signIns << DeviceSignIn{scripted.value(u"deviceCode"_s).toString(),
                                    scripted.value(u"userCode"_s).toString()};
        respondAnswer(socket, *q->deviceStartAnswer);
        return;
    }
    DeviceSignIn signIn;
    signIn.deviceCode = randomHex(16);
    signIn.userCode = q->deviceUserCode;
    QJsonObject answer{
        {u"deviceCode"_s, signIn.deviceCode},
        {u"userCode"_s, signIn.userCode},
        {u"verificationUrlComplete"_s, q->url() + u"/device?code="_s + signIn.deviceCode},
    };
    if (!q->deviceIntervalMs.isUndefined())
        answer.insert(u"intervalMs"_s, q->deviceIntervalMs);
    if (!q->deviceExpiresAt.isUndefined()) {
        answer.insert(u"expiresAt"_s, q->deviceExpiresAt);
    } else {
        signIn.expiresAtMs = QDateTime::currentMSecsSinceEpoch() + q->deviceLifetimeMs;
        answer.insert(u"expiresAt"_s, isoMoment(signIn.expiresAtMs));
    }
    signIns << signIn;
    respondJson(socket, 200, answer);
}

void ZudeSandbox::Private::handleDevicePoll(QTcpSocket* socket, const SandboxRequest& request) {
    if (!q->devicePollAnswers.isEmpty()) {
        respondAnswer(socket, q->devicePollAnswers.dequeue());
        return;
    }
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    DeviceSignIn* signIn = findSignIn(body.value(u"deviceCode"_s).toString());
    if (!signIn) {
        respondJson(socket, 404, {{u"error"_s, u"Unknown sign-in"_s}});
        return;
    }
    if (signIn->state == SignInState::Pending && signIn->expiresAtMs > 0 &&
        QDateTime::currentMSecsSinceEpoch() >= signIn->expiresAtMs)
        signIn->state = SignInState::Expired;

    switch (signIn->state) {
    case SignInState::Pending:
        respondJson(socket, 200, {{u"status"_s, u"pending"_s}});
        break;
    case SignInState::Approved: {
        QJsonObject answer = signIn->grant.toJson();
        answer.insert(u"status"_s, u"approved"_s);
        respondJson(socket, 200, answer);
        break;
    }
    case SignInState::Refused:
        respondAnswer(socket, signIn->refusal);
        break;
    case SignInState::Expired:
        respondJson(socket, 200, {{u"status"_s, u"expired"_s}});
        break;
    }
}

void ZudeSandbox::Private::handleHeartbeat(QTcpSocket* socket, const SandboxRequest& request) {
    if (!q->heartbeatAnswers.isEmpty()) {
        respondAnswer(socket, q->heartbeatAnswers.dequeue());
        return;
    }
    const auto credentials = credentialsOf(request);
    int status = 200;
    if (q->heartbeatStatus)
        status = *q->heartbeatStatus;
    else if (!credentials || !isValidLink(credentials->first, credentials->second))
        status = 403;
    if (credentials) {
        for (auto& link : links) {
            if (link.serverId == credentials->first && link.linkToken == credentials->second) {
                link.lastHeartbeatMs = QDateTime::currentMSecsSinceEpoch();
                link.lastHeartbeatStatus = status;
            }
        }
    }
    respond(socket, status, status / 100 == 2 ? "{}" : QByteArray(), "application/json");
}

void ZudeSandbox::Private::handleCommands(QTcpSocket* socket, const SandboxRequest& request) {
    if (!q->commandAnswers.isEmpty()) {
        respondAnswer(socket, q->commandAnswers.dequeue());
        return;
    }
    const auto credentials = credentialsOf(request);
    if (!credentials || !isValidLink(credentials->first, credentials->second)) {
        respond(socket, 403, {}, {});
        return;
    }
    if (!queuedCommands.isEmpty()) {
        respond(socket, 200, commandBatch(std::exchange(queuedCommands, {})), "application/json");
        return;
    }
    HeldPoll poll{socket, new QTimer(q), credentials->first, credentials->second};
    poll.timer->setSingleShot(true);
    QObject::connect(poll.timer, &QTimer::timeout, q, [this, guard = QPointer<QTcpSocket>(socket)] {
        answerHeldPoll(guard, 200, commandBatch({}));
    });
    poll.timer->start(std::max(0, q->commandHoldMs));
    heldPolls << poll;
}

// Answers the held poll of this socket and forgets it.
void ZudeSandbox::Private::answerHeldPoll(QTcpSocket* socket, int status, const QByteArray& body) {
    for (qsizetype i = 0; i < heldPolls.size(); ++i) {
        if (heldPolls[i].socket != socket)
            continue;
        heldPolls[i].timer->stop();
        heldPolls[i].timer->deleteLater(); // it may be the timer whose timeout runs this
        heldPolls.removeAt(i);
        if (socket)
            respond(socket, status, body, "application/json");
        return;
    }
}

// The first held poll that is still connected gets everything queued.
void ZudeSandbox::Private::flushCommands() {
    while (!queuedCommands.isEmpty() && !heldPolls.isEmpty()) {
        HeldPoll poll = heldPolls.takeFirst();
        delete poll.timer;
        if (poll.socket && poll.socket->state() == QAbstractSocket::ConnectedState)
            respond(poll.socket, 200, commandBatch(std::exchange(queuedCommands, {})),
                    "application/json");
    }
}

void ZudeSandbox::Private::handleRelaySource(QTcpSocket* socket, const SandboxRequest& request) {
    if (q->relayOverride) {
        respondAnswer(socket, *q->relayOverride);
        return;
    }
    const auto credentials = credentialsOf(request);
    if (!credentials || !isValidLink(credentials->first, credentials->second)) {
        respond(socket, 403, {}, {});
        return;
    }
    respondJson(socket, 200, q->relayAnswer);
}

// --- the approval page
// -----------------------------------------------------------------------------

void ZudeSandbox::Private::handleDevicePage(QTcpSocket* socket, const SandboxRequest& request) {
    const QString deviceCode = fieldOf(queryOf(request), "code", true).value_or(QString());
    const DeviceSignIn* signIn = findSignIn(deviceCode);
    if (!signIn) {
        respondHtml(socket, 404,
                    page(u"Unknown sign-in"_s,
                         u"<h1>Unknown sign-in</h1><p>This sign-in does not exist.</p>"_s));
        return;
    }
    QString body = u"<h1>Sign in to Ondrake Zude</h1>"
                   "<p>Check that the app shows this code:</p><p class=\"code\">%1</p>"_s.arg(
                       html(signIn->userCode));
    if (signIn->state == SignInState::Pending) {
        const QString hidden =
            u"<input type=\"hidden\" name=\"code\" value=\"%1\">"_s.arg(html(deviceCode));
        body += u"<p>Approving links this PC to the sandbox profile #%1 (Twitch).</p>"
                "<form method=\"post\" action=\"/device/approve\">%2"
                "<button type=\"submit\">Approve</button></form>"
                "<form method=\"post\" action=\"/device/refuse\">%2"
                "<button type=\"submit\">Refuse</button></form>"_s.arg(SandboxChannel, hidden);
    } else {
        body += u"<p>%1</p>"_s.arg(signInStateText(signIn->state));
    }
    respondHtml(socket, 200, page(u"Sign in to Ondrake Zude"_s, body));
}

void ZudeSandbox::Private::handleDeviceDecision(QTcpSocket* socket, const SandboxRequest& request,
                                                bool approve) {
    DeviceSignIn* signIn = findSignIn(parameter(request, "code").value_or(QString()));
    if (!signIn) {
        respondHtml(socket, 404,
                    page(u"Unknown sign-in"_s,
                         u"<h1>Unknown sign-in</h1><p>This sign-in does not exist.</p>"_s));
        return;
    }
    if (signIn->state == SignInState::Pending) {
        if (approve) {
            signIn->state = SignInState::Approved;
            signIn->grant = sandboxGrant();
            grantLink(signIn->grant, u"device sign-in"_s);
        } else {
            signIn->state = SignInState::Refused;
            signIn->refusal = {403, errorJson(u"Sign-in was refused in the browser."_s)};
        }
    }
    respondHtml(socket, 200,
                page(u"Sign in to Ondrake Zude"_s, u"<h1>Sign in to Ondrake Zude</h1><p>%1</p>"
                                                   "<p><a href=\"/\">Zude sandbox</a></p>"_s.arg(
                                                       signInStateText(signIn->state))));
}

// --- the developer page and its controls
// -----------------------------------------------------------

void ZudeSandbox::Private::handleSandboxControl(QTcpSocket* socket, const SandboxRequest& request) {
    const QByteArray path = request.path();
    if (path == "/sandbox/command") {
        std::optional<QString> command = parameter(request, "text");
        if (const auto scene = parameter(request, "scene"); !command && scene)
            command = u"#OndrakeLink_Cmd: SceneSwitch: "_s + *scene;
        if (!command) {
            const QJsonValue value =
                QJsonDocument::fromJson(request.body).object().value(u"command"_s);
            if (value.isString())
                command = value.toString();
        }
        if (!command || command->isEmpty()) {
            respondText(socket, 400, u"Give the command as text=... or {\"command\":...}"_s);
            return;
        }
        q->queueCommand(*command);
        respondDone(socket, request, u"Queued: "_s + *command);
    } else if (path == "/sandbox/heartbeat") {
        const QString status = parameter(request, "status").value_or(QString());
        bool ok = false;
        const int number = status.toInt(&ok);
        if (status.isEmpty() || status == u"normal"_s) {
            q->heartbeatStatus.reset();
            respondDone(socket, request, u"Heartbeats answer normally"_s);
        } else if (ok && number >= 200 && number <= 599) {
            q->heartbeatStatus = number;
            respondDone(socket, request, u"Heartbeats answer %1"_s.arg(number));
        } else {
            respondText(socket, 400, u"status is a number from 200 to 599, or normal"_s);
        }
    } else if (path == "/sandbox/setup-code") {
        respondDone(socket, request, issueSetupCode());
    } else if (path == "/sandbox/setup-code-refusal") {
        const QString error = parameter(request, "error").value_or(QString());
        if (error.isEmpty()) {
            setupRefusalOverride.reset();
            respondDone(socket, request, u"Setup codes are checked normally"_s);
        } else {
            setupRefusalOverride = SandboxAnswer{400, errorJson(error)};
            respondDone(socket, request, u"Every setup code is refused: "_s + error);
        }
    } else if (path == "/sandbox/relay") {
        const QString readUrl = parameter(request, "readUrl").value_or(QString());
        if (!readUrl.isEmpty()) {
            q->relayAnswer = {{u"relay"_s, QJsonObject{{u"readUrl"_s, readUrl}}}};
        } else {
            q->relayAnswer = {{u"relay"_s, QJsonValue::Null}};
            if (parameter(request, "retry").value_or(QString()) == u"1"_s)
                q->relayAnswer.insert(u"retry"_s, true);
        }
        q->relayOverride.reset();
        q->queueCommand(u"#OndrakeLink_Cmd: RelayChanged"_s);
        respondDone(socket, request,
                    u"The relay source answers "_s +
                        QString::fromUtf8(compactJson(q->relayAnswer)));
    } else if (path == "/sandbox/move-relay") {
        // The relay moved: the service answers with its new address and tells the program.
        QString host = parameter(request, "host").value_or(QString()).trimmed();
        bool ok = false;
        const uint port = parameter(request, "port").value_or(QString()).trimmed().toUInt(&ok);
        if (host.isEmpty() || !ok || port == 0 || port > 65535) {
            respondText(socket, 400, u"Give host=..., port=1..65535 and optionally streamid=..."_s);
            return;
        }
        if (host.contains(u':') && !host.startsWith(u'['))
            host = u'[' + host + u']';
        QString readUrl = u"srt://%1:%2"_s.arg(host).arg(port);
        if (const QString streamId = parameter(request, "streamid").value_or(QString());
            !streamId.isEmpty())
            readUrl += u"?streamid="_s +
                       QString::fromLatin1(QUrl::toPercentEncoding(streamId, "/:@!$'()*,;"));
        q->relayAnswer = {{u"relay"_s, QJsonObject{{u"readUrl"_s, readUrl}}}};
        q->relayOverride.reset();
        q->queueCommand(u"#OndrakeLink_Cmd: RelayChanged"_s);
        respondDone(socket, request, u"The relay moved to "_s + readUrl);
    } else if (path == "/sandbox/chat") {
        const std::optional<QString> text = parameter(request, "text");
        if (!q->chatSender || !text || text->isEmpty()) {
            respondText(socket, 400,
                        q->chatSender ? u"Give the chat line as text=..."_s
                                      : u"This sandbox runs no stand-in chat"_s);
            return;
        }
        q->chatSender(*text);
        respondDone(socket, request, u"Said in chat: "_s + *text);
    } else if (path == "/sandbox/revoke") {
        q->revokeLinks();
        respondDone(socket, request, u"Every link is revoked"_s);
    } else {
        respondText(socket, 404, u"Unknown sandbox control"_s);
    }
}

QString ZudeSandbox::Private::issueSetupCode() {
    const auto taken = [this](const QString& code) {
        return std::ranges::any_of(setupCodes,
                                   [&](const auto& entry) { return entry.first == code; });
    };
    QString code = randomSetupCode();
    while (taken(code))
        code = randomSetupCode();
    q->addSetupCode(code, sandboxGrant());
    return code;
}

QByteArray ZudeSandbox::Private::developerPage() const {
    const auto button = [](const QString& action, const QString& name, const QString& value,
                           const QString& label) {
        return u"<form method=\"post\" action=\"%1\"><input type=\"hidden\" name=\"back\" "
               "value=\"1\"><input type=\"hidden\" name=\"%2\" value=\"%3\">"
               "<button type=\"submit\">%4</button></form>"_s.arg(action, name, html(value),
                                                                  html(label));
    };
    const QString prefix = u"#OndrakeLink_Cmd: "_s;
    const QString base = html(q->url());

    QString body = u"<h1>Zude sandbox</h1><p class=\"muted\">A local stand-in for the Zude "
                   "service. Point a development build at it with <code>scripts/build "
                   "-DONDRAKE_API_URL=%1 -DONDRAKE_APP_URL=%1</code>.</p>"_s.arg(base);

    body += u"<h2>Stream commands</h2><p>Queued for the next command poll: %1. Polls held "
            "open: %2.</p>"_s.arg(queuedCommands.size())
                .arg(q->pendingCommandPolls());
    for (const QString& word :
         {u"StartStream"_s, u"StopStream"_s, u"OpenOBS"_s, u"ShutdownPC"_s, u"RelayChanged"_s})
        body += button(u"/sandbox/command"_s, u"text"_s, prefix + word, prefix + word);
    body += u"<form method=\"post\" action=\"/sandbox/command\"><input type=\"hidden\" "
            "name=\"back\" value=\"1\"><input name=\"scene\" placeholder=\"Scene name\" "
            "required><button type=\"submit\">%1SceneSwitch: (scene)</button></form>"_s.arg(
                html(prefix));
    if (!commandHistory.isEmpty()) {
        body += u"<p class=\"muted\">Latest commands:</p><ul>"_s;
        for (const QString& command :
             commandHistory.last(std::min<qsizetype>(10, commandHistory.size())))
            body += u"<li><code>%1</code></li>"_s.arg(html(command));
        body += u"</ul>"_s;
    }

    body += u"<h2>Setup codes</h2>"_s;
    if (setupCodes.isEmpty()) {
        body += u"<p>None issued.</p>"_s;
    } else {
        body += u"<table><tr><th>Code</th><th>serverId</th><th>Channel</th><th>Platform</th>"
                "</tr>"_s;
        for (const auto& [code, grant] : std::as_const(setupCodes))
            body += u"<tr><td><code>%1</code></td><td>%2</td><td>#%3</td><td>%4</td></tr>"_s.arg(
                html(code), html(grant.serverId),
                html(grant.channel.isEmpty() ? grant.twitchChannel : grant.channel),
                html(grant.platform.isEmpty() ? u"twitch"_s : grant.platform));
        body += u"</table>"_s;
    }
    body += button(u"/sandbox/setup-code"_s, u"new"_s, u"1"_s, u"Issue a new setup code"_s);
    const QString refusal = setupRefusalOverride
                                ? QJsonDocument::fromJson(setupRefusalOverride->body)
                                      .object()
                                      .value(u"error"_s)
                                      .toString()
                                : QString();
    body += u"<form method=\"post\" action=\"/sandbox/setup-code-refusal\"><input "
            "type=\"hidden\" name=\"back\" value=\"1\"><input name=\"error\" size=\"40\" "
            "value=\"%1\" placeholder=\"Save your chat settings first\"><button "
            "type=\"submit\">Refuse every code with this text (empty: check codes)</button>"
            "</form>"_s.arg(html(refusal));

    body += u"<h2>Links</h2>"_s;
    if (links.isEmpty()) {
        body += u"<p>None yet.</p>"_s;
    } else {
        body += u"<table><tr><th>serverId</th><th>linkToken</th><th>Granted by</th>"
                "<th>State</th><th>Last heartbeat</th></tr>"_s;
        for (const auto& link : std::as_const(links)) {
            const QString heartbeat = link.lastHeartbeatMs == 0
                                          ? u"none"_s
                                          : isoMoment(link.lastHeartbeatMs) + u" ("_s +
                                                QString::number(link.lastHeartbeatStatus) + u")"_s;
            body += u"<tr><td>%1</td><td><code>%2</code></td><td>%3</td><td>%4</td>"
                    "<td>%5</td></tr>"_s.arg(
                        html(link.serverId), html(link.linkToken), html(link.origin),
                        link.revoked ? u"revoked"_s : u"valid"_s, html(heartbeat));
        }
        body += u"</table>"_s;
    }
    body += button(u"/sandbox/revoke"_s, u"all"_s, u"1"_s, u"Revoke every link"_s);

    body += u"<h2>Heartbeats</h2><p>Heartbeats answer %1.</p>"_s.arg(
        q->heartbeatStatus ? QString::number(*q->heartbeatStatus) : u"normally"_s);
    body += button(u"/sandbox/heartbeat"_s, u"status"_s, u"403"_s, u"Answer 403 (link ended)"_s);
    body += button(u"/sandbox/heartbeat"_s, u"status"_s, u"500"_s, u"Answer 500"_s);
    body += button(u"/sandbox/heartbeat"_s, u"status"_s, u"normal"_s, u"Answer normally"_s);

    body += u"<h2>Device sign-ins</h2>"_s;
    if (signIns.isEmpty()) {
        body += u"<p>None started.</p>"_s;
    } else {
        body += u"<table><tr><th>User code</th><th>State</th><th></th></tr>"_s;
        for (const auto& signIn : std::as_const(signIns))
            body += u"<tr><td>%1</td><td>%2</td><td><a href=\"/device?code=%3\">approval "
                    "page</a></td></tr>"_s.arg(html(signIn.userCode), signInStateText(signIn.state),
                                               html(signIn.deviceCode));
        body += u"</table>"_s;
    }

    body += u"<h2>Relay</h2><p>The relay source answers <code>%1</code>.</p>"_s.arg(
        html(QString::fromUtf8(compactJson(q->relayAnswer))));
    // The move form starts from the current address.
    const QUrl relayUrl(q->relayAnswer.value(u"relay"_s).toObject().value(u"readUrl"_s).toString());
    const QString relayPort = relayUrl.port() > 0 ? QString::number(relayUrl.port()) : QString();
    const QString streamId = QUrlQuery(relayUrl).queryItemValue(u"streamid"_s, QUrl::FullyDecoded);
    body += u"<form method=\"post\" action=\"/sandbox/move-relay\"><input type=\"hidden\" "
            "name=\"back\" value=\"1\"><input name=\"host\" value=\"%1\" placeholder=\"Host\" "
            "required><input name=\"port\" size=\"6\" value=\"%2\" placeholder=\"Port\" "
            "required><input name=\"streamid\" value=\"%3\" placeholder=\"streamid\"><button "
            "type=\"submit\">Move the relay</button></form>"_s.arg(html(relayUrl.host()), relayPort,
                                                                   html(streamId));
    body += button(u"/sandbox/relay"_s, u"readUrl"_s, {}, u"No relay"_s);
    body += button(u"/sandbox/relay"_s, u"retry"_s, u"1"_s, u"No relay yet, retry later"_s);
    body += u"<p class=\"muted\">Moving the relay also queues <code>%1RelayChanged</code>, on "
            "which the program looks again; the other two change only the answer.</p>"_s.arg(
                html(prefix));

    body += u"<h2>From a script</h2><pre>"_s + u"curl -d 'text=#OndrakeLink_Cmd: StartStream' "_s +
            base + u"/sandbox/command\ncurl -X POST '"_s + base +
            u"/sandbox/heartbeat?status=403'\ncurl -X POST "_s + base +
            u"/sandbox/setup-code\ncurl -d 'readUrl=srt://127.0.0.1:9000' "_s + base +
            u"/sandbox/relay\ncurl -d 'host=127.0.0.1&port=9001&streamid=play/sandbox' "_s + base +
            u"/sandbox/move-relay</pre>"_s;
    return page(u"Zude sandbox"_s, body);
}
