/*
 * Provides a live test picture over SRT with two child processes: ffmpeg encodes a pattern and
 * sends it over UDP to srt-live-transmit, which offers it to SRT callers. The relay is started and
 * has its ports before the encoder begins, and start() succeeds only once frames have been
 * encoded. Both write their output to files in m_logs, from which progress and error texts are
 * read.
 */
#include "srt_feed.h"

#include "child_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QUdpSocket>

using namespace Qt::StringLiterals;

namespace {

// SRT runs over UDP, so this serves both the incoming and the outgoing port.
quint16 freeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// Whether some process has a UDP socket bound to 127.0.0.1:port, read from the kernel's table so
// that looking does not take the port itself.
bool udpPortBound(quint16 port) {
    QFile table(u"/proc/net/udp"_s);
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The table shows address and port in hexadecimal, the address with its bytes reversed. Port
    // 4455 gives "0100007F:1167", and port 80 is padded to "0100007F:0050".
    const QByteArray local =
        "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        // Lines are indented and padded with spaces, which simplified() reduces to single ones;
        // field 0 is then the row number and field 1 the local address.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 1 && fields.at(1) == local)
            return true;
    }
    return false;
}

} // namespace

SrtFeed::~SrtFeed() {
    stop();
}

QString SrtFeed::url(const QString& streamid) const {
    return u"srt://127.0.0.1:%1?streamid=%2"_s.arg(m_srtPort).arg(streamid);
}

// A file that does not exist yet reads as empty, so callers can poll for it. The last 2000
// characters are enough for the newest reports.
QString SrtFeed::printed(const QString& log) const {
    QFile file(m_logs.filePath(log));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).right(2000)
                                          : QString();
}

// Stops whatever part of the feed already runs, so a failed start leaves no process behind.
// Returning false lets callers report and leave in one statement.
bool SrtFeed::fail(const QString& reason) {
    m_error = reason;
    stop();
    return false;
}

bool SrtFeed::start() {
    const QString ffmpeg = QStandardPaths::findExecutable(u"ffmpeg"_s);
    const QString transmit = QStandardPaths::findExecutable(u"srt-live-transmit"_s);
    if (ffmpeg.isEmpty() || transmit.isEmpty())
        return fail(u"ffmpeg or srt-live-transmit (srt-tools) is not installed; "
                    "scripts/deps --test installs them"_s);
    // Ends an earlier run before new ports are stored and the process objects are replaced.
    stop();
    m_udpPort = freeUdpPort();
    // The first probe has already released its port, so the system could hand out the same one
    // again.
    do
        m_srtPort = freeUdpPort();
    while (m_srtPort == m_udpPort);

    // The relay: MPEG-TS in over loopback UDP, out to one SRT caller at a time; it listens again
    // when a caller leaves.
    m_transmit = std::make_unique<QProcess>();
    m_transmit->setProcessChannelMode(QProcess::MergedChannels);
    m_transmit->setStandardOutputFile(m_logs.filePath(u"transmit.log"_s));
    m_transmit->setProgram(transmit);
    m_transmit->setArguments({u"udp://127.0.0.1:%1"_s.arg(m_udpPort),
                              u"srt://127.0.0.1:%1?mode=listener"_s.arg(m_srtPort)});
    m_transmit->start();
    if (!m_transmit->waitForStarted(5000))
        return fail(u"srt-live-transmit could not be started: "_s + m_transmit->errorString());
    QDeadlineTimer deadline(10000);
    // UDP packets sent to an unbound port are lost, so the encoder has to wait for the relay's
    // input; the SRT port must be open before a caller is given the URL.
    while (!(udpPortBound(m_udpPort) && udpPortBound(m_srtPort))) {
        if (m_transmit->state() == QProcess::NotRunning || deadline.hasExpired())
            return fail(u"srt-live-transmit did not take its ports. It printed: "_s +
                        printed(u"transmit.log"_s));
        QThread::msleep(50);
    }

    // The picture: a moving test pattern in real time, short GOPs so that a new caller gets a
    // picture soon.
    m_encoder = std::make_unique<QProcess>();
    m_encoder->setProcessChannelMode(QProcess::MergedChannels);
    m_encoder->setStandardOutputFile(m_logs.filePath(u"ffmpeg.log"_s));
    m_encoder->setProgram(ffmpeg);
    // The log path is added on its own because the options below are split at spaces, which would
    // break a path containing one. At 10 frames a second, a GOP of 5 brings a full picture every
    // half second.
    QStringList arguments{u"-progress"_s, m_logs.filePath(u"progress"_s)};
    arguments +=
        u"-nostdin -hide_banner -loglevel error -stats_period 0.5 -re -f lavfi -i "
        "testsrc=size=320x180:rate=10 -c:v mpeg2video -g 5 -b:v 300k -f mpegts"_s.split(u' ');
    arguments << u"udp://127.0.0.1:%1?pkt_size=1316"_s.arg(m_udpPort);
    m_encoder->setArguments(arguments);
    m_encoder->start();
    if (!m_encoder->waitForStarted(5000))
        return fail(u"ffmpeg could not be started: "_s + m_encoder->errorString());
    // Its progress report counts encoded frames.
    static const QRegularExpression frames(u"(?:^|\n)frame=[1-9]"_s);
    // The encoder gets its own 20 s, whatever the relay has used up.
    deadline.setRemainingTime(20000);
    while (!frames.match(printed(u"progress"_s)).hasMatch()) {
        if (m_encoder->state() == QProcess::NotRunning || deadline.hasExpired())
            return fail(u"ffmpeg did not encode the test pattern. It printed: "_s +
                        printed(u"ffmpeg.log"_s));
        QThread::msleep(100);
    }
    return true;
}

void SrtFeed::stop() {
    // The encoder stops first, so that it does not go on sending to a relay that has gone.
    stopProcess(m_encoder);
    stopProcess(m_transmit);
}
