#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The state of a device sign-in. Account linking is its one writer, apart from the Cancel button,
// which only raises `cancelled`.
class SignInStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The sign-in status belongs to the dashboard")
    Q_PROPERTY(bool signingIn READ signingIn NOTIFY signingInChanged)
    Q_PROPERTY(QString userCode READ userCode NOTIFY userCodeChanged)
    Q_PROPERTY(QString addressToOpen READ addressToOpen NOTIFY addressToOpenChanged)
public:
    using QObject::QObject;

    bool signingIn() const { return m_signingIn; }
    void setSigningIn(bool value) {
        if (m_signingIn == value)
            return;
        m_signingIn = value;
        emit signingInChanged();
    }

    // The code the user must see confirmed in the browser; empty until the service issued it.
    QString userCode() const { return m_userCode; }
    void setUserCode(const QString& value) {
        if (m_userCode == value)
            return;
        m_userCode = value;
        emit userCodeChanged();
    }

    // The sign-in address, for the user to open by hand, when no browser could be opened for it;
    // empty otherwise.
    QString addressToOpen() const { return m_addressToOpen; }
    void setAddressToOpen(const QString& value) {
        if (m_addressToOpen == value)
            return;
        m_addressToOpen = value;
        emit addressToOpenChanged();
    }

    // The user pressed Cancel during this sign-in.
    bool cancelled() const { return m_cancelled; }
    void setCancelled(bool value) { m_cancelled = value; }

signals:
    void signingInChanged();
    void userCodeChanged();
    void addressToOpenChanged();

private:
    bool m_signingIn = false;
    QString m_userCode;
    QString m_addressToOpen;
    bool m_cancelled = false;
};
