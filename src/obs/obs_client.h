#pragma once

#include "common/timings.h"
#include "obs/obs_error.h"
#include "obs/obs_message.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <vector>

class WebSocketTransport;
struct WebSocketClose;
template <typename T> class Completion;

// The program's one obs-websocket 5 client (JSON, RPC version 1): handshake with optional
// password, requests matched to responses by id, OBS events and the connection's own changes
// (identified, an error, closed) told by signals. It never reconnects on its own and has no
// request time-out (it asks again while OBS is still loading); calls still pending when the
// connection closes fail with the close's error. The handshake has a time limit: a peer that
// accepts and then stays silent is dropped like a connection that could not be made.
class ObsClient : public QObject {
    Q_OBJECT
public:
    // Incoming messages above this size close the connection instead of filling memory.
    static constexpr quint64 maxMessageSize = 16 * 1024 * 1024;
    static constexpr int notReadyCode = 207;
    static constexpr std::chrono::milliseconds notReadyPause{250};
    static constexpr std::chrono::milliseconds notReadyPatience{30000};

    explicit ObsClient(std::chrono::milliseconds handshakeLimit = Timings{}.obsHandshakeLimit,
                       QObject* parent = nullptr);
    ~ObsClient() override;

    // Completes once OBS has confirmed identification. Closes a connection that is present first;
    // a connect that is still under way then fails with a "replaced" error and leaves nothing open.
    // The identification members are written over Hello's rpcVersion; none means rpcVersion 1.
    QCoro::Task<ObsResult<>> connect(QString url, QString password = {},
                                     std::optional<QJsonObject> identification = std::nullopt);
    // Completes with responseData (empty when the response has none). A request OBS refuses as
    // not ready (code 207: OBS 30 is still loading) is sent again every notReadyPause for up to
    // notReadyPatience.
    QCoro::Task<ObsResult<QJsonObject>> call(QString requestType,
                                             std::optional<QJsonObject> requestData = {});
    // Completes once the connection is closed; at once when there is none.
    QCoro::Task<> disconnect();

    bool isIdentified() const { return m_identified; }

    // The authentication string of obs-websocket 5's challenge-response scheme.
    static QString authentication(const QString& password, const QString& salt,
                                  const QString& challenge);

signals:
    // OBS has confirmed identification: requests may be sent.
    void identified();
    // The connection failed; connectionClosed follows at once. A message too big is told by the
    // close alone.
    void connectionError(const ObsError& error);
    // The connection is gone, closed by either side or lost. The client has forgotten it already,
    // so a slot may connect again at once.
    void connectionClosed(const ObsError& error);
    // An OBS event, with its eventData.
    void eventReceived(const QString& type, const QJsonObject& data);

private:
    using HandshakeResult = ObsResult<QJsonObject>;
    struct HandshakeWait {
        std::optional<ObsOp> op;
        Completion<HandshakeResult>* completion = nullptr;
    };

    QCoro::Task<HandshakeResult> awaitHandshake(ObsOp op);
    // One request and its response.
    QCoro::Task<ObsResult<QJsonObject>> request(const QString& requestType,
                                                const std::optional<QJsonObject>& requestData);
    void onConnected(WebSocketTransport* transport);
    void onMessage(WebSocketTransport* transport, const QString& text);
    void onError(WebSocketTransport* transport, const QString& message);
    void onClosed(WebSocketTransport* transport, WebSocketClose close);
    void completeHandshake(HandshakeResult result);
    void send(ObsOp op, const QJsonObject& d);

    void dropUnidentified(WebSocketTransport* transport);

    std::chrono::milliseconds m_handshakeLimit;
    QPointer<WebSocketTransport> m_transport;
    bool m_identified = false;
    quint64 m_attempts = 0;
    bool m_closeRequested = false;
    bool m_transportError = false; // reported when the connection closes
    HandshakeWait m_handshake;
    QHash<QString, Completion<ObsResult<QJsonObject>>*> m_pending;
    std::vector<Completion<bool>*> m_closeWaiters;
};
