#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

// The state of the program's self-update, as the update banner and the "Check for updates"
// button show it.
class UpdateStatus : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY changed)
    Q_PROPERTY(QString updateVersion READ updateVersion NOTIFY changed)
    // Download progress in percent; null before the download reports any.
    Q_PROPERTY(QVariant updateProgress READ updateProgressForScreens NOTIFY changed)
    Q_PROPERTY(bool updating READ updating NOTIFY changed)
    Q_PROPERTY(bool checkingForUpdates READ checkingForUpdates NOTIFY changed)
public:
    using QObject::QObject;

    bool updateAvailable() const { return m_available; }
    QString updateVersion() const { return m_version; }
    std::optional<int> updateProgress() const { return m_progress; }
    bool updating() const { return m_updating; }
    bool checkingForUpdates() const { return m_checking; }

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
    QVariant updateProgressForScreens() const {
        return m_progress ? QVariant(*m_progress) : QVariant();
    }

    bool m_available = false;
    QString m_version;
    std::optional<int> m_progress;
    bool m_updating = false;
    bool m_checking = false;
};
