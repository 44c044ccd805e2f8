/*
 * Takes CPU time from getrusage, the thread's clock or /proc/PID/stat, and memory from
 * /proc/self/status. CPU figures are running totals, so a caller subtracts two readings to cost a
 * phase.
 */
#include "process_usage.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

// A size line of /proc/self/status ("VmRSS:", "VmHWM:") in MiB, or -1.
double statusMiB(const QByteArray& key) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // The kernel gives these sizes in kB: "VmRSS:   20480 kB" leaves "20480" after trimming
        // and splitting, hence 20 MiB.
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

} // namespace

double processCpuUs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

double threadCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// utime + stime of /proc/PID/stat.
double processCpuUs(qint64 pid) {
    if (pid <= 0)
        return -1;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // The command name may hold blanks; the fields after it do not.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return -1;
    // Skipping ") " makes the state, field 3 of the line, fields[0], so utime and stime (14 and
    // 15) are fields[11] and [12].
    const QList<QByteArray> fields = stat.mid(nameEnd + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // Clock ticks to microseconds: at 100 ticks a second, each counts 10000.
    return (fields[11].toDouble() + fields[12].toDouble()) * (1e6 / sysconf(_SC_CLK_TCK));
}

double residentMiB() {
    return statusMiB("VmRSS:");
}

double peakResidentMiB() {
    return statusMiB("VmHWM:");
}
