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

signals:
    void closeRequested();

protected:
    bool event(QEvent* event) override;

private:
    HideShortcut m_closeShortcut{[this] { emit closeRequested(); }};
};
