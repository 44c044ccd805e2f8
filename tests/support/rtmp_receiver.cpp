/*
 * Runs nginx as an RTMP server on loopback and tells from its statistics page whether a stream is
 * being published. Starting picks the two ports, writes the configuration that names them,
 * launches nginx and polls the page until it answers. The same page later serves the publishing
 * check, so the HTTP port matters as much as the RTMP one.
 */
#include "rtmp_receiver.h"

#include "child_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

const QString modulePath = u"/usr/lib/nginx/modules/ngx_rtmp_module.so"_s;

// Port 0 lets the system choose. The probe closes on return, which frees the port for nginx to
// bind.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

RtmpReceiver::~RtmpReceiver() {
    stop();
}

QString RtmpReceiver::serverUrl() const {
    return u"rtmp://127.0.0.1:%1/live"_s.arg(m_rtmpPort);
}

bool RtmpReceiver::start() {
    // The folders are named because /usr/sbin is often missing from an ordinary user's path.
    if (QStandardPaths::findExecutable(u"nginx"_s, {u"/usr/sbin"_s, u"/usr/bin"_s}).isEmpty() ||
        !QFile::exists(modulePath)) {
        m_error = u"nginx with its RTMP module is not installed; scripts/deps installs it"_s;
        return false;
    }
    m_rtmpPort = freePort();
    m_httpPort = freePort();
    // In the text below, the prefix and the module path fill %1 and %2 in one call. Each later
    // arg() then fills the lowest marker left, so the RTMP port must come before the HTTP port.
    const QString prefix = m_prefix.path();
    // One process in the foreground: no master, no workers changing user, every path ours.
    const QString config = uR"(daemon off;
master_process off;
error_log %1/error.log info;
pid %1/nginx.pid;
load_module %2;
events { worker_connections 64; }
rtmp {
    server {
        listen 127.0.0.1:%3;
        application live { live on; record off; }
    }
}
http {
    access_log off;
    client_body_temp_path %1/body;
    proxy_temp_path %1/proxy;
    fastcgi_temp_path %1/fastcgi;
    uwsgi_temp_path %1/uwsgi;
    scgi_temp_path %1/scgi;
    server {
        listen 127.0.0.1:%4;
        location /stat { rtmp_stat all; }
    }
}
)"_s.arg(prefix, modulePath)
                               .arg(m_rtmpPort)
                               .arg(m_httpPort);
    QFile file(m_prefix.filePath(u"nginx.conf"_s));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        m_error = u"Could not write nginx's configuration into "_s + prefix;
        return false;
    }
    file.close();

    m_nginx = std::make_unique<QProcess>();
    m_nginx->setProcessChannelMode(QProcess::MergedChannels);
    m_nginx->setProgram(
        QStandardPaths::findExecutable(u"nginx"_s, {u"/usr/sbin"_s, u"/usr/bin"_s}));
    // The error log is given here too, because nginx opens one before it has read the
    // configuration.
    m_nginx->setArguments(
        {u"-p"_s, prefix, u"-c"_s, file.fileName(), u"-e"_s, m_prefix.filePath(u"error.log"_s)});
    m_nginx->start();
    if (!m_nginx->waitForStarted(5000)) {
        m_error = u"nginx could not be started: "_s + m_nginx->errorString();
        return false;
    }
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (m_nginx->state() == QProcess::NotRunning)
            break;
        // The <rtmp> element shows that the HTTP side answers and the RTMP module is loaded, which
        // an open port alone would not.
        if (statistics().contains(u"<rtmp>"_s))
            return true;
        QThread::msleep(50);
    }
    m_error = u"nginx did not answer. It printed: "_s + QString::fromLocal8Bit(m_nginx->readAll());
    return false;
}

void RtmpReceiver::stop() {
    stopProcess(m_nginx);
}

QString RtmpReceiver::statistics() const {
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, m_httpPort);
    if (!socket.waitForConnected(1000))
        return {};
    socket.write("GET /stat HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    // An HTTP/1.0 answer ends when the server closes the connection, and that ends the loop; 2 s
    // of silence ends it too. The result still has the HTTP headers in front, which the searches
    // for elements pass over.
    while (socket.waitForReadyRead(2000))
        answer += socket.readAll();
    answer += socket.readAll();
    return QString::fromUtf8(answer);
}

bool RtmpReceiver::isPublishing(const QString& streamKey) const {
    // Each stream is a <stream> element with its <name>; a publisher adds <publishing/>.
    static const QRegularExpression stream(u"<stream>(.*?)</stream>"_s,
                                           QRegularExpression::DotMatchesEverythingOption);
    const QString page = statistics();
    // The match is the shortest one, so name and publishing mark are looked for within one stream.
    // A stream "test" that has only viewers gives false even while "other" is published, and the
    // closing tag keeps "test" from matching "test2".
    for (auto it = stream.globalMatch(page); it.hasNext();) {
        const QString body = it.next().captured(1);
        if (body.contains(u"<name>"_s + streamKey + u"</name>"_s) &&
            body.contains(u"<publishing/>"_s))
            return true;
    }
    return false;
}
