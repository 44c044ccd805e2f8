// Saves two sessions in turn, for ever, into the folder it is given; says "ready" after the
// first save. A test kills it in the middle of saving.

#include "host/session_store.h"
#include "session_samples.h"

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 2)
        return 2;
    const SessionStore store(QString::fromLocal8Bit(argv[1]));
    if (!store.save(sessionSampleA()))
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        if (!store.save(sessionSampleB()) || !store.save(sessionSampleA()))
            return 1;
    }
}
