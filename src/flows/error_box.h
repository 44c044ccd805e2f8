#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The dashboard's error box: the text of the last failed user action, and its kind, which decides
// what the screen offers beside it.
class ErrorBox : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The error box belongs to the dashboard")
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(Kind kind READ kind NOTIFY changed)
public:
    enum class Kind {
        None,
        Plain,
        // The service asks the user to save the profile's chat settings first: the screen offers
        // to open them.
        ChatSettingsMissing,
    };
    Q_ENUM(Kind)

    using QObject::QObject;

    QString text() const { return m_text; }
    Kind kind() const { return m_kind; }

    void show(const QString& text);
    void clear() { show({}); }

    static Kind kindOf(const QString& text);

signals:
    void changed();

private:
    QString m_text;
    Kind m_kind = Kind::None;
};
