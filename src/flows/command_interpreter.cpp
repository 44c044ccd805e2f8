/*
 * Turns one command text into calls on OBS or the host and writes the request and its outcome to
 * the activity log. handleCommand() compares the text with the known commands in turn; scene and
 * stream commands are awaited to their end, so the caller resumes only after OBS has answered. A
 * relay change is merely passed on as a signal, and a shutdown is left to a timer.
 */
#include "flows/command_interpreter.h"

#include "common/blanks.h"
#include "common/launch.h"
#include "common/lower_case.h"
#include "flows/activity_log.h"
#include "host/host_services.h"
#include "obs/obs_client.h"

#include <QJsonArray>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
const QString prefix = u"#OndrakeLink_Cmd: "_s;
const QString sceneSwitch = prefix + u"SceneSwitch: "_s;
} // namespace

CommandInterpreter::CommandInterpreter(ObsClient& obs, HostServices& host, ActivityLog& log,
                                       Timings timings, QObject* parent)
    : QObject(parent), m_obs(obs), m_host(host), m_log(log), m_timings(timings) {}

QCoro::Task<> CommandInterpreter::handleCommand(QString text) {
    // Scene switching is the one command with an argument, hence a prefix test where the others
    // need equality. "#OndrakeLink_Cmd: SceneSwitch: Live" gives the name "Live".
    if (text.startsWith(sceneSwitch)) {
        co_await switchScene(trimBlanks(QStringView(text).sliced(sceneSwitch.size())).toString());
    } else if (text == prefix + u"RelayChanged"_s) {
        m_log.add(u"Your relay's address changed"_s, ActivityLog::Kind::Incoming);
        emit relayChanged();
    } else if (text == prefix + u"OpenOBS"_s) {
        m_log.add(u"Launch OBS requested"_s, ActivityLog::Kind::Incoming);
        const auto launched = co_await m_host.launchObs();
        if (launched)
            m_log.add(u"OBS launch started"_s, ActivityLog::Kind::Success);
        else
            m_log.add(u"Error launching OBS: "_s + launched.error(), ActivityLog::Kind::Error);
    } else if (text == prefix + u"ShutdownPC"_s) {
        m_log.add(u"Shutdown requested from your stream controls"_s, ActivityLog::Kind::Error);
        // The command returns at once and the shutdown follows after the delay. With this object
        // as the timer's context, destroying the interpreter before then cancels it.
        QTimer::singleShot(m_timings.shutdownDelay, this, [this] { launch(this, shutdownPc()); });
    } else if (text == prefix + u"StartStream"_s) {
        co_await streamRequest(u"StartStream"_s, u"Start stream requested"_s, u"Stream started"_s,
                               u"OBS Error starting stream"_s);
    } else if (text == prefix + u"StopStream"_s) {
        co_await streamRequest(u"StopStream"_s, u"Stop stream requested"_s, u"Stream stopped"_s,
                               u"OBS Error stopping stream"_s);
    }
}

QCoro::Task<> CommandInterpreter::shutdownPc() {
    const auto done = co_await m_host.shutdownPc();
    if (!done)
        m_log.add(u"Error shutting down: "_s + done.error(), ActivityLog::Kind::Error);
}

QCoro::Task<> CommandInterpreter::streamRequest(QString request, QString requested, QString done,
                                                QString failed) {
    m_log.add(requested, ActivityLog::Kind::Incoming);
    const auto answer = co_await m_obs.call(request);
    m_log.add(answer ? done : failed,
              answer ? ActivityLog::Kind::Success : ActivityLog::Kind::Error);
}

// Tries the name as given first, so an exact match costs a single request. Only when OBS refuses
// does it fetch the scene list and retry with a name that differs in case alone.
QCoro::Task<> CommandInterpreter::switchScene(QString name) {
    m_log.add(u"Scene switch requested: "_s + name, ActivityLog::Kind::Incoming);
    const QJsonObject exact{{u"sceneName"_s, name}};
    const auto first = co_await m_obs.call(u"SetCurrentProgramScene"_s, exact);
    if (first) {
        m_log.add(u"Scene changed to "_s + name, ActivityLog::Kind::Success);
        co_return;
    }
    // Kept for both later failure paths: if the list request or the retry fails too, the log shows
    // why the first attempt failed.
    const QString firstFailure = first.error().text();
    const auto failed = [&] {
        m_log.add(u"OBS Error switching to "_s + name + u": "_s + firstFailure,
                  ActivityLog::Kind::Error);
    };

    const auto list = co_await m_obs.call(u"GetSceneList"_s);
    if (!list) {
        failed();
        co_return;
    }
    const QString wanted = lowerCased(name);
    QStringList available;
    std::optional<QString> match;
    for (const QJsonValue& scene : list->value(u"scenes"_s).toArray()) {
        const QString sceneName = scene.toObject().value(u"sceneName"_s).toVariant().toString();
        available << sceneName;
        // The first match in OBS's order wins: "live" picks "Live" even if "LIVE" follows. The
        // loop still runs on, because the "not found" line needs the full list of names.
        if (!match && lowerCased(sceneName) == wanted)
            match = sceneName;
    }
    if (!match) {
        m_log.add(u"Scene \""_s + name + u"\" was not found. Available: "_s +
                      available.join(u", "_s),
                  ActivityLog::Kind::Error);
        co_return;
    }
    const QJsonObject found{{u"sceneName"_s, *match}};
    if (co_await m_obs.call(u"SetCurrentProgramScene"_s, found))
        m_log.add(u"Scene changed to "_s + *match, ActivityLog::Kind::Success);
    else
        failed();
}
