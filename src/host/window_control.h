#pragma once

#include <QPointer>
#include <QWindow>

// The window operations the tray and the host services use on the window "main".
class WindowControl {
public:
    virtual ~WindowControl() = default;
    // Shown or hidden; a minimized or covered window still counts as visible.
    virtual bool isVisible() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
};

// WindowControl over a real window. It never un-minimizes or moves the window.
class QWindowControl final : public WindowControl {
public:
    explicit QWindowControl(QWindow* window) : m_window(window) {}
    bool isVisible() const override { return m_window && m_window->isVisible(); }
    void show() override {
        if (m_window)
            m_window->setVisible(true);
    }
    void hide() override {
        if (m_window)
            m_window->setVisible(false);
    }
    void focus() override {
        if (m_window) {
            m_window->raise();
            m_window->requestActivate();
        }
    }

private:
    QPointer<QWindow> m_window;
};
