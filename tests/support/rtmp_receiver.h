#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A local RTMP receiver for streaming tests: Debian's nginx with its RTMP module, run as a plain
// child process in the foreground with its own configuration and prefix on free loopback ports. It
// stops exactly the process it started.
class RtmpReceiver {
public:
    RtmpReceiver() = default;
    ~RtmpReceiver();

    // Starts nginx and waits until it answers. On failure the reason is in error().
    bool start();
    void stop();

    // The server address a streaming program publishes to ("rtmp://127.0.0.1:PORT/live").
    QString serverUrl() const;
    // Whether a stream with this key is being published now (from the module's statistics page).
    bool isPublishing(const QString& streamKey) const;
    QString error() const { return m_error; }

private:
    QString statistics() const;

    QTemporaryDir m_prefix;
    std::unique_ptr<QProcess> m_nginx;
    quint16 m_rtmpPort = 0;
    quint16 m_httpPort = 0;
    QString m_error;
};
