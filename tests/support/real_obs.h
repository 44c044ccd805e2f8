#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <utility>

// The OBS Studio releases the real-OBS tests run against: Debian 12's 29.0.2 on the host
// (obs-websocket 5.1.0: inputs go by name), and Debian 13's 30.2.3 (obs-websocket 5.5.2: inputs
// and scenes have UUIDs) from the root that scripts/trixie-root makes and scripts/deps fills.
enum class ObsVersion { Obs29, Obs30 };

// The release a test run is for: OBS 30 when ONDRAKE_REAL_OBS is "30", else OBS 29. CTest runs
// each real-OBS test once per release.
ObsVersion obsVersionUnderTest();

// A real OBS Studio for integration tests: an isolated configuration in a temporary HOME (one
// profile, one scene collection with the given scenes, the WebSocket server on 127.0.0.1 with a
// password, no first-run wizard and no update checks), on its own virtual display. OBS 30 and its
// display run from the Debian 13 root, as the calling user, in a mount namespace of their own. It
// stops exactly the processes it started.
class RealObs {
public:
    struct Options {
        ObsVersion version = obsVersionUnderTest();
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
    // Sets `process` up to run `command` on the host (OBS 29) or in the root (OBS 30), with these
    // variables on top of what it needs to run.
    void setCommand(QProcess& process, const QStringList& command,
                    const QList<std::pair<QString, QString>>& variables) const;
    QString output() const;

    Options m_options;
    QTemporaryDir m_home;
    std::unique_ptr<QProcess> m_display;
    std::unique_ptr<QProcess> m_obs;
    QString m_displayName;
    QString m_error;
};
