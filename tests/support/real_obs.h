#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A real OBS Studio for integration tests: an isolated configuration in a temporary HOME (one
// profile, one scene collection with the given scenes, the WebSocket server on 127.0.0.1 with a
// password, no first-run wizard and no update checks), on its own virtual display. It stops
// exactly the processes it started.
class RealObs {
public:
    struct Options {
        quint16 port = 4455;
        QString password = QStringLiteral("obs-test-password");
        QStringList scenes = {QStringLiteral("Main"), QStringLiteral("Starting Soon"),
                              QStringLiteral("BRB")};
        // Where the stream output publishes (a custom RTMP server) and with which key.
        QString streamServer = QStringLiteral("rtmp://127.0.0.1:1935/live");
        QString streamKey = QStringLiteral("test");
    };

    explicit RealObs(Options options);
    RealObs() : RealObs(Options{}) {}
    ~RealObs();

    // Starts Xvfb (once) and OBS and waits until the WebSocket port accepts connections. On
    // failure the reason (with what OBS printed) is in error(). After kill() it starts a new OBS.
    bool start();
    void stop();
    // Ends OBS at once (SIGKILL), as a crash would; the display stays.
    void kill();

    QString url() const;
    const Options& options() const { return m_options; }
    QString error() const { return m_error; }

private:
    bool writeConfiguration();
    bool startDisplay();
    bool waitForPort(int timeoutMs);
    QString output() const;

    Options m_options;
    QTemporaryDir m_home;
    std::unique_ptr<QProcess> m_display;
    std::unique_ptr<QProcess> m_obs;
    QString m_displayName;
    QString m_error;
};
