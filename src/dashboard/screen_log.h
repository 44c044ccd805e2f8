#pragma once

#include "flows/activity_log.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

// The activity log as the screens see it: the same lines with the same roles, handed to the views
// at most once per event-loop turn, and not at all while the window is hidden. A line is written
// to the log before a stream command's request is sent; laying out its delegate then would hold
// the request up, so the views learn of every line of a turn together, after what that turn sent.
// The program's own logic reads ActivityLog itself, which is always up to date.
class ScreenLog : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The screens' log belongs to the dashboard controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    explicit ScreenLog(ActivityLog& log, QObject* parent = nullptr);

    const ActivityLog& source() const { return m_log; }
    const QList<ActivityLog::Entry>& entries() const { return m_shown; }
    int count() const { return int(m_shown.size()); }

    // While held (the window hidden) the views see no change; released, they catch up at once.
    void setHeld(bool held);
    // Hands the views what changed since they last caught up.
    void catchUp();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
    // Lines were added since the views last caught up.
    void added();

private:
    void schedule();

    ActivityLog& m_log;
    QList<ActivityLog::Entry> m_shown;
    int m_added = 0;      // lines added to the log since the views caught up
    bool m_reset = false; // the log was emptied since then
    bool m_scheduled = false;
    bool m_held = false;
};
