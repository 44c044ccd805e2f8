#pragma once

#include <QQuickView>

// The one window "main" that shows the dashboard. Closing it never ends the program: the close is
// cancelled and reported, and TrayActions hides or minimizes the window, every activity running.
class MainWindow : public QQuickView {
    Q_OBJECT
public:
    explicit MainWindow(QQmlEngine* engine);

signals:
    void closeRequested();

protected:
    bool event(QEvent* event) override;
};
