// Runs the Zude sandbox, the local stand-in for the Zude service, for development builds.

#include "zude_sandbox.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTextStream>

#include <cstdio>

using namespace Qt::StringLiterals;

// Validates the port, starts listening, registers one fresh setup code, prints how to use it, then
// logs requests from the event loop until the application quits. Exit code 2 means a bad port, 1 a
// failed listen.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"zude-sandbox"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"A local stand-in for the Zude service: setup codes, device sign-in, heartbeats, "
        "stream commands and the relay source, with a developer page."_s);
    parser.addHelpOption();
    const QCommandLineOption portOption(u"port"_s, u"Port to listen on (default 8080)."_s, u"N"_s,
                                        u"8080"_s);
    parser.addOption(portOption);
    parser.process(app);

    bool ok = false;
    // Text that is empty, negative or not a number clears ok. 70000 parses, so it needs the range
    // check: the quint16 cast below would turn it into 4464.
    const uint port = parser.value(portOption).toUInt(&ok);
    QTextStream err(stderr);
    if (!ok || port > 65535) {
        err << "zude-sandbox: --port takes a number from 0 to 65535\n";
        return 2;
    }

    ZudeSandbox sandbox;
    if (!sandbox.listen(quint16(port))) {
        err << "zude-sandbox: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }

    // Each call gives 48 hex characters from 24 random bytes. The array starts uninitialized, so
    // the loop must fill every byte.
    const auto token = [] {
        QByteArray raw(24, Qt::Uninitialized);
        for (char& c : raw)
            c = char(QRandomGenerator::global()->bounded(256));
        return QString::fromLatin1(raw.toHex());
    };
    // The bound is exclusive and short numbers are zero-padded, so the code always has six digits:
    // 42 becomes 000042.
    const QString code =
        u"%1"_s.arg(QRandomGenerator::global()->bounded(1000000), 6, 10, QLatin1Char('0'));
    sandbox.addSetupCode(
        code, SandboxGrant{u"sandbox-server"_s, token(), u"sandboxchannel"_s, {}, u"twitch"_s});

    const QString url = sandbox.url();
    QTextStream out(stdout);
    out << "Zude sandbox listening on " << url << "\n\n"
        << "Setup code: " << code
        << "  (Twitch profile #sandboxchannel, serverId \"sandbox-server\")\n\n"
        << "Point a development build at it:\n"
        << "  scripts/build -DONDRAKE_API_URL=" << url << " -DONDRAKE_APP_URL=" << url << "\n\n"
        << "Developer page (stream commands, setup codes, heartbeats, relay): " << url << "/\n"
        << "Queue a stream command from a script:\n"
        << "  curl -d 'text=#OndrakeLink_Cmd: StartStream' " << url << "/sandbox/command\n\n"
        << "Requests:\n";
    // QTextStream buffers, and exec() blocks below, so without this flush the setup code could
    // stay unseen.
    out.flush();

    // The lambda holds out by reference, so out must outlive the event loop.
    QObject::connect(&sandbox, &ZudeSandbox::requestReceived, [&out](const SandboxRequest& r) {
        out << "  " << r.method << ' ' << r.target << '\n';
        out.flush();
    });
    return app.exec();
}
