#include "net/web_socket_transport.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they build on.
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

// WebSocketTransport on Windows: WinHTTP's WebSocket client, TLS from Schannel and the system's
// certificate stores.
//
// WinHTTP runs in its asynchronous mode, each connection driven by a thread of its own: every
// WinHTTP call of a connection is made there, WinHTTP's callbacks (on its own threads, or within
// the call on the worker) only queue what happened for that thread, and the transport's thread
// gets nothing but queued reports. The asynchronous mode is what lets a connection end at any
// moment: closing a handle cancels the receive pending on it, which a blocking receive does not
// do everywhere (under Wine it waits for the peer).

namespace {

class WinHttpWebSocketTransport;

// What the worker tells the transport's thread.
struct Report {
    enum class Kind { Opened, Text, Binary, TooBig, PeerClosed, Failed };
    Kind kind;
    QString text; // the chosen subprotocol, a text message, the peer's close reason or an error
    QByteArray data;
    int code = 0;
};

// What the worker thread handles, in order: the transport's requests and WinHTTP's completions.
struct Event {
    enum class Kind {
        Send,
        Close,
        Abort,
        RequestSent,
        HeadersAvailable,
        Received,
        Sent,
        ShutDown,
        Failed
    };
    Kind kind;
    HINTERNET handle = nullptr;
    DWORD bytes = 0;
    WINHTTP_WEB_SOCKET_BUFFER_TYPE type = WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE;
    DWORD error = 0;
    QByteArray data; // a message to send, or the close reason in UTF-8
    bool text = false;
    USHORT code = 0;
};

// Close codes an endpoint may put in a close frame (RFC 6455, 7.4); the others only report.
bool isSendableCloseCode(int code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1011) ||
           (code >= 3000 && code <= 4999);
}

// A close reason fits a control frame: at most 123 bytes of UTF-8, cut between characters.
QByteArray closeReasonBytes(const QString& reason) {
    QByteArray bytes = reason.toUtf8();
    if (bytes.size() <= WINHTTP_WEB_SOCKET_MAX_CLOSE_REASON_LENGTH)
        return bytes;
    qsizetype end = WINHTTP_WEB_SOCKET_MAX_CLOSE_REASON_LENGTH;
    while (end > 0 && (uchar(bytes[end]) & 0xC0) == 0x80)
        --end;
    return bytes.left(end);
}

// Wine has no message texts for WinHTTP's errors: the common ones are named here.
const wchar_t* knownErrorText(DWORD error) {
    switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
        return L"timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return L"host name not found";
    case ERROR_WINHTTP_CANNOT_CONNECT:
        return L"cannot connect";
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case WSAECONNRESET:
        return L"connection reset";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        return L"invalid response from the server, or the connection ended without a close frame";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        return L"TLS failed (certificate or secure channel)";
    case ERROR_WINHTTP_OPERATION_CANCELLED:
        return L"cancelled";
    default:
        return nullptr;
    }
}

QString errorText(DWORD error) {
    HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
    DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
    if (winhttp && error >= WINHTTP_ERROR_BASE && error <= WINHTTP_ERROR_BASE + 999)
        flags |= FORMAT_MESSAGE_FROM_HMODULE;
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(flags, winhttp, error, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    QString text = length ? QString::fromWCharArray(buffer, int(length)).trimmed() : QString();
    LocalFree(buffer);
    if (text.endsWith(u'.'))
        text.chop(1);
    if (text.isEmpty())
        if (const wchar_t* known = knownErrorText(error))
            text = QString::fromWCharArray(known);
    return text.isEmpty() ? QStringLiteral("error %1").arg(error)
                          : QStringLiteral("%1 (error %2)").arg(text).arg(error);
}

bool isLoopback(const QString& host) {
    return host.compare(u"localhost", Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

// --- The server's certificate, when the connection trusts authorities of its own -------------

// Whether a DNS name of a certificate (possibly "*.example.com") names the host.
bool dnsNameMatches(QString pattern, const QString& host) {
    pattern = pattern.toLower();
    if (pattern.endsWith(u'.'))
        pattern.chop(1);
    if (!pattern.startsWith(u"*."))
        return pattern == host;
    // A wildcard stands for exactly one whole label, and never for the last two.
    const qsizetype dot = host.indexOf(u'.');
    return dot > 0 && pattern.count(u'.') >= 2 && host.mid(dot) == pattern.mid(1);
}

bool certificateNamesHost(PCCERT_CONTEXT certificate, const QString& hostName) {
    QString host = hostName.toLower();
    if (host.endsWith(u'.'))
        host.chop(1);
    const QHostAddress address(host);
    QByteArray addressBytes;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 ip = address.toIPv4Address();
        const char bytes[] = {char(ip >> 24), char(ip >> 16), char(ip >> 8), char(ip)};
        addressBytes = QByteArray(bytes, sizeof bytes);
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR ip = address.toIPv6Address();
        addressBytes = QByteArray(reinterpret_cast<const char*>(ip.c), 16);
    }

    bool anyDnsName = false;
    bool matched = false;
    const CERT_INFO* info = certificate->pCertInfo;
    if (const CERT_EXTENSION* extension =
            CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension)) {
        CERT_ALT_NAME_INFO* names = nullptr;
        DWORD size = 0;
        if (CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                                extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names,
                                &size)) {
            for (DWORD i = 0; i < names->cAltEntry && !matched; ++i) {
                const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
                if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME) {
                    anyDnsName = true;
                    matched = addressBytes.isEmpty() &&
                              dnsNameMatches(QString::fromWCharArray(entry.pwszDNSName), host);
                } else if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS) {
                    matched = !addressBytes.isEmpty() &&
                              QByteArray(reinterpret_cast<const char*>(entry.IPAddress.pbData),
                                         qsizetype(entry.IPAddress.cbData)) == addressBytes;
                }
            }
            LocalFree(names);
        }
    }
    // The subject's common name counts only for a certificate that has no DNS names.
    if (!matched && !anyDnsName && addressBytes.isEmpty()) {
        wchar_t name[256] = {};
        if (CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0,
                               const_cast<char*>(szOID_COMMON_NAME), name, 256) > 1)
            matched = dnsNameMatches(QString::fromWCharArray(name), host);
    }
    return matched;
}

// The SSL policy over a built chain; `ignored` are SECURITY_FLAG_IGNORE_* checks left out.
bool passesSslPolicy(PCCERT_CHAIN_CONTEXT chain, DWORD ignored) {
    HTTPSPolicyCallbackData ssl = {};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = ignored;
    CERT_CHAIN_POLICY_PARA policy = {};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status = {};
    status.cbSize = sizeof status;
    return CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) &&
           status.dwError == 0;
}

// With authorities of its own, a connection lets Schannel accept an unknown root and a name it
// does not match (Schannel under Wine matches no IP address) and checks the certificate here
// instead: it must name the host, and its chain must either be one the system trusts or end at one
// of the given authorities with nothing else wrong (dates, signatures, usage). Returns what is
// wrong, or nothing. The chain is built with the default engine and the authorities as an extra
// store: an engine with an exclusive root would be simpler, but Wine 8 refuses to create one.
QString serverCertificateProblem(HINTERNET request, const QString& host,
                                 const std::vector<QByteArray>& authorities) {
    PCCERT_CONTEXT certificate = nullptr;
    DWORD size = sizeof certificate;
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size) ||
        !certificate)
        return QStringLiteral("the server sent no certificate (%1)").arg(errorText(GetLastError()));

    QString problem;
    HCERTSTORE given = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    HCERTSTORE extra = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    if (!given || !extra) {
        problem = QStringLiteral("no certificate store (%1)").arg(errorText(GetLastError()));
    } else {
        for (const QByteArray& der : authorities)
            CertAddEncodedCertificateToStore(given, X509_ASN_ENCODING,
                                             reinterpret_cast<const BYTE*>(der.constData()),
                                             DWORD(der.size()), CERT_STORE_ADD_ALWAYS, nullptr);
        CertAddStoreToCollection(extra, given, 0, 0);
        if (certificate->hCertStore) // the intermediates the server sent
            CertAddStoreToCollection(extra, certificate->hCertStore, 0, 0);

        LPSTR serverAuth = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
        CERT_CHAIN_PARA parameters = {};
        parameters.cbSize = sizeof parameters;
        parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
        parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
        parameters.RequestedUsage.Usage.rgpszUsageIdentifier = &serverAuth;
        if (!CertGetCertificateChain(nullptr, certificate, nullptr, extra, &parameters, 0, nullptr,
                                     &chain))
            problem =
                QStringLiteral("its chain could not be built (%1)").arg(errorText(GetLastError()));
    }

    if (problem.isEmpty() && !certificateNamesHost(certificate, host))
        problem = QStringLiteral("it is not for %1").arg(host);
    // Trusted by the system: a whole chain without fault (Wine's SSL policy passes a partial one).
    const bool systemTrusted = problem.isEmpty() &&
                               chain->TrustStatus.dwErrorStatus == CERT_TRUST_NO_ERROR &&
                               passesSslPolicy(chain, SECURITY_FLAG_IGNORE_CERT_CN_INVALID);
    if (problem.isEmpty() && !systemTrusted) {
        const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
        const CERT_CONTEXT* root = simple->rgpElement[simple->cElement - 1]->pCertContext;
        const QByteArray rootDer(reinterpret_cast<const char*>(root->pbCertEncoded),
                                 qsizetype(root->cbCertEncoded));
        const bool endsAtGiven =
            chain->cChain == 1 &&
            std::find(authorities.begin(), authorities.end(), rootDer) != authorities.end();
        const DWORD otherErrors = chain->TrustStatus.dwErrorStatus & ~CERT_TRUST_IS_UNTRUSTED_ROOT;
        if (!endsAtGiven)
            problem = QStringLiteral("it does not chain to a trusted authority");
        else if (otherErrors != 0 ||
                 !passesSslPolicy(chain, SECURITY_FLAG_IGNORE_UNKNOWN_CA |
                                             SECURITY_FLAG_IGNORE_CERT_CN_INVALID))
            problem = QStringLiteral("its chain is not valid (status 0x%1)")
                          .arg(chain->TrustStatus.dwErrorStatus, 0, 16);
    }

    if (chain)
        CertFreeCertificateChain(chain);
    if (extra)
        CertCloseStore(extra, 0);
    if (given)
        CertCloseStore(given, 0);
    CertFreeCertificateContext(certificate);
    return problem.isEmpty()
               ? problem
               : QStringLiteral("The server's certificate is refused: %1").arg(problem);
}

// --- One connection, driven by its worker thread --------------------------------------------

class Connection : public std::enable_shared_from_this<Connection> {
public:
    struct Setup {
        QString url; // for messages
        QString host;
        INTERNET_PORT port = 0;
        std::wstring target; // path and query
        bool secure = false;
        QStringList protocols;
        qint64 maxMessageSize = 0;
        DWORD limitMs = 0;
        std::vector<QByteArray> authorities; // DER
    };

    Connection(Setup setup, WinHttpWebSocketTransport* owner)
        : m_setup(std::move(setup)), m_owner(owner), m_buffer(64 * 1024) {}

    // The worker thread keeps the connection alive while it runs; WinHTTP's callbacks need it
    // until the handles they carry it on are closed (see adopt()).
    static void start(const std::shared_ptr<Connection>& connection) {
        try {
            std::thread([connection] { connection->run(); }).detach();
        } catch (const std::system_error& error) {
            connection->report(
                {Report::Kind::Failed,
                 QStringLiteral("No thread for the connection to %1: %2")
                     .arg(connection->m_setup.url, QString::fromLocal8Bit(error.what()))});
        }
    }

    void send(QByteArray message, bool text) {
        Event event{Event::Kind::Send};
        event.data = std::move(message);
        event.text = text;
        post(std::move(event));
    }

    void close(USHORT code, QByteArray reason) {
        Event event{Event::Kind::Close};
        event.code = code;
        event.data = std::move(reason);
        post(std::move(event));
    }

    void abort() {
        m_abortRequested = true;
        post(Event{Event::Kind::Abort});
    }

    // Nothing reaches the transport after this.
    void detachOwner() {
        std::lock_guard lock(m_ownerMutex);
        m_owner = nullptr;
    }

private:
    enum class Phase { Connecting, Open, Done };

    void report(Report report);

    void post(Event event) {
        {
            std::lock_guard lock(m_queueMutex);
            m_queue.push_back(std::move(event));
        }
        m_queueChanged.notify_one();
    }

    Event take() {
        std::unique_lock lock(m_queueMutex);
        m_queueChanged.wait(lock, [this] { return !m_queue.empty(); });
        Event event = std::move(m_queue.front());
        m_queue.pop_front();
        return event;
    }

    void run() {
        if (!m_abortRequested)
            begin();
        else
            m_phase = Phase::Done;
        while (m_phase != Phase::Done)
            handle(take());
    }

    // --- WinHTTP's callbacks, on any thread

    static void CALLBACK callback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                                  DWORD) {
        if (context)
            reinterpret_cast<Connection*>(context)->notify(handle, status, info);
    }

    void notify(HINTERNET handle, DWORD status, LPVOID info) {
        Event event{Event::Kind::Failed, handle};
        switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
            event.kind = Event::Kind::RequestSent;
            break;
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            event.kind = Event::Kind::HeadersAvailable;
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE: {
            const auto* read = static_cast<const WINHTTP_WEB_SOCKET_STATUS*>(info);
            event.kind = Event::Kind::Received;
            event.bytes = read->dwBytesTransferred;
            event.type = read->eBufferType;
            break;
        }
        case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
            event.kind = Event::Kind::Sent;
            break;
        case WINHTTP_CALLBACK_STATUS_SHUTDOWN_COMPLETE:
            event.kind = Event::Kind::ShutDown;
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            // On a WebSocket handle a WINHTTP_WEB_SOCKET_ASYNC_RESULT, which begins alike.
            event.error = static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError;
            break;
        case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
            m_secureFailure |= *static_cast<const DWORD*>(info);
            return;
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            released(handle); // may end the connection's life: nothing after it
            return;
        default:
            return;
        }
        post(std::move(event));
    }

    // The connection stays alive while a handle that carries it as context is open: WinHTTP
    // calls back with it until the handle's HANDLE_CLOSING.
    void adopt(HINTERNET handle) {
        std::lock_guard lock(m_handleMutex);
        m_adopted.push_back(handle);
        m_keepAlive = shared_from_this();
    }

    void released(HINTERNET handle) {
        std::shared_ptr<Connection> last;
        std::lock_guard lock(m_handleMutex);
        m_adopted.erase(std::remove(m_adopted.begin(), m_adopted.end(), handle), m_adopted.end());
        if (m_adopted.empty())
            last = std::move(m_keepAlive); // released after the lock
    }

    DWORD_PTR context() { return reinterpret_cast<DWORD_PTR>(this); }

    // --- The worker thread

    void begin() {
        const bool loopback = isLoopback(m_setup.host);
        m_session = WinHttpOpen(L"OndrakeZude",
                                loopback ? WINHTTP_ACCESS_TYPE_NO_PROXY
                                         : WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        if (!m_session && !loopback) // before Windows 8.1
            m_session =
                WinHttpOpen(L"OndrakeZude", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        if (!m_session)
            return failCall("WinHttpOpen");
        if (WinHttpSetStatusCallback(m_session, &Connection::callback,
                                     WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS,
                                     0) == WINHTTP_INVALID_STATUS_CALLBACK)
            return failCall("WinHttpSetStatusCallback");
        // The limit bounds each step too, so that a step WinHTTP cannot cancel (a response
        // awaited under Wine) ends by itself soon after the transport gave up.
        const int limit = int(m_setup.limitMs);
        WinHttpSetTimeouts(m_session, limit, limit, limit, limit);

        const std::wstring host = m_setup.host.toStdWString();
        m_connect = WinHttpConnect(m_session, host.c_str(), m_setup.port, 0);
        if (!m_connect)
            return failCall("WinHttpConnect");
        m_request = WinHttpOpenRequest(m_connect, L"GET", m_setup.target.c_str(), nullptr,
                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       m_setup.secure ? WINHTTP_FLAG_SECURE : 0);
        if (!m_request)
            return failCall("WinHttpOpenRequest");
        DWORD_PTR value = context();
        if (!WinHttpSetOption(m_request, WINHTTP_OPTION_CONTEXT_VALUE, &value, sizeof value))
            return failCall("WinHttpSetOption(CONTEXT_VALUE)");
        adopt(m_request);

        DWORD responseLimit = m_setup.limitMs;
        WinHttpSetOption(m_request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseLimit,
                         sizeof responseLimit);
        if (!WinHttpSetOption(m_request, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0))
            return failCall("WinHttpSetOption(UPGRADE_TO_WEB_SOCKET)");
        if (m_setup.secure && !m_setup.authorities.empty()) {
            DWORD relaxed = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
            if (!WinHttpSetOption(m_request, WINHTTP_OPTION_SECURITY_FLAGS, &relaxed,
                                  sizeof relaxed))
                return failCall("WinHttpSetOption(SECURITY_FLAGS)");
        }
        if (!m_setup.protocols.isEmpty()) {
            const std::wstring header = QStringLiteral("Sec-WebSocket-Protocol: %1")
                                            .arg(m_setup.protocols.join(QStringLiteral(", ")))
                                            .toStdWString();
            if (!WinHttpAddRequestHeaders(m_request, header.c_str(), DWORD(header.size()),
                                          WINHTTP_ADDREQ_FLAG_ADD))
                return failCall("WinHttpAddRequestHeaders");
        }
        if (!WinHttpSendRequest(m_request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                WINHTTP_NO_REQUEST_DATA, 0, 0, context()))
            return failCall("WinHttpSendRequest");
    }

    void handle(const Event& event) {
        switch (event.kind) {
        case Event::Kind::Abort:
            return end();
        case Event::Kind::Send:
        case Event::Kind::Close:
            return queue(event);
        case Event::Kind::RequestSent:
            if (event.handle == m_request)
                requestSent();
            return;
        case Event::Kind::HeadersAvailable:
            if (event.handle == m_request)
                upgrade();
            return;
        case Event::Kind::Received:
            if (event.handle == m_socket)
                received(event.bytes, event.type);
            return;
        case Event::Kind::Sent:
        case Event::Kind::ShutDown:
            if (event.handle == m_socket)
                sent(event.kind == Event::Kind::ShutDown);
            return;
        case Event::Kind::Failed:
            if (event.handle == m_request || event.handle == m_socket)
                failed(event.error);
            return;
        }
    }

    // The request is out, and over TLS the server's certificate known: with authorities of its
    // own the connection checks it before reading the answer. The upgrade request it has sent
    // carries nothing secret; what the program says starts after the upgrade.
    void requestSent() {
        if (m_setup.secure && !m_setup.authorities.empty()) {
            const QString problem =
                serverCertificateProblem(m_request, m_setup.host, m_setup.authorities);
            if (!problem.isEmpty())
                return fail(QStringLiteral("%1 (%2)").arg(problem, m_setup.url));
        }
        if (!WinHttpReceiveResponse(m_request, nullptr))
            failCall("WinHttpReceiveResponse");
    }

    QString responseHeader(const wchar_t* name) {
        DWORD size = 0;
        WinHttpQueryHeaders(m_request, WINHTTP_QUERY_CUSTOM, name, WINHTTP_NO_OUTPUT_BUFFER, &size,
                            WINHTTP_NO_HEADER_INDEX);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
            return {};
        std::vector<wchar_t> value(size / sizeof(wchar_t) + 1);
        if (!WinHttpQueryHeaders(m_request, WINHTTP_QUERY_CUSTOM, name, value.data(), &size,
                                 WINHTTP_NO_HEADER_INDEX))
            return {};
        return QString::fromWCharArray(value.data(), int(size / sizeof(wchar_t))).trimmed();
    }

    void upgrade() {
        DWORD status = 0;
        DWORD size = sizeof status;
        if (!WinHttpQueryHeaders(m_request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                                 WINHTTP_NO_HEADER_INDEX))
            return failCall("WinHttpQueryHeaders");
        if (status != HTTP_STATUS_SWITCH_PROTOCOLS)
            return fail(QStringLiteral("%1 answered HTTP %2 instead of accepting a WebSocket")
                            .arg(m_setup.url)
                            .arg(status));
        const QString protocol = responseHeader(L"Sec-WebSocket-Protocol");
        if (!protocol.isEmpty() && !m_setup.protocols.contains(protocol))
            return fail(QStringLiteral("%1 chose the subprotocol %2, which was not offered")
                            .arg(m_setup.url, protocol));

        // The limit ends with the upgrade: an open connection waits for its peer as long as it
        // lasts (0: no limit).
        WinHttpSetTimeouts(m_request, 0, 0, 0, 0);
        m_socket = WinHttpWebSocketCompleteUpgrade(m_request, context());
        if (!m_socket)
            return failCall("WinHttpWebSocketCompleteUpgrade");
        adopt(m_socket);
        WinHttpCloseHandle(m_request);
        m_request = nullptr;

        m_phase = Phase::Open;
        report({Report::Kind::Opened, protocol});
        receive();
        pump();
    }

    void receive() {
        const DWORD error = WinHttpWebSocketReceive(m_socket, m_buffer.data(),
                                                    DWORD(m_buffer.size()), &m_read, &m_readType);
        if (error != NO_ERROR && error != ERROR_IO_PENDING)
            failed(error);
    }

    void received(DWORD bytes, WINHTTP_WEB_SOCKET_BUFFER_TYPE type) {
        if (type == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE)
            return closeReceived();
        if (!m_tooBig && m_message.size() + qint64(bytes) > m_setup.maxMessageSize) {
            // Refused whole; what else comes before the peer's close is dropped too.
            m_tooBig = true;
            m_message = QByteArray();
            report(
                {Report::Kind::TooBig, QStringLiteral("A message from %1 was larger than %2 bytes")
                                           .arg(m_setup.url)
                                           .arg(m_setup.maxMessageSize)});
            queueClose(WINHTTP_WEB_SOCKET_MESSAGE_TOO_BIG_CLOSE_STATUS, {});
        }
        if (!m_tooBig) {
            m_message.append(m_buffer.data(), qsizetype(bytes));
            if (type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE)
                report({Report::Kind::Text, QString::fromUtf8(m_message)});
            else if (type == WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE)
                report({Report::Kind::Binary, {}, m_message});
            if (type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE ||
                type == WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE)
                m_message = QByteArray();
        }
        receive();
    }

    void closeReceived() {
        m_closeReceived = true;
        USHORT code = 0;
        char reason[WINHTTP_WEB_SOCKET_MAX_CLOSE_REASON_LENGTH] = {};
        DWORD length = 0;
        // Wine 8 calls back before it has stored the peer's close status (code 0 meanwhile, which
        // is also what it gives for a close frame without one): give it a moment.
        for (int tries = 0; tries < 20; ++tries) {
            if (WinHttpWebSocketQueryCloseStatus(m_socket, &code, reason, sizeof reason, &length) !=
                NO_ERROR) {
                code = 0;
                length = 0;
            }
            if (code != 0)
                break;
            Sleep(5);
        }
        // No code at all reads as a normal close, as Qt's own WebSocket client reports it.
        const bool noCode = code == 0 || code == WINHTTP_WEB_SOCKET_EMPTY_CLOSE_STATUS;
        m_peerClose = {noCode ? 1000 : int(code), QString::fromUtf8(reason, qsizetype(length))};
        // The answer echoes the peer's code when it may be sent.
        queueClose(isSendableCloseCode(code) ? code : USHORT(1000), {});
        if (m_closeSent)
            closedByPeer();
    }

    void queue(const Event& request) {
        if (m_phase == Phase::Done)
            return;
        if (request.kind == Event::Kind::Close)
            return queueClose(request.code, request.data);
        if (!m_closeQueued)
            m_outgoing.push_back(request);
        pump();
    }

    void queueClose(USHORT code, const QByteArray& reason) {
        if (m_closeQueued)
            return;
        m_closeQueued = true;
        Event close{Event::Kind::Close};
        close.code = isSendableCloseCode(code) ? code : USHORT(1000);
        close.data = reason;
        m_outgoing.push_back(std::move(close));
        pump();
    }

    // One send at a time, the close frame last.
    void pump() {
        if (m_phase != Phase::Open || m_sending || m_outgoing.empty())
            return;
        Event next = std::move(m_outgoing.front());
        m_outgoing.pop_front();
        m_inFlight = std::move(next.data);
        DWORD error;
        if (next.kind == Event::Kind::Close) {
            error = WinHttpWebSocketShutdown(m_socket, next.code,
                                             m_inFlight.isEmpty() ? nullptr : m_inFlight.data(),
                                             DWORD(m_inFlight.size()));
        } else {
            if (m_closeReceived)
                return pump(); // the peer is gone: only the close frame is still said
            if (m_inFlight.size() > qsizetype(MAXDWORD))
                return fail(
                    QStringLiteral("A message to %1 was too large to send").arg(m_setup.url));
            error = WinHttpWebSocketSend(m_socket,
                                         next.text ? WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE
                                                   : WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE,
                                         m_inFlight.data(), DWORD(m_inFlight.size()));
        }
        if (error != NO_ERROR && error != ERROR_IO_PENDING)
            return failed(error);
        // A send completes with WRITE_COMPLETE, queued behind this. A close frame is out when
        // WinHttpWebSocketShutdown says NO_ERROR rather than ERROR_IO_PENDING; SHUTDOWN_COMPLETE
        // may still follow.
        m_sending = true;
        if (next.kind == Event::Kind::Close && error == NO_ERROR)
            m_closeSent = true;
    }

    void sent(bool closeFrame) {
        if (!m_sending)
            return;
        m_sending = false;
        m_inFlight = QByteArray();
        if (closeFrame) {
            m_closeSent = true;
            if (m_closeReceived)
                return closedByPeer();
        }
        pump();
    }

    void failed(DWORD error) {
        if (m_phase == Phase::Done)
            return;
        if (m_closeReceived) // the peer said goodbye before its connection went
            return closedByPeer();
        QString text = errorText(error);
        const DWORD certificate = m_secureFailure;
        if (certificate != 0)
            text = QStringLiteral("the server's certificate is refused (flags 0x%1; %2)")
                       .arg(certificate, 0, 16)
                       .arg(text);
        fail(m_phase == Phase::Connecting
                 ? QStringLiteral("Connecting to %1 failed: %2").arg(m_setup.url, text)
                 : QStringLiteral("The connection to %1 failed: %2").arg(m_setup.url, text));
    }

    void failCall(const char* function) {
        const DWORD error = GetLastError();
        fail(QStringLiteral("Connecting to %1 failed: %2: %3")
                 .arg(m_setup.url, QString::fromLatin1(function), errorText(error)));
    }

    void fail(const QString& message) {
        report({Report::Kind::Failed, message});
        end();
    }

    void closedByPeer() {
        if (m_phase == Phase::Done)
            return;
        report({Report::Kind::PeerClosed, m_peerClose.reason, {}, m_peerClose.code});
        end();
    }

    // Closing the handles cancels what is pending on them; their callbacks keep the connection
    // alive until WinHTTP is done with them.
    void end() {
        if (m_phase == Phase::Done)
            return;
        m_phase = Phase::Done;
        for (HINTERNET* handle : {&m_socket, &m_request, &m_connect, &m_session}) {
            if (*handle)
                WinHttpCloseHandle(*handle);
            *handle = nullptr;
        }
    }

    const Setup m_setup;

    std::mutex m_ownerMutex;
    WinHttpWebSocketTransport* m_owner;

    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<Event> m_queue;
    std::atomic<bool> m_abortRequested = false;

    std::mutex m_handleMutex;
    std::vector<HINTERNET> m_adopted;
    std::shared_ptr<Connection> m_keepAlive;
    std::atomic<DWORD> m_secureFailure = 0;

    // The worker thread's alone from here on.
    Phase m_phase = Phase::Connecting;
    HINTERNET m_session = nullptr;
    HINTERNET m_connect = nullptr;
    HINTERNET m_request = nullptr;
    HINTERNET m_socket = nullptr;
    // The receive pending writes here until it completes: kept until the handle is closed.
    std::vector<char> m_buffer;
    DWORD m_read = 0;
    WINHTTP_WEB_SOCKET_BUFFER_TYPE m_readType = WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE;
    QByteArray m_message;
    bool m_tooBig = false;
    std::deque<Event> m_outgoing;
    QByteArray m_inFlight;
    bool m_sending = false;
    bool m_closeQueued = false;
    bool m_closeSent = false;
    bool m_closeReceived = false;
    WebSocketClose m_peerClose;
};

// --- The transport, on its owner's thread ----------------------------------------------------

class WinHttpWebSocketTransport final : public WebSocketTransport {
public:
    explicit WinHttpWebSocketTransport(QObject* parent) : WebSocketTransport(parent) {
        m_limit.setSingleShot(true);
        connect(&m_limit, &QTimer::timeout, this, &WinHttpWebSocketTransport::limitReached);
    }

    // Returns at once: the worker closes its handles, and ends, on its own.
    ~WinHttpWebSocketTransport() override {
        if (m_connection) {
            m_connection->detachOwner();
            m_connection->abort();
        }
    }

    void open(const QUrl& url, const WebSocketOptions& options) override {
        if (m_state != State::Idle) {
            qWarning("WebSocketTransport::open: a transport is opened only once");
            return;
        }
        m_state = State::Connecting;
        m_url = url.toString(QUrl::RemoveUserInfo);
        m_limitMs = std::max<qint64>(1, options.connectLimit.count());

        const QString scheme = url.scheme().toLower();
        const bool secure = scheme == u"wss";
        if (!url.isValid() || (scheme != u"ws" && !secure) || url.host().isEmpty())
            return finish({}, QStringLiteral("Not a WebSocket address: %1").arg(url.toString()),
                          Delivery::Later);

        Connection::Setup setup;
        setup.url = m_url;
        setup.host = url.host();
        setup.port = INTERNET_PORT(url.port(secure ? 443 : 80));
        QString target = url.path(QUrl::FullyEncoded);
        if (target.isEmpty())
            target = QStringLiteral("/");
        if (url.hasQuery())
            target += u'?' + url.query(QUrl::FullyEncoded);
        setup.target = target.toStdWString();
        setup.secure = secure;
        setup.protocols = options.subprotocols;
        setup.maxMessageSize = options.maxMessageSize;
        setup.limitMs = DWORD(std::min<qint64>(m_limitMs, MAXLONG));
        for (const QSslCertificate& authority : options.extraAuthorities)
            setup.authorities.push_back(authority.toDer());

        m_connection = std::make_shared<Connection>(std::move(setup), this);
        m_limit.start(std::chrono::milliseconds(m_limitMs));
        Connection::start(m_connection);
    }

    void sendText(const QString& message) override {
        if (m_state == State::Open)
            m_connection->send(message.toUtf8(), true);
    }

    void sendBinary(const QByteArray& message) override {
        if (m_state == State::Open)
            m_connection->send(message, false);
    }

    void close(int code, const QString& reason) override {
        if (m_state == State::Connecting)
            return abort();
        if (m_state != State::Open)
            return;
        m_state = State::Closing;
        m_ownClose = {code, reason};
        m_connection->close(USHORT(isSendableCloseCode(code) ? code : 1000),
                            closeReasonBytes(reason));
        // The peer has as long to answer as it had to accept the connection.
        m_limit.start(std::chrono::milliseconds(m_limitMs));
    }

    void abort() override {
        if (m_state == State::Connecting || m_state == State::Open || m_state == State::Closing)
            finish({}, {}, Delivery::Later);
    }

    bool isOpen() const override { return m_state == State::Open; }
    QString subprotocol() const override { return m_subprotocol; }

    // A report from the worker, on this thread.
    void handle(const Report& report) {
        switch (report.kind) {
        case Report::Kind::Opened:
            if (m_state != State::Connecting)
                return;
            m_limit.stop();
            m_state = State::Open;
            m_subprotocol = report.text;
            emit opened();
            return;
        case Report::Kind::Text:
            if (m_state == State::Open || m_state == State::Closing)
                emit textReceived(report.text);
            return;
        case Report::Kind::Binary:
            if (m_state == State::Open || m_state == State::Closing)
                emit binaryReceived(report.data);
            return;
        case Report::Kind::TooBig:
            if (m_state == State::Closing) { // the message is dropped; our close goes on
                emit errorOccurred(report.text);
                return;
            }
            if (m_state != State::Open)
                return;
            // The worker has started the closing handshake with 1009; whatever follows ends so.
            m_state = State::Closing;
            m_ownClose = {WINHTTP_WEB_SOCKET_MESSAGE_TOO_BIG_CLOSE_STATUS, {}};
            m_closingForSize = true;
            m_limit.start(std::chrono::milliseconds(m_limitMs));
            emit errorOccurred(report.text);
            return;
        case Report::Kind::PeerClosed:
            if (m_state == State::Open)
                finish({report.code, report.text}, {});
            else if (m_state == State::Closing)
                finish(m_ownClose, {});
            return;
        case Report::Kind::Failed:
            if (m_state == State::Closing && m_closingForSize)
                finish(m_ownClose, {}); // its error is told already
            else if (m_state != State::Idle && m_state != State::Closed)
                finish({}, report.text);
            return;
        }
    }

private:
    enum class State { Idle, Connecting, Open, Closing, Closed };
    enum class Delivery { Now, Later };

    void limitReached() {
        if (m_state == State::Connecting)
            finish({},
                   QStringLiteral("The WebSocket connection to %1 was not accepted within %2 ms")
                       .arg(m_url, QString::number(m_limitMs)));
        else if (m_state == State::Closing && m_closingForSize)
            finish(m_ownClose, {});
        else if (m_state == State::Closing)
            finish({}, QStringLiteral("%1 did not answer the closing handshake within %2 ms")
                           .arg(m_url, QString::number(m_limitMs)));
    }

    // Ends the connection with closed(), after errorOccurred() when there is an error: now, or
    // from the event loop when called from the owner's own request (abort(), a refused open()).
    void finish(const WebSocketClose& close, const QString& error,
                Delivery delivery = Delivery::Now) {
        if (m_state == State::Closed)
            return;
        m_state = State::Closed;
        m_limit.stop();
        if (m_connection)
            m_connection->abort();
        if (delivery == Delivery::Later) {
            QMetaObject::invokeMethod(
                this, [this, close, error] { announce(close, error); }, Qt::QueuedConnection);
            return;
        }
        announce(close, error);
    }

    void announce(const WebSocketClose& close, const QString& error) {
        const QPointer<WinHttpWebSocketTransport> alive(this);
        if (!error.isEmpty())
            emit errorOccurred(error);
        if (alive)
            emit closed(close);
    }

    State m_state = State::Idle;
    std::shared_ptr<Connection> m_connection;
    QString m_url;
    QTimer m_limit; // the connect limit, then the closing handshake's
    qint64 m_limitMs = 0;
    WebSocketClose m_ownClose;
    bool m_closingForSize = false;
    QString m_subprotocol;
};

// Queued to the transport's thread; dropped once the transport is gone (detachOwner() stops new
// ones, and a QObject's destruction drops the events posted to it).
void Connection::report(Report report) {
    std::lock_guard lock(m_ownerMutex);
    if (!m_owner)
        return;
    QMetaObject::invokeMethod(
        m_owner, [owner = m_owner, report = std::move(report)] { owner->handle(report); },
        Qt::QueuedConnection);
}

} // namespace

std::unique_ptr<WebSocketTransport> WebSocketTransport::create(QObject* parent) {
    return std::make_unique<WinHttpWebSocketTransport>(parent);
}
