// Under Wine, QProcess and a Linux program: Wine starts it (its CreateProcess runs ELF files; a
// plain CreateProcess + WaitForSingleObject waits for it and reads its exit code), but QProcess
// cannot wait for it. This is why tst_signature_check, which signs with the minisign command,
// runs on Linux only.
//
//   P=$(scripts/windows-toolchain --prefix)
//   scripts/trixie-root run --bind "$P" --bind "$PWD" -- x86_64-w64-mingw32-g++-posix -std=c++17 \
//       -I"$P/include" -I"$P/include/QtCore" "$PWD/tools/wine/qprocess_linux_child_probe.cpp" \
//       -L"$P/lib" -lQt6Core -o /tmp/qprocess_probe.exe
//   scripts/wine-run /tmp/qprocess_probe.exe 'Z:\usr\bin\minisign' -v
//
// Seen with Wine 8.0 and Qt 6.8.2: "started 1 finished 0 exit code 0 error "Unknown error"" at
// once for the Linux minisign; a Windows child ('C:\windows\system32\cmd.exe' /c echo hi) gives
// "finished 1".
#include <QCoreApplication>
#include <QProcess>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (app.arguments().size() < 2) {
        std::fprintf(stderr, "usage: qprocess_probe PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    QProcess process;
    process.start(app.arguments().at(1), app.arguments().mid(2));
    const bool started = process.waitForStarted(10000);
    const bool finished = process.waitForFinished(10000);
    std::printf("started %d finished %d exit code %d error \"%s\" output \"%s\"\n", started,
                finished, process.exitCode(), qPrintable(process.errorString()),
                process.readAll().trimmed().constData());
    return finished ? 0 : 1;
}
