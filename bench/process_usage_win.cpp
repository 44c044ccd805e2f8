#include "process_usage.h"

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

namespace {

// FILETIME counts 100 ns. Windows charges CPU time at its scheduler's tick (about 15.6 ms), so the
// CPU time of a short phase reads coarse.
double microseconds(const FILETIME& time) {
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return value.QuadPart / 10.0;
}

double cpuUs(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return -1;
    return microseconds(kernel) + microseconds(user);
}

// Working set: the pages resident in memory, Windows' counterpart of RSS.
double workingSetMiB(bool peak) {
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return -1;
    return (peak ? counters.PeakWorkingSetSize : counters.WorkingSetSize) / 1048576.0;
}

} // namespace

double processCpuUs() {
    return cpuUs(GetCurrentProcess());
}

double threadCpuUs() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return -1;
    return microseconds(kernel) + microseconds(user);
}

double processCpuUs(qint64 pid) {
    if (pid <= 0)
        return -1;
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return -1;
    const double us = cpuUs(process);
    CloseHandle(process);
    return us;
}

double residentMiB() {
    return workingSetMiB(false);
}

double peakResidentMiB() {
    return workingSetMiB(true);
}
