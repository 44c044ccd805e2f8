/*
 * Keeps a bounded list of log lines and reports its changes to attached views as row removals,
 * insertions or a full reset. Both add() overloads end in the one that trims, so the limit holds
 * for each new line.
 */
#include "flows/activity_log.h"

void ActivityLog::add(const QString& text) {
    add(text, Kind::Info);
}

void ActivityLog::add(const QString& text, Kind kind) {
    const int before = count();
    // Trims before inserting so the list never exceeds the limit. At 10 entries, row 0 goes,
    // leaving 9, and the new line makes 10 again, so countChanged stays silent.
    if (before >= maxEntries) {
        beginRemoveRows({}, 0, before - maxEntries);
        m_entries.remove(0, before - maxEntries + 1);
        endRemoveRows();
    }
    beginInsertRows({}, count(), count());
    m_entries.append({text, kind});
    endInsertRows();
    if (count() != before)
        emit countChanged();
    emit added();
}

void ActivityLog::clear() {
    if (m_entries.isEmpty())
        return;
    beginResetModel();
    m_entries.clear();
    endResetModel();
    emit countChanged();
}

int ActivityLog::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant ActivityLog::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Entry& entry = m_entries.at(index.row());
    switch (role) {
    case MessageRole:
        return entry.text;
    case KindRole:
        return QVariant::fromValue(entry.kind);
    default:
        return {};
    }
}

QHash<int, QByteArray> ActivityLog::roleNames() const {
    return {{MessageRole, "message"}, {KindRole, "kind"}};
}
