/*
 * Saves the window's geometry to an INI file and applies it again on a later run. restore() passes
 * the stored rectangle and the current screens' available areas to placeOnScreens(), which decides
 * without touching the window.
 */
#include "host/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWindow>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString geometryKey = u"window/geometry"_s;

} // namespace

std::optional<QRect> WindowPlacement::placeOnScreens(const QRect& saved,
                                                     const QList<QRect>& screens) {
    // A missing or unreadable setting arrives here as a null rectangle, which is not valid.
    if (!saved.isValid())
        return std::nullopt;
    // The middle of the top edge, where the title bar is.
    const QPoint grip(saved.center().x(), saved.top());
    for (const QRect& screen : screens) {
        if (!screen.contains(grip))
            continue;
        QRect placed = saved;
        // Shrinking comes first: std::clamp needs its lower bound not to exceed the upper one. On
        // a screen from 0 to 1919, an 800 wide window saved at 1500 moves to 1919 - 800 + 1 =
        // 1120.
        placed.setSize(saved.size().boundedTo(screen.size()));
        placed.moveLeft(
            std::clamp(placed.left(), screen.left(), screen.right() - placed.width() + 1));
        placed.moveTop(
            std::clamp(placed.top(), screen.top(), screen.bottom() - placed.height() + 1));
        return placed;
    }
    return std::nullopt;
}

void WindowPlacement::restore(QWindow& window) const {
    const QSettings settings(m_file, QSettings::IniFormat);
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    const auto placed = placeOnScreens(settings.value(geometryKey).toRect(), screens);
    if (!placed)
        return;
    // The window's minimum size wins over the shrunk size.
    window.resize(placed->size().expandedTo(window.minimumSize()));
    window.setPosition(placed->topLeft());
}

void WindowPlacement::save(const QWindow& window) const {
    // A minimized window's place is the one it comes back to; Qt keeps it as the geometry.
    QSettings settings(m_file, QSettings::IniFormat);
    settings.setValue(geometryKey, window.geometry());
    settings.sync();
}
