#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The state of the program's self-update, as the update banner and the "Check for updates"
// button show it.
class UpdateStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The update status belongs to the dashboard")
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(QString version READ version NOTIFY changed)
    // Download progress in percent; null before the download reports any.
    Q_PROPERTY(QVariant progress READ progressForScreens NOTIFY changed)
    Q_PROPERTY(bool updating READ updating NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
public:
    using QObject::QObject;

    bool available() const { return m_available; }
    QString version() const { return m_version; }
    std::optional<int> progress() const { return m_progress; }
    bool updating() const { return m_updating; }
    bool checking() const { return m_checking; }

    // An update was found.
    void setAvailable(const QString& version) {
        m_available = true;
        m_version = version;
        emit changed();
    }
    void setUpdating(bool updating, std::optional<int> progress) {
        m_updating = updating;
        m_progress = progress;
        emit changed();
    }
    void setChecking(bool checking) {
        m_checking = checking;
        emit changed();
    }

signals:
    void changed();

private:
    QVariant progressForScreens() const { return m_progress ? QVariant(*m_progress) : QVariant(); }

    bool m_available = false;
    QString m_version;
    std::optional<int> m_progress;
    bool m_updating = false;
    bool m_checking = false;
};
