/*
 * Assembles a link session with its test peers and takes it to the stage a test asks for. The
 * sandbox listens before the service client is built, because the client needs its URL, and the
 * session comes last, on top of that client.
 */
#include "link_fixture.h"
#include "awaited.h"
#include "log_lines.h"

#include <QCoro/QCoroTask>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Timings LinkFixture::shortTimings() {
    Timings t;
    t.heartbeatInterval = 200ms;
    t.commandPollPause = 300ms;
    t.commandPollMinimum = 300ms;
    t.countdownTick = 40ms;
    t.userDisconnectHold = 100ms;
    t.obsHandshakeLimit = 300ms;
    // The quick look at OBS's port would add connection attempts: only where a test asks for it.
    t.obsPortCheck = 24h;
    return t;
}

// The obs member reads its limits from the timings member, so timings must stay declared before
// it.
LinkFixture::LinkFixture(Timings timings) : timings(timings) {
    sandbox.listen();
    zude = std::make_unique<ZudeClient>(sandbox.url(), timings.serviceCallLimit,
                                        timings.commandPollLimit);
    session = std::make_unique<LinkSession>(host, *zude, obs, chat, log, timings);
}

void LinkFixture::resumeLink(const QString& platform) {
    sandbox.addValidLink(u"srv"_s, u"tok"_s);
    session->resume(Session{u"pw"_s, u"192847"_s, u"MyChannel"_s, u"srv"_s, u"tok"_s, platform});
}

void LinkFixture::bringUpLink(const QString& platform) {
    resumeLink(platform);
    // A failed QVERIFY returns from this helper only; the calling test carries on, already marked
    // as failed.
    const auto up = awaited(session->bringUp({}, std::nullopt));
    QVERIFY(up.outcome == LinkSession::LinkUp::Outcome::Connected);
}

void LinkFixture::connectObs() {
    QVERIFY(awaited(obs.connect(obsServer.url())));
}

QStringList LinkFixture::logLines() const {
    return ::logLines(log);
}
