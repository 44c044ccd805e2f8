#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A live SRT feed for media-source tests: Debian's ffmpeg encodes a moving test pattern (MPEG-TS,
// 320×180 at 10 fps) to a loopback UDP port, and srt-live-transmit serves it as an SRT listener on
// 127.0.0.1 to whichever caller connects, whatever streamid it sends. It stops exactly the
// processes it started.
class SrtFeed {
public:
    SrtFeed() = default;
    ~SrtFeed();
    SrtFeed(const SrtFeed&) = delete;
    SrtFeed& operator=(const SrtFeed&) = delete;

    // Starts both processes on free ports and waits until the listener has its port and ffmpeg
    // has encoded its first frames. On failure the reason is in error() and nothing is left
    // running.
    bool start();
    void stop();

    // The address a media source plays the feed from: "srt://127.0.0.1:PORT?streamid=…".
    QString url(const QString& streamid) const;
    quint16 port() const { return m_srtPort; }
    QString error() const { return m_error; }

private:
    bool fail(const QString& reason);
    QString printed(const QString& log) const;

    QTemporaryDir m_logs; // what the processes print, so that no pipe fills up
    std::unique_ptr<QProcess> m_transmit;
    std::unique_ptr<QProcess> m_encoder;
    quint16 m_udpPort = 0;
    quint16 m_srtPort = 0;
    QString m_error;
};
