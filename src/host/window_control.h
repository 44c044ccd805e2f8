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
    virtual void minimize() = 0;
    // Takes the window out of the minimized state, leaving it maximized if it was.
    virtual void restore() = 0;
};

// WindowControl over a real window. Only restore() un-minimizes it; nothing moves it.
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
    void minimize() override {
        if (m_window)
            m_window->showMinimized();
    }
    void restore() override {
        if (m_window)
            m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    }

private:
    QPointer<QWindow> m_window;
};
