#pragma once

#include <QRect>
#include <QString>
#include <optional>

class QWindow;

// Where the window was and how large, kept in the program's settings file between runs (an
// update's restart included). A place that no longer lies on a screen is not taken back.
class WindowPlacement {
public:
    explicit WindowPlacement(QString file) : m_file(std::move(file)) {}

    // Puts `window` where it was when the place is still on a screen; else leaves it alone.
    void restore(QWindow& window) const;
    void save(const QWindow& window) const;

    // `saved` if its top edge lies on one of `screens` (so the title bar can be grabbed), shrunk
    // to fit that screen; none otherwise.
    static std::optional<QRect> placeOnScreens(const QRect& saved, const QList<QRect>& screens);

private:
    QString m_file;
};
