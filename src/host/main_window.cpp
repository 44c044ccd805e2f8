/*
 * Sets up the window and reduces its events to two signals. A close event or the shortcut filter
 * leads to closeRequested(); changes of visibility or window state go through followSeen(), which
 * compares seen() with the remembered m_seen.
 */
#include "host/main_window.h"

using namespace Qt::StringLiterals;

MainWindow::MainWindow(QQmlEngine* engine) : QQuickView(engine, nullptr) {
    setObjectName(u"main"_s);
    setTitle(u"Ondrake Zude"_s);
    resize(460, 720);
    setMinimumSize(QSize(420, 640));
    setResizeMode(QQuickView::SizeRootObjectToView);
    installEventFilter(&m_closeShortcut);
    connect(this, &QWindow::visibleChanged, this, &MainWindow::followSeen);
    connect(this, &QWindow::windowStateChanged, this, &MainWindow::followSeen);
}

// QWindow's destructor hides the window, when this is no longer a MainWindow to follow it.
MainWindow::~MainWindow() {
    disconnect(this, &QWindow::visibleChanged, this, &MainWindow::followSeen);
    disconnect(this, &QWindow::windowStateChanged, this, &MainWindow::followSeen);
}

bool MainWindow::seen() const {
    return isVisible() && !(windowStates() & Qt::WindowMinimized);
}

void MainWindow::followSeen() {
    // Maximizing a visible window, for example, also fires windowStateChanged, but seen() stays
    // true and nothing is emitted.
    if (seen() == m_seen)
        return;
    m_seen = seen();
    emit seenChanged(m_seen);
}

bool MainWindow::event(QEvent* event) {
    if (event->type() == QEvent::Close) {
        // Returning before QQuickView handles the event leaves the window open; what follows is up
        // to the signal's receiver.
        event->ignore();
        emit closeRequested();
        return true;
    }
    return QQuickView::event(event);
}
