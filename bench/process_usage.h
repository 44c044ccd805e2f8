#pragma once

#include <QtGlobal>

// CPU time and memory as the benchmarks report them, read from the system by
// process_usage_unix.cpp or process_usage_win.cpp.

// User + system CPU time in microseconds: this process's, the calling thread's, and another
// process's (-1 when it cannot be read).
double processCpuUs();
double threadCpuUs();
double processCpuUs(qint64 pid);

// This process's resident memory now and at its peak so far, in MiB; -1 when unknown.
double residentMiB();
double peakResidentMiB();
