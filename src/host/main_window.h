#pragma once

#include <QQuickView>

// The one window "main" that shows the dashboard. Closing it only hides it: the program goes on
// in the tray with every activity running.
class MainWindow : public QQuickView {
    Q_OBJECT
public:
    explicit MainWindow(QQmlEngine* engine);

protected:
    bool event(QEvent* event) override;
};
