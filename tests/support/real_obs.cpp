/*
 * Runs an OBS Studio process with a generated configuration on an Xvfb display and reports when
 * its WebSocket port accepts connections. Starting goes in a fixed order: configuration files,
 * display, OBS, then polling of the port, and a failing step leaves its reason in m_error. Both
 * processes get their command line through setCommand, which hides whether they run on the host or
 * in the root. The display outlives a killed OBS, so a later start can use it again.
 */
#include "real_obs.h"

#include "child_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <unistd.h>

#ifndef BIND_LOOPBACK_LIBRARY
#error "BIND_LOOPBACK_LIBRARY must name the preload library"
#endif
#ifndef TRIXIE_ROOT_SCRIPT
#error "TRIXIE_ROOT_SCRIPT must name scripts/trixie-root"
#endif

using namespace Qt::StringLiterals;

namespace {

// Creates the missing parent folders first, since QFile does not, and replaces what the file held.
// True only when the write took the full content.
bool writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// One entry of the collection's source list: a scene with no items in it. OBS keeps scenes as
// sources, so each one is listed here as well as in the scene order.
QJsonObject sceneSource(const QString& name) {
    return {{u"id"_s, u"scene"_s},
            {u"versioned_id"_s, u"scene"_s},
            {u"name"_s, name},
            {u"enabled"_s, true},
            {u"settings"_s, QJsonObject{{u"id_counter"_s, 0}, {u"items"_s, QJsonArray()}}}};
}

// The process under `top` (or `top` itself) that runs `name`: in the root, OBS runs under sudo
// when the tests are not run as root.
pid_t descendantNamed(pid_t top, const QByteArray& name) {
    // Searches breadth first: the list grows while it is walked, which is why the loop goes by
    // index. If process 100 is sudo and its children file reads "101 ", 101 is appended and looked
    // at next. A process that has ended meanwhile has no readable files and is passed over. 0
    // means that no process matched.
    QList<pid_t> family{top};
    for (qsizetype i = 0; i < family.size(); ++i) {
        QFile comm(u"/proc/%1/comm"_s.arg(family.at(i)));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return family.at(i);
        QFile children(u"/proc/%1/task/%1/children"_s.arg(family.at(i)));
        if (children.open(QIODevice::ReadOnly)) {
            for (const QByteArray& child : children.readAll().split(' '))
                if (!child.trimmed().isEmpty())
                    family.append(pid_t(child.trimmed().toLong()));
        }
    }
    return 0;
}

} // namespace

ObsVersion obsVersionUnderTest() {
    return qgetenv("ONDRAKE_REAL_OBS") == "30" ? ObsVersion::Obs30 : ObsVersion::Obs29;
}

RealObs::RealObs(Options options) : m_options(std::move(options)) {}

RealObs::~RealObs() {
    stop();
}

QString RealObs::url() const {
    return u"ws://127.0.0.1:%1"_s.arg(m_options.port);
}

QString RealObs::output() const {
    // Reading empties the process's buffer, so a second call gives only what was printed since.
    // The last 4000 characters are kept, where the reason for a failure usually stands.
    return m_obs ? QString::fromLocal8Bit(m_obs->readAll()).right(4000) : QString();
}

bool RealObs::writeConfiguration() {
    // The name "Test" ties these files together: the global settings, the folder and file names
    // and OBS's command line all use it, so it has to change in all of them at once.
    const QString config = m_home.filePath(u".config/obs-studio"_s);
    const QByteArray global =
        "[General]\nFirstRun=true\nEnableAutoUpdates=false\nWarnBeforeStartingStream=false\n"
        "WarnBeforeStoppingStream=false\nConfirmOnExit=false\n"
        "[Basic]\nProfile=Test\nProfileDir=Test\nSceneCollection=Test\nSceneCollectionFile=Test\n"
        "[OBSWebSocket]\nFirstLoad=false\nServerEnabled=true\nServerPort=" +
        QByteArray::number(m_options.port) +
        "\nAlertsEnabled=false\nAuthRequired=" + (m_options.password.isEmpty() ? "false" : "true") +
        "\nServerPassword=" + m_options.password.toUtf8() + "\n";
    const QByteArray profile =
        "[General]\nName=Test\n"
        "[Video]\nBaseCX=320\nBaseCY=180\nOutputCX=320\nOutputCY=180\nFPSType=1\nFPSInt=10\n"
        "[Output]\nMode=Simple\n"
        "[SimpleOutput]\nVBitrate=300\nStreamEncoder=x264\nPreset=ultrafast\n";
    const QByteArray service =
        QJsonDocument(QJsonObject{{u"type"_s, u"rtmp_custom"_s},
                                  {u"settings"_s, QJsonObject{{u"server"_s, m_options.streamServer},
                                                              {u"key"_s, m_options.streamKey},
                                                              {u"use_auth"_s, false}}}})
            .toJson(QJsonDocument::Compact);

    // Each scene goes into both lists, in the order of the options; the first one becomes the
    // current scene in preview and program. With no scenes given, value(0) yields an empty name
    // rather than failing.
    QJsonArray order;
    QJsonArray sources;
    for (const QString& scene : m_options.scenes) {
        order.append(QJsonObject{{u"name"_s, scene}});
        sources.append(sceneSource(scene));
    }
    const QString first = m_options.scenes.value(0);
    const QJsonObject collection{{u"name"_s, u"Test"_s},
                                 {u"current_scene"_s, first},
                                 {u"current_program_scene"_s, first},
                                 {u"scene_order"_s, order},
                                 {u"sources"_s, sources},
                                 {u"groups"_s, QJsonArray()},
                                 {u"transitions"_s, QJsonArray()}};

    // obs-websocket 5.5 (OBS 30) keeps its settings in a file of its own.
    const QByteArray webSocket =
        QJsonDocument(QJsonObject{{u"first_load"_s, false},
                                  {u"server_enabled"_s, true},
                                  {u"server_port"_s, m_options.port},
                                  {u"alerts_enabled"_s, false},
                                  {u"auth_required"_s, !m_options.password.isEmpty()},
                                  {u"server_password"_s, m_options.password}})
            .toJson(QJsonDocument::Compact);

    // The files are written one after another and the first failure ends the chain, so false can
    // leave some of them in place. Both WebSocket settings files are written for either release.
    return writeFile(config + u"/global.ini"_s, global) &&
           writeFile(config + u"/plugin_config/obs-websocket/config.json"_s, webSocket) &&
           writeFile(config + u"/basic/profiles/Test/basic.ini"_s, profile) &&
           writeFile(config + u"/basic/profiles/Test/service.json"_s, service) &&
           writeFile(config + u"/basic/scenes/Test.json"_s, QJsonDocument(collection).toJson());
}

void RealObs::setCommand(QProcess& process, const QStringList& command,
                         const QList<std::pair<QString, QString>>& variables) const {
    // On the host the process inherits the caller's environment, with the given variables
    // replacing those of the same name. WAYLAND_DISPLAY is taken out so that a desktop session's
    // compositor is not used in place of the virtual display.
    if (m_options.version == ObsVersion::Obs29) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"WAYLAND_DISPLAY"_s);
        for (const auto& [name, value] : variables)
            environment.insert(name, value);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_home.path());
        process.setProgram(command.first());
        process.setArguments(command.mid(1));
        return;
    }
    // In the root, as the calling user, with only these variables; the temporary HOME and the
    // preload library are bound in at their own paths (the X socket is in /tmp, which is too).
    QStringList arguments{u"run"_s,
                          u"--user"_s,
                          u"%1:%2"_s.arg(getuid()).arg(getgid()),
                          u"--bind"_s,
                          m_home.path(),
                          u"--bind"_s,
                          QFileInfo(QStringLiteral(BIND_LOOPBACK_LIBRARY)).path(),
                          u"--"_s,
                          u"env"_s,
                          u"-i"_s,
                          u"--chdir="_s + m_home.path(),
                          u"PATH=/usr/bin:/bin"_s,
                          u"LANG=C.UTF-8"_s};
    // env reads NAME=value words until the first word without an equals sign, which it runs as the
    // command; the variables therefore have to come before it, as in "DISPLAY=:99 obs --multi".
    for (const auto& [name, value] : variables)
        arguments << name + u'=' + value;
    process.setProgram(QStringLiteral(TRIXIE_ROOT_SCRIPT));
    process.setArguments(arguments + command);
}

bool RealObs::startDisplay() {
    // Xvfb picks a free display itself and prints its number.
    m_display = std::make_unique<QProcess>();
    // The two output channels stay separate here, unlike OBS's: standard output then carries the
    // display number and standard error the messages used in the error text.
    setCommand(*m_display,
               {u"Xvfb"_s, u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x720x24"_s,
                u"-nolisten"_s, u"tcp"_s},
               {});
    m_display->start();
    if (!m_display->waitForStarted(5000)) {
        m_error = u"Xvfb could not be started: "_s + m_display->errorString();
        return false;
    }
    QDeadlineTimer deadline(10000);
    QByteArray printed;
    // The number may arrive in pieces, so it counts only once its line is complete: "9" followed
    // by "9\n" is display 99, not 9. The deadline covers all the reads together.
    while (!printed.contains('\n') && !deadline.hasExpired()) {
        if (!m_display->waitForReadyRead(int(deadline.remainingTime())))
            break;
        printed += m_display->readAllStandardOutput();
    }
    if (!printed.contains('\n')) {
        m_error = u"Xvfb did not report a display: "_s +
                  QString::fromLocal8Bit(m_display->readAllStandardError());
        return false;
    }
    // For "99\n" the display name becomes ":99", the form that DISPLAY takes.
    m_displayName = u":"_s + QString::fromLatin1(printed.trimmed());
    return true;
}

bool RealObs::waitForPort(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (m_obs->state() == QProcess::NotRunning) {
            m_error = u"OBS exited before its WebSocket server accepted connections (code %1). "
                      "Its output:\n"_s.arg(m_obs->exitCode()) +
                      output();
            if (m_options.version == ObsVersion::Obs30)
                m_error += u"\nOBS 30 runs from the Debian 13 root that scripts/deps prepares."_s;
            return false;
        }
        // A fresh socket for each try, closed again at the end of the round. An attempt may take
        // 200 ms and the pause adds 100 ms, so the wait can overrun its limit slightly.
        QTcpSocket probe;
        probe.connectToHost(u"127.0.0.1"_s, m_options.port);
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(100);
    }
    m_error = u"OBS's WebSocket port %1 did not accept connections within %2 ms. Its output:\n"_s
                  .arg(m_options.port)
                  .arg(timeoutMs) +
              output();
    return false;
}

bool RealObs::start() {
    // Only OBS 29 is looked up on the host's path; OBS 30 lives in the root, where this search
    // would not see it.
    if (m_options.version == ObsVersion::Obs29 &&
        QStandardPaths::findExecutable(u"obs"_s).isEmpty()) {
        m_error = u"OBS Studio (the obs command) is not installed; scripts/deps installs it"_s;
        return false;
    }
    if (!m_home.isValid() || !writeConfiguration()) {
        m_error = u"Could not write OBS's configuration into "_s + m_home.path();
        return false;
    }
    // A display that still runs is kept, which makes starting again after kill() quicker and
    // leaves m_displayName valid.
    if ((!m_display || m_display->state() != QProcess::Running) && !startDisplay())
        return false;

    // Built only now because startDisplay sets m_displayName. The same list serves both releases.
    QList<std::pair<QString, QString>> variables{
        {u"HOME"_s, m_home.path()},       {u"XDG_CONFIG_HOME"_s, m_home.filePath(u".config"_s)},
        {u"DISPLAY"_s, m_displayName},    {u"LD_PRELOAD"_s, QStringLiteral(BIND_LOOPBACK_LIBRARY)},
        {u"QT_QPA_PLATFORM"_s, u"xcb"_s}, {u"no_proxy"_s, QString()}};
    // OBS's service-list update must fail at once, locally.
    for (const QString& proxy :
         {u"http_proxy"_s, u"https_proxy"_s, u"HTTP_PROXY"_s, u"HTTPS_PROXY"_s})
        variables.append({proxy, u"http://127.0.0.1:9"_s});
    QStringList command{u"obs"_s,
                        u"--multi"_s,
                        u"--minimize-to-tray"_s,
                        u"--disable-updater"_s,
                        u"--disable-missing-files-check"_s,
                        u"--websocket_ipv4_only"_s,
                        u"--profile"_s,
                        u"Test"_s,
                        u"--collection"_s,
                        u"Test"_s};
    // After a crash OBS 30 offers a safe mode, which has the WebSocket server off; 29 lacks it.
    if (m_options.version == ObsVersion::Obs30)
        command << u"--disable-shutdown-check"_s;

    m_obs = std::make_unique<QProcess>();
    // With the channels merged, output() can quote warnings and errors in the order they were
    // printed.
    m_obs->setProcessChannelMode(QProcess::MergedChannels);
    setCommand(*m_obs, command, variables);
    m_obs->start();
    if (!m_obs->waitForStarted(10000)) {
        m_error = u"OBS could not be started: "_s + m_obs->errorString();
        return false;
    }
    return waitForPort(60000);
}

void RealObs::kill() {
    if (!m_obs)
        return;
    // The process started here may be only a wrapper around OBS. Killing the wrapper could leave
    // OBS running and holding its port, so OBS itself is looked up and gets the signal. When it is
    // not found, the started process is killed instead.
    if (const pid_t obs = descendantNamed(pid_t(m_obs->processId()), "obs"))
        ::kill(obs, SIGKILL);
    else
        m_obs->kill();
    // Waits for the end before dropping the process object, so that a following start() does not
    // meet the old OBS. The null pointer then marks that there is none, and another kill() does
    // nothing.
    m_obs->waitForFinished(5000);
    m_obs.reset();
}

void RealObs::stop() {
    // OBS goes first: without its display it would be torn down by the lost X connection instead
    // of being stopped.
    stopProcess(m_obs);
    stopProcess(m_display);
}
