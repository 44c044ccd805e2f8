#pragma once

#include "host/hide_shortcut.h"

#include <QQuickView>

// The one window "main" that shows the dashboard. Closing it never ends the program: the close
// (its close button, or Ctrl+W) is cancelled and reported, and TrayActions hides or minimizes the
// window, every activity running.
class MainWindow : public QQuickView {
    Q_OBJECT
public:
    explicit MainWindow(QQmlEngine* engine);
    ~MainWindow() override;

    // Someone can see the window: it is shown and not minimized. The screens hold their updates
    // while it is not.
    bool seen() const;

signals:
    void closeRequested();
    void seenChanged(bool seen);

protected:
    bool event(QEvent* event) override;

private:
    void followSeen();

    HideShortcut m_closeShortcut{[this] { emit closeRequested(); }};
    bool m_seen = false;
};
