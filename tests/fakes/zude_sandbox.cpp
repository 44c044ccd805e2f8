/*
 * Runs an in-process HTTP server that plays a linking service for tests: setup codes, device
 * sign-in, heartbeats, long-polled commands, relay source, update manifest and downloads. A
 * request passes through serve, which copies it, wraps the responder in a shared Exchange, records
 * it, checks length and method, runs the handler and then emits requestReceived. The service
 * handlers look first for a scripted answer in the public fields and otherwise decide from the
 * lists in Private, where links ties sign-in to the later calls. Answers may come long after the
 * handler returns, so the Exchange tracks whether one can still be written. Call listen before url
 * or port.
 */
#include "zude_sandbox.h"

#include <QDateTime>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Each byte becomes two hex digits, so randomHex(16) gives 32 characters.
QString randomHex(int bytes) {
    // The array starts with indeterminate contents; the loop below must overwrite every byte
    // before toHex reads them.
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& c : raw)
        c = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

QByteArray compactJson(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray errorJson(const QString& text) {
    return compactJson({{u"error"_s, text}});
}

// Milliseconds since the epoch as a UTC timestamp with a trailing Z: 0 gives
// "1970-01-01T00:00:00.000Z".
QString isoMoment(qint64 msecs) {
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toString(Qt::ISODateWithMs);
}

// Copies everything out of the Qt request, so the result can be stored in the request log and
// handed to signals after the handler has returned.
SandboxRequest sandboxRequest(const QHttpServerRequest& request) {
    SandboxRequest result;
    // The enum keys are spelled like "Get" and "Post", hence the toUpper below. valueToKey returns
    // null for a value without a key, which then reads "UNKNOWN".
    const char* method =
        QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(request.method()));
    result.method = QByteArray(method ? method : "Unknown").toUpper();
    // QUrl keeps the percent-encoding it was given, so this is the target as sent.
    result.target = request.url().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    // Headers stay a list of pairs, so repeated names are all kept; header() returns the first
    // match.
    for (const auto& [name, value] : request.headers())
        result.headers.append({name, value});
    result.body = request.body();
    return result;
}

// The credentials of a link request's body; nullopt when the body is no JSON object.
std::optional<std::pair<QString, QString>> credentialsOf(const SandboxRequest& request) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject body = document.object();
    // A missing field, or one that is not a string, comes out as an empty string instead of
    // nullopt; isValidLink then decides whether that pair is known.
    return std::pair{body.value(u"serverId"_s).toString(), body.value(u"linkToken"_s).toString()};
}

// An empty list gives {"commands":[]}, which is how a held poll ends when its time runs out.
QByteArray commandBatch(const QStringList& commands) {
    return compactJson({{u"commands"_s, QJsonArray::fromStringList(commands)}});
}

// One request's way back to its client. Held polls, delayed and dripping answers keep it past
// their handler; once the connection is gone (Qt HttpServer deletes the socket), it answers no
// more.
struct Exchange {
    // The socket is read from the responder member after the move, not from r, so responder must
    // stay declared before socket: members are initialised in declaration order.
    explicit Exchange(QHttpServerResponder&& r, bool close)
        : responder(std::move(r)), socket(responder.socket()), closeAfterAnswer(close) {}

    // True while an answer may still be written: none has begun and the connection is up. A socket
    // that is already closing counts as gone too.
    bool open() const {
        return !answered && socket && socket->state() == QAbstractSocket::ConnectedState;
    }

    QHttpServerResponder responder;
    // Turns null by itself when the socket is deleted, which can happen while a held poll or a
    // delayed answer still keeps this Exchange.
    QPointer<QTcpSocket> socket;
    bool closeAfterAnswer;
    // Must be set before the first byte is written, so that a second answer to the same request is
    // dropped instead of being appended to the stream.
    bool answered = false;
};
using Reply = std::shared_ptr<Exchange>;

// Extra header lines as scripted: "Name: value\r\n" each.
void writeHeaderLines(QHttpServerResponder& responder, const QByteArray& lines) {
    // Splitting "Allow: GET\r\n" gives "Allow: GET\r" and an empty piece. Trimming removes the
    // carriage return, and the empty piece has no colon, so it is skipped.
    for (const QByteArray& line : lines.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // Only the first colon separates, so a value may contain more of them. A line without a
        // colon, or with nothing before it, is left out.
        if (colon > 0)
            responder.writeHeader(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
}

QHttpServerResponder::StatusCode statusCode(int status) {
    return QHttpServerResponder::StatusCode(status);
}

} // namespace

// Still percent-encoded, like target: "/a%20b?x=1" gives "/a%20b". Downloads and requestsTo
// compare against this form.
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

// Tells an absent header from one with an empty value, which header() cannot; the Content-Length
// check in serve depends on that.
bool SandboxRequest::hasHeader(QByteArrayView name) const {
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The three link fields are present even when empty, while the two optional ones are left out when
// empty. The device poll adds its status to this object.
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
    // What signIns() shows of a sign-in, together with what the poll needs later: grant is read in
    // the Approved state, refusal in the Refused state.
    struct DeviceSignIn {
        SandboxSignIn shown;
        qint64 expiresAtMs = 0; // 0: the expiry was scripted, the sandbox does not time it
        SandboxGrant grant;
        SandboxAnswer refusal;
    };

    // A command poll left unanswered on purpose. The timer limits the hold and also identifies the
    // entry, since positions in the list shift as polls end.
    struct HeldPoll {
        Reply reply;
        QTimer* timer = nullptr;
        QString serverId;
        QString linkToken;
    };

    explicit Private(ZudeSandbox* owner) : q(owner) {}

    ZudeSandbox* q;
    // First, so that it goes last: the replies below hold its responders.
    QHttpServer http;
    // Owned by the HTTP server once bound; this pointer only serves to read the port.
    QPointer<QTcpServer> listener;
    QHostAddress address;
    // Set by shutdown and cleared by a successful listen. While it is set, serve ignores requests
    // and late answers are dropped.
    bool stopped = false;

    QList<std::pair<QString, SandboxGrant>> setupCodes;
    QList<DeviceSignIn> signIns;
    // One entry for each pair of serverId and linkToken. Revoked links stay in the list with a
    // flag, so their last heartbeat can still be seen.
    QList<SandboxLink> links;
    // Commands wait here until an open poll takes them, all in one batch.
    QStringList queuedCommands;
    QList<HeldPoll> heldPolls;
    // True between the first queueCommand of a burst and the flush that follows it, so that a
    // burst schedules a single flush.
    bool flushScheduled = false;

    // Routes and answers.
    using Handler = std::function<void(const Reply&, const SandboxRequest&)>;
    void addRoute(const QString& path, QByteArrayView method, Handler handler);
    void serve(const QHttpServerRequest& request, QHttpServerResponder&& responder,
               QByteArrayView method, const Handler& handler);
    void respond(const Reply& reply, int status, const QByteArray& body,
                 const QByteArray& contentType, const QByteArray& extraHeaders = {});
    void respondJson(const Reply& reply, int status, const QJsonObject& object);
    void respondAnswer(const Reply& reply, const SandboxAnswer& answer);
    void respondDownload(const Reply& reply, const SandboxDownload& download);
    void drip(const Reply& reply, const SandboxAnswer& answer);

    // The service.
    void grantLink(const SandboxGrant& grant, const QString& origin);
    bool isValidLink(const QString& serverId, const QString& linkToken) const;
    DeviceSignIn* findSignIn(const QString& deviceCode);
    void handleInit(const Reply& reply, const SandboxRequest& request);
    void handleDeviceStart(const Reply& reply);
    void handleDevicePoll(const Reply& reply, const SandboxRequest& request);
    void handleHeartbeat(const Reply& reply, const SandboxRequest& request);
    void handleCommands(const Reply& reply, const SandboxRequest& request);
    void answerHeldPoll(QTimer* timer, int status, const QByteArray& body);
    void flushCommands();
    void handleRelaySource(const Reply& reply, const SandboxRequest& request);
};

// The handlers read the public fields when a request arrives, not here, so a test can change a
// status or an answer between two requests.
ZudeSandbox::ZudeSandbox(QObject* parent) : QObject(parent), d(std::make_unique<Private>(this)) {
    d->addRoute(u"/api/link/init"_s, "GET",
                [this](const Reply& reply, const SandboxRequest& request) {
                    d->handleInit(reply, request);
                });
    d->addRoute(u"/api/link/device/start"_s, "POST",
                [this](const Reply& reply, const SandboxRequest&) { d->handleDeviceStart(reply); });
    d->addRoute(u"/api/link/device/poll"_s, "POST",
                [this](const Reply& reply, const SandboxRequest& request) {
                    d->handleDevicePoll(reply, request);
                });
    d->addRoute(u"/api/link/heartbeat"_s, "POST",
                [this](const Reply& reply, const SandboxRequest& request) {
                    d->handleHeartbeat(reply, request);
                });
    d->addRoute(u"/api/link/commands"_s, "POST",
                [this](const Reply& reply, const SandboxRequest& request) {
                    d->handleCommands(reply, request);
                });
    d->addRoute(u"/api/link/relay-source"_s, "POST",
                [this](const Reply& reply, const SandboxRequest& request) {
                    d->handleRelaySource(reply, request);
                });
    d->addRoute(u"/api/link/crash-alert"_s, "POST", [this](const Reply& reply, const auto&) {
        d->respond(reply, crashAlertStatus, {}, {});
    });
    d->addRoute(u"/api/link/disconnect"_s, "POST", [this](const Reply& reply, const auto&) {
        d->respond(reply, disconnectStatus, {}, {});
    });
    d->addRoute(u"/api/link/updates/latest.json"_s, "GET", [this](const Reply& reply, const auto&) {
        if (updateManifest)
            d->respondAnswer(reply, *updateManifest);
        else
            d->respond(reply, 404, errorJson(u"No release"_s), "application/json");
    });
    // Downloads come and go with the test: looked up among what no route takes.
    d->http.setMissingHandler(
        [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            // The empty method switches off the method check in serve. The handler makes its own,
            // after the lookup, so an unknown path gives 404 for whatever method was used.
            d->serve(request, std::move(responder), {},
                     [this](const Reply& reply, const SandboxRequest& request) {
                         const auto download = downloads.constFind(request.path());
                         if (download == downloads.cend())
                             d->respond(reply, 404, errorJson(u"Not found"_s), "application/json");
                         else if (request.method != "GET")
                             d->respond(reply, 405, errorJson(u"Method not allowed"_s),
                                        "application/json", "Allow: GET\r\n");
                         else
                             d->respondDownload(reply, *download);
                     });
        });
}

ZudeSandbox::~ZudeSandbox() {
    shutdown();
}

bool ZudeSandbox::listen(quint16 port, const QHostAddress& address) {
    // Held by the unique_ptr until binding, so a failed listen destroys it and leaves the previous
    // state as it was.
    auto listener = std::make_unique<QTcpServer>();
    if (!listener->listen(address, port))
        return false;
    // Cleared here as well, so that a sandbox can listen again after shutdown.
    d->stopped = false;
    d->address = address;
    d->listener = listener.get();
    d->http.bind(listener.release()); // the HTTP server takes it
    return true;
}

// The port really in use: after listen with port 0 this is the one the system picked. It is 0
// before the first successful listen.
quint16 ZudeSandbox::port() const {
    return d->listener ? d->listener->serverPort() : 0;
}

QString ZudeSandbox::url() const {
    const QHostAddress& a = d->address;
    // Wildcard addresses mean "every interface" and are no destination for a client, so the
    // loopback address stands in for them.
    QString host = u"127.0.0.1"_s;
    if (!a.isLoopback() && a != QHostAddress::Any && a != QHostAddress::AnyIPv4 &&
        a != QHostAddress::AnyIPv6) {
        // An IPv6 address needs brackets in a URL, as its own colons would otherwise run into the
        // one before the port.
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

// Adding a known code replaces its grant in place, so a code occurs once in the list. Links
// already granted through it stay as they are.
void ZudeSandbox::addSetupCode(const QString& code, const SandboxGrant& grant) {
    for (auto& entry : d->setupCodes) {
        if (entry.first == code) {
            entry.second = grant;
            return;
        }
    }
    d->setupCodes.append({code, grant});
}

// Acts on the sign-in started last, whatever its state. The link is valid at once, before the
// client's next poll fetches it.
void ZudeSandbox::approveDeviceSignIn(const SandboxGrant& grant) {
    if (d->signIns.isEmpty()) {
        qWarning("ZudeSandbox: no device sign-in to approve");
        return;
    }
    auto& signIn = d->signIns.last();
    signIn.shown.state = SandboxSignInState::Approved;
    signIn.grant = grant;
    d->grantLink(grant, u"device sign-in"_s);
}

void ZudeSandbox::refuseDeviceSignIn(const SandboxAnswer& answer) {
    if (d->signIns.isEmpty()) {
        qWarning("ZudeSandbox: no device sign-in to refuse");
        return;
    }
    d->signIns.last().shown.state = SandboxSignInState::Refused;
    d->signIns.last().refusal = answer;
}

void ZudeSandbox::expireDeviceSignIn() {
    if (d->signIns.isEmpty()) {
        qWarning("ZudeSandbox: no device sign-in to expire");
        return;
    }
    d->signIns.last().shown.state = SandboxSignInState::Expired;
}

// Decides one sign-in by its code and returns whether that code is known, not whether this call
// changed anything.
bool ZudeSandbox::decideDeviceSignIn(const QString& deviceCode,
                                     const std::optional<SandboxGrant>& grant,
                                     const SandboxAnswer& refusal) {
    Private::DeviceSignIn* signIn = d->findSignIn(deviceCode);
    if (!signIn)
        return false;
    // The first decision stands: approving a sign-in that was refused before returns true and
    // grants nothing.
    if (signIn->shown.state != SandboxSignInState::Pending)
        return true;
    if (grant) {
        signIn->shown.state = SandboxSignInState::Approved;
        signIn->grant = *grant;
        d->grantLink(*grant, u"device sign-in"_s);
    } else {
        signIn->shown.state = SandboxSignInState::Refused;
        signIn->refusal = refusal;
    }
    return true;
}

void ZudeSandbox::addValidLink(const QString& serverId, const QString& linkToken) {
    d->grantLink(SandboxGrant{serverId, linkToken, {}, {}, {}}, u"added"_s);
}

void ZudeSandbox::revokeLinks() {
    for (auto& link : d->links)
        link.revoked = true;
    // Held polls of a revoked link learn it at once, as they would from the service.
    QList<QTimer*> ended;
    // The timers are collected first because answerHeldPoll removes entries from heldPolls, which
    // would upset this loop.
    for (const auto& poll : std::as_const(d->heldPolls)) {
        if (!d->isValidLink(poll.serverId, poll.linkToken))
            ended << poll.timer;
    }
    for (QTimer* timer : ended)
        d->answerHeldPoll(timer, 403, {});
}

void ZudeSandbox::queueCommand(const QString& command) {
    d->queuedCommands << command;
    if (d->flushScheduled)
        return;
    // Commands queued in one go reach the held poll as one batch.
    d->flushScheduled = true;
    // With no delay the flush runs from the event loop, after the caller has finished queueing:
    // "a" and "b" queued in a row arrive as {"commands":["a","b"]}. With sandbox as context, the
    // call is dropped if the sandbox is destroyed first.
    QTimer::singleShot(0, this, [this] {
        d->flushScheduled = false;
        d->flushCommands();
    });
}

// Counts the polls that can still be answered; one whose connection is already going down is left
// out even while its entry exists.
int ZudeSandbox::pendingCommandPolls() const {
    return int(
        std::ranges::count_if(d->heldPolls, [](const auto& poll) { return poll.reply->open(); }));
}

// Stops answering, then cuts the connections. May be called twice, as the destructor calls it
// again.
void ZudeSandbox::shutdown() {
    d->stopped = true;
    // Deleting a timer also cuts the disconnected handler that uses it as context, so the aborts
    // below do not call answerHeldPoll for these polls.
    for (auto& poll : d->heldPolls)
        delete poll.timer;
    d->heldPolls.clear();
    for (QTcpServer* listener : d->http.servers()) {
        listener->close();
        // Qt HttpServer deletes each socket once it is disconnected.
        for (QTcpSocket* socket : listener->findChildren<QTcpSocket*>())
            socket->abort();
    }
}

QList<std::pair<QString, SandboxGrant>> ZudeSandbox::setupCodes() const {
    return d->setupCodes;
}

QList<SandboxSignIn> ZudeSandbox::signIns() const {
    QList<SandboxSignIn> result;
    for (const auto& signIn : std::as_const(d->signIns))
        result << signIn.shown;
    return result;
}

QList<SandboxLink> ZudeSandbox::links() const {
    return d->links;
}

QStringList ZudeSandbox::queuedCommands() const {
    return d->queuedCommands;
}

// The test's handler runs as soon as the request arrives and returns an answer; a delay or drip in
// that answer is applied afterwards by respondAnswer.
void ZudeSandbox::addRoute(const QString& path, QByteArrayView method, Route handler) {
    d->addRoute(
        path, method,
        [this, handler = std::move(handler)](const Reply& reply, const SandboxRequest& request) {
            d->respondAnswer(reply, handler(request));
        });
}

// --- routes and answers ---------------------------------------------------------------------

void ZudeSandbox::Private::addRoute(const QString& path, QByteArrayView method, Handler handler) {
    // Registered without a method, so that a wrong one still reaches serve, where it is recorded
    // and answered with 405. The method is copied because the view may not outlive this call.
    http.route(path, [this, method = method.toByteArray(), handler = std::move(handler)](
                         const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        serve(request, std::move(responder), method, handler);
    });
}

void ZudeSandbox::Private::serve(const QHttpServerRequest& request,
                                 QHttpServerResponder&& responder, QByteArrayView method,
                                 const Handler& handler) {
    if (stopped)
        return;
    const SandboxRequest received = sandboxRequest(request);
    const Reply reply = std::make_shared<Exchange>(
        std::move(responder), received.header("Connection").toLower().contains("close"));
    // Scripted state changes first, so that a test woken by the signal sees them.
    q->requests << received;
    // The length check comes before the method check: a POST without a length to a GET route gets
    // 411, not 405.
    if (q->demandLength && received.method == "POST" && !received.hasHeader("Content-Length"))
        respond(reply, 411, errorJson(u"Length required"_s), "application/json");
    else if (!method.isEmpty() && received.method != method)
        respond(reply, 405, errorJson(u"Method not allowed"_s), "application/json",
                "Allow: " + method.toByteArray() + "\r\n");
    else
        handler(reply, received);
    // Emitted even when the answer is still to come, as with a held poll or a delayed answer.
    emit q->requestReceived(received);
}

// Writes one complete answer, or nothing if the request was answered before, its client has gone
// or the sandbox is stopped. Callers with a late answer rely on this and need not check first.
void ZudeSandbox::Private::respond(const Reply& reply, int status, const QByteArray& body,
                                   const QByteArray& contentType, const QByteArray& extraHeaders) {
    if (stopped || !reply->open())
        return;
    reply->answered = true;
    QHttpServerResponder& responder = reply->responder;
    responder.writeStatusLine(statusCode(status));
    // Sent for an empty body too: on a connection that stays open, the length tells the client
    // where the answer ends.
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    if (!body.isEmpty() && !contentType.isEmpty())
        responder.writeHeader("Content-Type", contentType);
    responder.writeHeader("Cache-Control", "no-store");
    writeHeaderLines(responder, extraHeaders);
    if (!q->setCookie.isEmpty())
        responder.writeHeader("Set-Cookie", q->setCookie);
    responder.writeHeader("Connection", reply->closeAfterAnswer ? "close" : "keep-alive");
    responder.writeBody(body);
    // Qt HttpServer 6.4 keeps every connection open; one asked to close is closed here.
    if (reply->closeAfterAnswer)
        reply->socket->disconnectFromHost();
}

void ZudeSandbox::Private::respondJson(const Reply& reply, int status, const QJsonObject& object) {
    respond(reply, status, compactJson(object), "application/json");
}

void ZudeSandbox::Private::respondAnswer(const Reply& reply, const SandboxAnswer& answer) {
    // Captures the answer by value, since the scripted original may be changed or dequeued before
    // the delay is over.
    const auto answerNow = [this, answer](const Reply& reply) {
        if (answer.dripEveryMs > 0)
            drip(reply, answer);
        else
            respond(reply, answer.status, answer.body, answer.contentType, answer.headers);
    };
    if (answer.delayMs <= 0) {
        answerNow(reply);
        return;
    }
    // The captured reply keeps the Exchange alive while it waits. Whether the client is still
    // there is checked when the delay ends, in respond or drip.
    QTimer::singleShot(answer.delayMs, q, [answerNow, reply] { answerNow(reply); });
}

// The headers announce 1 GiB; the body then comes a byte at a time through the kept responder,
// until the client goes.
void ZudeSandbox::Private::drip(const Reply& reply, const SandboxAnswer& answer) {
    if (stopped || !reply->open())
        return;
    reply->answered = true;
    QHttpServerResponder& responder = reply->responder;
    responder.writeStatusLine(statusCode(answer.status));
    responder.writeHeader("Content-Type", answer.contentType);
    // This is 1024 * 1024 * 1024. At one byte per tick the length is never reached in practice, so
    // the client sees a transfer that goes on without finishing.
    responder.writeHeader("Content-Length", "1073741824");
    writeHeaderLines(responder, answer.headers);
    responder.writeHeader("Connection", "close");
    responder.writeBody(answer.body);
    auto* timer = new QTimer(reply->socket); // goes with the connection
    // The lambda holds the reply, so the responder lives as long as the timer. The Exchange only
    // watches the socket, so this makes no ownership cycle.
    QObject::connect(timer, &QTimer::timeout, timer,
                     [reply] { reply->responder.writeBody(" ", 1); });
    timer->start(answer.dripEveryMs);
}

// Three cases by contentLength: unset or matching gives an ordinary answer, another value is
// announced as it is, and a negative one leaves the header out. With a 10-byte body and 20
// announced, the client gets 10 bytes and then the end of the connection.
void ZudeSandbox::Private::respondDownload(const Reply& reply, const SandboxDownload& download) {
    if (!download.contentLength || *download.contentLength == download.body.size()) {
        respond(reply, download.status, download.body, "application/octet-stream");
        return;
    }
    // A length that does not match, or none: the body ends when the connection closes.
    if (stopped || !reply->open())
        return;
    reply->answered = true;
    QHttpServerResponder& responder = reply->responder;
    responder.writeStatusLine(statusCode(download.status));
    if (*download.contentLength >= 0)
        responder.writeHeader("Content-Length", QByteArray::number(*download.contentLength));
    responder.writeHeader("Content-Type", "application/octet-stream");
    responder.writeHeader("Connection", "close");
    responder.writeBody(download.body);
    // Closes after the pending data has been written, so the whole body still goes out.
    reply->socket->disconnectFromHost();
}

// --- the service ---------------------------------------------------------------------------------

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

// The pointer leads into the list, so it must not be kept across an append to signIns.
ZudeSandbox::Private::DeviceSignIn* ZudeSandbox::Private::findSignIn(const QString& deviceCode) {
    for (auto& signIn : signIns) {
        if (signIn.shown.deviceCode == deviceCode)
            return &signIn;
    }
    return nullptr;
}

void ZudeSandbox::Private::handleInit(const Reply& reply, const SandboxRequest& request) {
    if (q->setupCodeOverride) {
        respondAnswer(reply, *q->setupCodeOverride);
        return;
    }
    const qsizetype question = request.target.indexOf('?');
    const QUrlQuery query(
        QString::fromUtf8(question < 0 ? QByteArray() : request.target.mid(question + 1)));
    // Fully decoded, so that "code=A%2BB" matches a setup code added as "A+B".
    const QString code = query.queryItemValue(u"code"_s, QUrl::FullyDecoded);
    for (const auto& [known, grant] : std::as_const(setupCodes)) {
        if (known == code) {
            // The link becomes valid now, even if setupCodeDelayMs holds the answer back. The code
            // is not used up and can be redeemed again.
            grantLink(grant, u"setup code "_s + code);
            respondAnswer(reply, {200, compactJson(grant.toJson()), q->setupCodeDelayMs});
            return;
        }
    }
    respondAnswer(reply, q->setupCodeRefusal);
}

void ZudeSandbox::Private::handleDeviceStart(const Reply& reply) {
    if (q->deviceStartAnswer) {
        // A scripted sign-in can still be approved, refused or expired by its deviceCode.
        const QJsonObject scripted = QJsonDocument::fromJson(q->deviceStartAnswer->body).object();
        // Integer division takes any status from 200 to 299. Without a string deviceCode there is
        // nothing a poll could refer to, so no sign-in is recorded.
        if (q->deviceStartAnswer->status / 100 == 2 && scripted.value(u"deviceCode"_s).isString())
            signIns << DeviceSignIn{{scripted.value(u"deviceCode"_s).toString(),
                                     scripted.value(u"userCode"_s).toString()}};
        respondAnswer(reply, *q->deviceStartAnswer);
        return;
    }
    DeviceSignIn signIn;
    signIn.shown.deviceCode = randomHex(16);
    signIn.shown.userCode = q->deviceUserCode;
    QJsonObject answer{
        {u"deviceCode"_s, signIn.shown.deviceCode},
        {u"userCode"_s, signIn.shown.userCode},
        {u"verificationUrlComplete"_s, q->url() + u"/device?code="_s + signIn.shown.deviceCode},
    };
    // Undefined leaves the field out; any other value, null included, is sent exactly as scripted.
    if (!q->deviceIntervalMs.isUndefined())
        answer.insert(u"intervalMs"_s, q->deviceIntervalMs);
    if (!q->deviceExpiresAt.isUndefined()) {
        answer.insert(u"expiresAt"_s, q->deviceExpiresAt);
    } else {
        // The deadline is kept in milliseconds for the poll to compare, and the same moment goes
        // to the client as text. In the scripted branch it stays 0 and the clock never ends the
        // sign-in.
        signIn.expiresAtMs = QDateTime::currentMSecsSinceEpoch() + q->deviceLifetimeMs;
        answer.insert(u"expiresAt"_s, isoMoment(signIn.expiresAtMs));
    }
    signIns << signIn;
    respondJson(reply, 200, answer);
}

// Scripted answers are used up first, one per poll, and leave the sign-in untouched; after that
// the state decides.
void ZudeSandbox::Private::handleDevicePoll(const Reply& reply, const SandboxRequest& request) {
    if (!q->devicePollAnswers.isEmpty()) {
        respondAnswer(reply, q->devicePollAnswers.dequeue());
        return;
    }
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    DeviceSignIn* signIn = findSignIn(body.value(u"deviceCode"_s).toString());
    if (!signIn) {
        respondJson(reply, 404, {{u"error"_s, u"Unknown sign-in"_s}});
        return;
    }
    SandboxSignInState& state = signIn->shown.state;
    // No timer watches the deadline: a pending sign-in turns Expired when a poll arrives at or
    // after it. One already approved or refused keeps its state.
    if (state == SandboxSignInState::Pending && signIn->expiresAtMs > 0 &&
        QDateTime::currentMSecsSinceEpoch() >= signIn->expiresAtMs)
        state = SandboxSignInState::Expired;

    switch (state) {
    case SandboxSignInState::Pending:
        respondJson(reply, 200, {{u"status"_s, u"pending"_s}});
        break;
    case SandboxSignInState::Approved: {
        QJsonObject answer = signIn->grant.toJson();
        answer.insert(u"status"_s, u"approved"_s);
        respondJson(reply, 200, answer);
        break;
    }
    case SandboxSignInState::Refused:
        // A refusal is a complete scripted answer, so it can carry its own status, headers and
        // delay.
        respondAnswer(reply, signIn->refusal);
        break;
    case SandboxSignInState::Expired:
        respondJson(reply, 200, {{u"status"_s, u"expired"_s}});
        break;
    }
}

void ZudeSandbox::Private::handleHeartbeat(const Reply& reply, const SandboxRequest& request) {
    if (!q->heartbeatAnswers.isEmpty()) {
        respondAnswer(reply, q->heartbeatAnswers.dequeue());
        return;
    }
    const auto credentials = credentialsOf(request);
    int status = 200;
    // A scripted status wins over the link check, so a valid link can be made to fail and an
    // unknown one to succeed.
    if (q->heartbeatStatus)
        status = *q->heartbeatStatus;
    else if (!credentials || !isValidLink(credentials->first, credentials->second))
        status = 403;
    if (credentials) {
        for (auto& link : links) {
            // Revoked links are updated as well, so a test can see that a heartbeat arrived and
            // was answered with 403. A queued scripted answer returns above and records nothing.
            if (link.serverId == credentials->first && link.linkToken == credentials->second) {
                link.lastHeartbeatMs = QDateTime::currentMSecsSinceEpoch();
                link.lastHeartbeatStatus = status;
            }
        }
    }
    respond(reply, status, status / 100 == 2 ? "{}" : QByteArray(), "application/json");
}

// Refuses an unknown link, hands over waiting commands at once, or else holds the poll until a
// command is queued, the link is revoked, the time is up or the client goes.
void ZudeSandbox::Private::handleCommands(const Reply& reply, const SandboxRequest& request) {
    if (!q->commandAnswers.isEmpty()) {
        respondAnswer(reply, q->commandAnswers.dequeue());
        return;
    }
    const auto credentials = credentialsOf(request);
    if (!credentials || !isValidLink(credentials->first, credentials->second)) {
        respond(reply, 403, {}, {});
        return;
    }
    if (!queuedCommands.isEmpty()) {
        // The exchange empties the queue while building the batch, so the next poll does not get
        // the same commands again.
        respond(reply, 200, commandBatch(std::exchange(queuedCommands, {})), "application/json");
        return;
    }
    auto* timer = new QTimer(q);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, q,
                     [this, timer] { answerHeldPoll(timer, 200, commandBatch({})); });
    // A client that gives up on its poll ends the hold.
    QObject::connect(reply->socket.data(), &QAbstractSocket::disconnected, timer,
                     [this, timer] { answerHeldPoll(timer, 0, {}); });
    // A hold of 0 or less still goes through the event loop, so the entry below is in the list
    // before the timeout looks for it.
    timer->start(std::max(0, q->commandHoldMs));
    heldPolls << HeldPoll{reply, timer, credentials->first, credentials->second};
}

// Answers the held poll that this timer holds and forgets it.
void ZudeSandbox::Private::answerHeldPoll(QTimer* timer, int status, const QByteArray& body) {
    for (qsizetype i = 0; i < heldPolls.size(); ++i) {
        if (heldPolls[i].timer != timer)
            continue;
        // Taken out of the list before answering; the local copy keeps the Exchange alive until
        // the answer is written.
        const Reply reply = heldPolls.takeAt(i).reply;
        timer->stop();
        timer->deleteLater(); // its timeout may be what runs this
        // Status 0 marks a client that has gone: the entry is dropped and nothing is written.
        if (status != 0)
            respond(reply, status, body, "application/json");
        return;
    }
}

// The first held poll that is still connected gets everything queued.
void ZudeSandbox::Private::flushCommands() {
    while (!queuedCommands.isEmpty() && !heldPolls.isEmpty()) {
        HeldPoll poll = heldPolls.takeFirst();
        // Deleted directly, since this runs from the flush scheduled by queueCommand and not from
        // the poll's own timer.
        delete poll.timer;
        // Checked before respond because building the batch empties the queue: for a closed
        // connection the answer would be dropped and the commands lost. This way they stay for the
        // next poll.
        if (poll.reply->open())
            respond(poll.reply, 200, commandBatch(std::exchange(queuedCommands, {})),
                    "application/json");
    }
}

// The override is used before the link check, so it also answers requests with unknown
// credentials.
void ZudeSandbox::Private::handleRelaySource(const Reply& reply, const SandboxRequest& request) {
    if (q->relayOverride) {
        respondAnswer(reply, *q->relayOverride);
        return;
    }
    const auto credentials = credentialsOf(request);
    if (!credentials || !isValidLink(credentials->first, credentials->second)) {
        respond(reply, 403, {}, {});
        return;
    }
    respondJson(reply, 200, q->relayAnswer);
}
