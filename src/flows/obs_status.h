#pragma once

#include "host/tray_messages.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

// What the program knows about its OBS connection and the stream. The OBS supervision is its one
// writer; the screens and the crash check read it.
class ObsStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The OBS status belongs to the dashboard")
    Q_PROPERTY(bool obsConnected READ obsConnected NOTIFY obsConnectedChanged)
    Q_PROPERTY(bool lookingForObs READ lookingForObs NOTIFY lookingForObsChanged)
    // Whole seconds until the next automatic reconnect; null while no countdown runs.
    Q_PROPERTY(QVariant retryCountdown READ retryCountdownForScreens NOTIFY retryCountdownChanged)
    Q_PROPERTY(bool streamingNow READ streamingNow NOTIFY streamingNowChanged)
    // Why the last reconnect attempt failed; empty once OBS is identified.
    Q_PROPERTY(QString attemptError READ attemptError NOTIFY attemptErrorChanged)
    // The last loss of OBS happened while the streamer was live, and OBS is not back (nor the
    // alert dismissed): obsLostWhileLiveMessage, else empty.
    Q_PROPERTY(QString lostWhileLiveAlert READ lostWhileLiveAlert NOTIFY lostWhileLiveChanged)
public:
    using QObject::QObject;

    // OBS is identified.
    bool obsConnected() const { return m_obsConnected; }
    void setObsConnected(bool value) {
        assign(m_obsConnected, value, &ObsStatus::obsConnectedChanged);
    }

    // A guarded reconnect attempt is under way.
    bool lookingForObs() const { return m_lookingForObs; }
    void setLookingForObs(bool value) {
        assign(m_lookingForObs, value, &ObsStatus::lookingForObsChanged);
    }

    std::optional<int> retryCountdown() const { return m_retryCountdown; }
    void setRetryCountdown(std::optional<int> value) {
        assign(m_retryCountdown, value, &ObsStatus::retryCountdownChanged);
    }

    // The last known state of OBS's stream output.
    bool streamingNow() const { return m_streamingNow; }
    void setStreamingNow(bool value) {
        assign(m_streamingNow, value, &ObsStatus::streamingNowChanged);
    }

    QString attemptError() const { return m_attemptError; }
    void setAttemptError(const QString& value) {
        assign(m_attemptError, value, &ObsStatus::attemptErrorChanged);
    }

    bool lostWhileLive() const { return m_lostWhileLive; }
    void setLostWhileLive(bool value) {
        assign(m_lostWhileLive, value, &ObsStatus::lostWhileLiveChanged);
    }
    QString lostWhileLiveAlert() const {
        return m_lostWhileLive ? obsLostWhileLiveMessage : QString();
    }

    // Milliseconds since the epoch of the last stream state change, or of an active stream found
    // at connect; 0 means never.
    qint64 lastStreamActivityAt() const { return m_lastStreamActivityAt; }
    void setLastStreamActivityAt(qint64 value) { m_lastStreamActivityAt = value; }

    // The crash alert was raised since the last identification.
    bool crashAlertSent() const { return m_crashAlertSent; }
    void setCrashAlertSent(bool value) { m_crashAlertSent = value; }

signals:
    void obsConnectedChanged();
    void lookingForObsChanged();
    void retryCountdownChanged();
    void streamingNowChanged();
    void attemptErrorChanged();
    void lostWhileLiveChanged();

private:
    template <typename T> void assign(T& field, const T& value, void (ObsStatus::*changed)()) {
        if (field == value)
            return;
        field = value;
        emit(this->*changed)();
    }
    QVariant retryCountdownForScreens() const {
        return m_retryCountdown ? QVariant(*m_retryCountdown) : QVariant();
    }

    bool m_obsConnected = false;
    bool m_lookingForObs = false;
    std::optional<int> m_retryCountdown;
    bool m_streamingNow = false;
    QString m_attemptError;
    bool m_lostWhileLive = false;
    qint64 m_lastStreamActivityAt = 0;
    bool m_crashAlertSent = false;
};
