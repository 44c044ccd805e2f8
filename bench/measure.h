#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <vector>

// Figures the benchmarks share.

// A size line of /proc/self/status ("VmRSS:", "VmHWM:") in MiB, or -1.
inline double statusMiB(const QByteArray& key) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}
