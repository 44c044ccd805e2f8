#include "flows/activity_log.h"

using namespace Qt::StringLiterals;

void ActivityLog::add(const QString& text) {
    add(text, u"info"_s);
}

void ActivityLog::add(const QString& text, const QString& type) {
    const int before = count();
    if (before >= maxEntries) {
        beginRemoveRows({}, 0, before - maxEntries);
        m_entries.remove(0, before - maxEntries + 1);
        endRemoveRows();
    }
    beginInsertRows({}, count(), count());
    m_entries.append({text, type});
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
    const LogEntry& entry = m_entries.at(index.row());
    switch (role) {
    case MessageRole:
        return entry.text;
    case TypeRole:
        return entry.type;
    default:
        return {};
    }
}

QHash<int, QByteArray> ActivityLog::roleNames() const {
    return {{MessageRole, "message"}, {TypeRole, "type"}};
}
