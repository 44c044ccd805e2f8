#pragma once

#include "common/timings.h"
#include "host/host_result.h"
#include "host/session.h"
#include "link/link_credentials.h"
#include "link/zude_types.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

class ActivityLog;
class ChatConnection;
class ChatConnector;
class HostServices;
class ObsClient;
class ZudeClient;

// The one owner of the link and of the stage: the credentials, the linked channel and platform,
// the chat connection, the OBS password and setup code that the session file records, and the
// notice of the pairing screen. Every stage change is one of its named transitions.
//
// An answer of the service acts only when it answers the link that is current when it arrives:
// every change of the credentials (and the start of leaving a link) begins a new generation, and
// an answer for an older generation is dropped.
class LinkSession : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The dashboard has one link session, made by the program")
    Q_PROPERTY(Stage stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(QString channel READ channel NOTIFY channelChanged)
    Q_PROPERTY(QString platformName READ platformName NOTIFY platformChanged)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY noticeTextChanged)
    // The chat card's dot.
    Q_PROPERTY(bool chatOpen READ chatOpen NOTIFY chatOpenChanged)
    // The OBS password field and the setup-code field write these.
    Q_PROPERTY(QString obsPassword READ obsPassword WRITE setObsPassword NOTIFY obsPasswordChanged)
    Q_PROPERTY(QString setupCode READ setupCode WRITE setSetupCode NOTIFY setupCodeChanged)

public:
    enum class Stage { Loading, Obs, Pairing, Connected };
    Q_ENUM(Stage)

    // Why a link ends.
    enum class DropReason {
        Expired,       // the service refused the credentials (403)
        SwitchProfile, // "Switch chat/profile": OBS stays, pairing again
        Disconnect,    // "Disconnect OBS + chat": the stored session stays for the next start
        Forget,        // "Forget setup": the stored session is erased
    };

    // How bringing a link up ended.
    struct LinkUp {
        enum class Outcome {
            Connected,  // the stage is "connected"
            Expired,    // the service refused the link; it has been dropped
            Superseded, // the link changed or was left while the heartbeat was awaited
        };
        Outcome outcome = Outcome::Connected;
        HostResult<> saved; // saving the full session, where one was asked for
    };

    LinkSession(HostServices& host, ZudeClient& zude, ObsClient& obs, ChatConnector& chat,
                ActivityLog& log, Timings timings, QObject* parent = nullptr);
    ~LinkSession() override;

    Stage stage() const { return m_stage; }

    // The inputs of the screens: the OBS password field and the setup-code field.
    QString obsPassword() const { return m_obsPassword; }
    void setObsPassword(const QString& password);
    QString setupCode() const { return m_setupCode; }
    void setSetupCode(const QString& code);

    QString channel() const { return m_channel; }
    Chat::Platform platform() const { return m_platform; }
    QString platformName() const;
    QString noticeText() const { return m_noticeText; }
    // The credentials of every service call, read at the moment of the call.
    std::optional<LinkCredentials> credentials() const { return m_credentials; }
    bool linked() const { return m_credentials.has_value(); }
    // A chat connection is held (also a closed one that unlinking left recorded).
    bool hasChatConnection() const { return m_chat != nullptr; }
    // The chat card's dot: the chat connection is open, or the profile has no chat listener
    // (Kick).
    bool chatOpen() const;
    // A user-initiated unlink is under way (and until a moment after): OBS closing then is no
    // crash.
    bool userDisconnecting() const { return m_userDisconnecting; }

    // -- Transitions --------------------------------------------------------------------------

    // "obs": no usable stored link at start, or a linking path found OBS not identified.
    void requireObs();
    // "pairing" after the OBS form connected while no link is held; saves the password-only
    // session.
    QCoro::Task<HostResult<>> awaitLink();
    // Takes a complete stored link: credentials, platform, OBS password, setup code, channel.
    void resume(const Session& stored);
    // Takes a link the service granted; the notice is cleared.
    void adopt(const LinkGrant& grant);
    // The link is up: the chat listener starts and one heartbeat is awaited. Unless it reported
    // the link expired or the link changed meanwhile, `upLine` is logged (when not empty), the
    // notice cleared and the stage becomes "connected"; then, when a pairing code is given, the
    // full session is saved with it.
    QCoro::Task<LinkUp> bringUp(QString upLine, std::optional<QString> pairingCode);
    // Ends the link for the reason, with the reason's texts, stage and stored session.
    QCoro::Task<> drop(DropReason reason);

    // Starts the chat command listener for the channel, except for Kick profiles.
    void startChatListener();
    // One heartbeat for the current link. False without credentials, or when the service reported
    // the link expired (it has then been dropped); true otherwise, failures to reach it included.
    QCoro::Task<bool> sendHeartbeat();

signals:
    void stageChanged();
    void obsPasswordChanged();
    void setupCodeChanged();
    void channelChanged();
    void platformChanged();
    void noticeTextChanged();
    void linkedChanged();
    void chatOpenChanged();
    void userDisconnectingChanged();

private:
    enum class Heartbeat { Alive, Expired, Stale, NoLink };
    QCoro::Task<Heartbeat> heartbeat();
    QCoro::Task<> sendDisconnect();
    QCoro::Task<> leave(DropReason reason);

    void setStage(Stage stage);
    void setChannel(const QString& channel);
    void setPlatform(Chat::Platform platform);
    void setNoticeText(const QString& text);
    void setCredentials(std::optional<LinkCredentials> credentials);
    void dropChat();
    void holdUserDisconnecting();

    // The OBS password alone, no link.
    Session passwordOnlySession() const;
    // The OBS password and the current link, with the given pairing code.
    Session fullSession(const QString& pairingCode) const;

    HostServices& m_host;
    ZudeClient& m_zude;
    ObsClient& m_obs;
    ChatConnector& m_chatConnector;
    ActivityLog& m_log;
    Timings m_timings;

    Stage m_stage = Stage::Loading;
    QString m_obsPassword;
    QString m_setupCode;
    QString m_channel;
    Chat::Platform m_platform = Chat::Platform::Twitch;
    QString m_noticeText;
    std::optional<LinkCredentials> m_credentials;
    quint64 m_generation = 0;
    std::shared_ptr<ChatConnection> m_chat;
    bool m_userDisconnecting = false;
    int m_unlinksUnderWay = 0;
};
