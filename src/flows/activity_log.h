#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The activity log: the last ten lines, oldest first, as a list model with the roles "message"
// and "kind". Every behaviour writes it; only unlinking empties it.
class ActivityLog : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The activity log belongs to the dashboard")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    static constexpr int maxEntries = 10;
    enum Role { MessageRole = Qt::UserRole + 1, KindRole };

    // What a line tells, which picks its colour: a stream command that came in, an action that
    // succeeded or failed, or anything else.
    enum class Kind { Info, Success, Error, Incoming };
    Q_ENUM(Kind)

    struct Entry {
        QString text;
        Kind kind = Kind::Info;
        bool operator==(const Entry&) const = default;
    };

    using QAbstractListModel::QAbstractListModel;

    // An "info" line. (No default argument: g++ 12 miscompiles literal defaults in coroutines.)
    void add(const QString& text);
    void add(const QString& text, Kind kind);
    void clear();

    const QList<Entry>& entries() const { return m_entries; }
    int count() const { return int(m_entries.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
    // A line was added (also when the count stays at the maximum).
    void added();

private:
    QList<Entry> m_entries;
};
