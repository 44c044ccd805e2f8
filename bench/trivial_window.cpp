// trivial_window: the smallest Qt Quick program, one Window with a Text, on the same Qt and
// renderer as the dashboard. idle_footprint starts it beside the program to tell how much of the
// program's start-up and memory is Qt Quick's own. Like the program, it says on stderr when its
// first frame is shown, on the monotonic clock, and then stays until it is ended.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <chrono>
#include <cstdio>

int main(int argc, char* argv[]) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
        import QtQuick
        Window {
            width: 460
            height: 720
            visible: true
            Text {
                anchors.centerIn: parent
                text: "Waiting for stream controls..."
            }
        }
    )");
    auto* window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window)
        return 1;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&sinceStart] {
            const auto monotonic = std::chrono::steady_clock::now().time_since_epoch();
            std::fprintf(
                stderr, "First frame shown after %lld ms (monotonic_ns=%lld)\n",
                static_cast<long long>(sinceStart.elapsed()),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(monotonic).count()));
        },
        Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    return app.exec();
}
