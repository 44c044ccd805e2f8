/*
 * Carries out update checks and installs by asking the host, and mirrors each step into the update
 * status and the log. Both operations begin by asking the host for an update, whose answer has
 * three forms: an error, an empty value for no update, or the update itself. Installing then
 * passes through download, a short delay and restart, and its failures meet in one place at the
 * end.
 */
#include "flows/update_flow.h"

#include "flows/activity_log.h"
#include "flows/flows_logging.h"
#include "flows/update_status.h"
#include "host/host_services.h"

#include <QCoro/QCoroTimer>

using namespace Qt::StringLiterals;

UpdateFlow::UpdateFlow(UpdateStatus& status, HostServices& host, ActivityLog& log, Timings timings,
                       QObject* parent)
    : QObject(parent), m_status(status), m_host(host), m_log(log), m_timings(timings) {}

// Adding half the total before dividing rounds to the nearest percent: 1 of 200 gives (200 + 200)
// / 400 = 1, and 1 of 3 gives 203 / 6 = 33. An unknown total gives 0, and receiving more than
// announced stays at 100.
int UpdateFlow::percent(qint64 received, qint64 total) {
    if (total <= 0)
        return 0;
    return int(std::min<qint64>(100, (received * 200 + total) / (2 * total)));
}

QCoro::Task<> UpdateFlow::checkForUpdates(bool userInitiated) {
    m_status.setChecking(true);
    const auto found = co_await m_host.checkForUpdate();
    if (!found) {
        // The failure's own text is for developers; the silent check says nothing at all.
        qCDebug(lcUpdate) << "Update check failed:" << found.error();
        if (userInitiated)
            m_log.add(u"Could not check for updates right now."_s, ActivityLog::Kind::Error);
    } else if (*found) {
        qCInfo(lcUpdate).noquote() << "Update available: v" + (*found)->version;
        m_status.setAvailable((*found)->version);
        if (userInitiated)
            m_log.add(u"Update available: v"_s + (*found)->version, ActivityLog::Kind::Success);
    } else if (userInitiated) {
        m_log.add(u"Ondrake Zude is up to date."_s, ActivityLog::Kind::Success);
    }
    // Reached on success and failure alike, so the checking state doesn't stick.
    m_status.setChecking(false);
}

// Checks again instead of relying on an earlier result, because the download needs the rid of the
// update just found.
QCoro::Task<> UpdateFlow::installUpdate() {
    m_status.setUpdating(true, 0);
    const auto found = co_await m_host.checkForUpdate();
    if (found && !*found) {
        m_status.setUpdating(false, std::nullopt);
        m_log.add(u"No update to install right now."_s);
        co_return;
    }

    HostResult<UpdateInstall> installed;
    if (!found) {
        installed = std::unexpected(found.error());
    } else {
        qint64 total = 0;
        qint64 received = 0;
        // Named first: g++ 12 mishandles a temporary with captures inside a co_await expression.
        const std::function<void(const UpdateProgressEvent&)> progress =
            [this, &total, &received](const UpdateProgressEvent& event) {
                switch (event.event) {
                case UpdateProgressEvent::Kind::Started:
                    // Without an announced length the total stays 0, so no percentage is reported
                    // until Finished sets 100.
                    total = event.contentLength.value_or(0);
                    break;
                case UpdateProgressEvent::Kind::Progress:
                    received += event.chunkLength;
                    if (total > 0)
                        m_status.setUpdating(true, percent(received, total));
                    break;
                case UpdateProgressEvent::Kind::Finished:
                    m_status.setUpdating(true, 100);
                    break;
                }
            };
        // The callback refers to the two counters in this coroutine's frame, which stay alive
        // while the download is awaited.
        installed = co_await m_host.downloadAndInstallUpdate((*found)->rid, progress);
    }
    // The installer restarts the program, which is ending: the steps for a finished install are not
    // for this case.
    if (installed && *installed == UpdateInstall::InstallerStarted)
        co_return;
    HostResult<> restarted;
    // An error from the check or the install skips the restart and joins the failure path below.
    if (!installed) {
        restarted = std::unexpected(installed.error());
    } else {
        m_log.add(u"Update installed — restarting Ondrake Zude..."_s, ActivityLog::Kind::Success);
        co_await QCoro::sleepFor(m_timings.restartDelay);
        restarted = co_await m_host.restartApp();
        if (restarted)
            co_return;
    }
    qCWarning(lcUpdate) << "Update failed" << restarted.error();
    m_log.add(u"Update could not restart automatically: "_s + restarted.error() +
                  u". Please quit and reopen Ondrake Zude."_s,
              ActivityLog::Kind::Error);
    // Only failures get here; after a successful restart the status stays "updating" until the
    // program ends.
    m_status.setUpdating(false, std::nullopt);
}
