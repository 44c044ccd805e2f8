/*
 * Keeps a second copy of the log's lines and moves it forward in batches. The log's signals only
 * raise a counter or set the reset flag and queue one catchUp(), which works out from the counter
 * which rows to remove and insert. While held, the counting goes on but nothing is queued; the
 * release calls catchUp() directly.
 */
#include "dashboard/screen_log.h"

// Starts from the lines already in the log, so the counter covers only later ones.
ScreenLog::ScreenLog(ActivityLog& log, QObject* parent)
    : QAbstractListModel(parent), m_log(log), m_shown(log.entries()) {
    connect(&m_log, &ActivityLog::added, this, [this] {
        ++m_added;
        schedule();
    });
    connect(&m_log, &QAbstractItemModel::modelReset, this, [this] {
        m_reset = true;
        // Lines counted before the reset are gone from the log; counting starts again from the
        // emptied one.
        m_added = 0;
        schedule();
    });
}

void ScreenLog::setHeld(bool held) {
    m_held = held;
    if (!held)
        catchUp();
}

// Once per turn: the call is queued behind whatever the current turn still does.
void ScreenLog::schedule() {
    if (m_scheduled || m_held)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &ScreenLog::catchUp, Qt::QueuedConnection);
}

void ScreenLog::catchUp() {
    // Cleared before any return, or a call that finds the model held would block all later
    // scheduling.
    m_scheduled = false;
    if (m_held || (!m_reset && m_added == 0))
        return;
    const QList<ActivityLog::Entry>& now = m_log.entries();
    const int before = count();
    const bool added = m_added > 0;
    // The log only appends and drops its oldest lines, so the lines both show are the new log's
    // first and the shown list's last.
    const qsizetype kept = now.size() - m_added;
    // Example: 100 lines shown, a log that holds 100, 3 added. Then kept = 97 and dropped = 3:
    // rows 0 to 2 go, and rows 97 to 99 come in.
    const qsizetype dropped = m_shown.size() - kept;
    // With 120 lines added to a log that holds 100, kept is -20: no shown line survives, so the
    // whole list is replaced.
    if (m_reset || kept < 0 || dropped < 0) {
        beginResetModel();
        m_shown = now;
        endResetModel();
    } else {
        if (dropped > 0) {
            beginRemoveRows({}, 0, int(dropped) - 1);
            m_shown.remove(0, dropped);
            endRemoveRows();
        }
        // After the removal m_shown holds exactly `kept` lines, which makes `kept` the first new
        // row.
        if (m_added > 0) {
            beginInsertRows({}, int(kept), int(now.size()) - 1);
            m_shown.append(now.sliced(kept));
            endInsertRows();
        }
    }
    // Zeroed before the signals, so a handler that calls catchUp() again finds nothing left to do.
    m_reset = false;
    m_added = 0;
    // A full log loses as many lines as it gains, so the count can stay the same while added()
    // below still fires.
    if (count() != before)
        emit countChanged();
    if (added)
        emit this->added();
}

int ScreenLog::rowCount(const QModelIndex& parent) const {
    // A flat list: rows hang only from the invalid root index.
    return parent.isValid() ? 0 : count();
}

QVariant ScreenLog::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ActivityLog::Entry& entry = m_shown.at(index.row());
    switch (role) {
    case ActivityLog::MessageRole:
        return entry.text;
    case ActivityLog::KindRole:
        return QVariant::fromValue(entry.kind);
    default:
        return {};
    }
}

QHash<int, QByteArray> ScreenLog::roleNames() const {
    return m_log.roleNames();
}
