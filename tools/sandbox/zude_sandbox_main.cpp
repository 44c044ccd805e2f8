// Runs the Zude sandbox, the local stand-in for the Zude service, for development builds.

#include "demo_obs.h"
#include "fake_chat_server.h"
#include "host/release_comment.h"
#include "minisign_tool.h"
#include "sandbox_pages.h"
#include "zude_sandbox.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The demo update's installer: it installs nothing and starts the program again, the way a real
// installer ends.
constexpr QByteArrayView standInInstaller = R"(#!/bin/sh
# Stand-in installer of the Zude sandbox's demo update.
relaunch=""
while [ $# -gt 0 ]; do
    if [ "$1" = "--relaunch" ] && [ $# -gt 1 ]; then relaunch=$2; shift; fi
    shift
done
echo "Stand-in installer: nothing to install in the demo; starting Ondrake Zude again." >&2
sleep 1
[ -n "$relaunch" ] && exec "$relaunch"
)";

// Offers `version` of the program: `installer` (the stand-in when empty) under the platform key
// `platform`, signed with the minisign secret key at `keyPath` (made without a password) as a
// release is, with the version and the platform key in the trusted comment.
bool offerDemoUpdate(ZudeSandbox& sandbox, const QString& keyPath, const QString& version,
                     const QString& installerPath, const QString& platform) {
    const QFileInfo key(keyPath);
    // Checked first, so that a wrong path or a missing minisign ends here before the installer is
    // read.
    if (!key.isFile() || !MinisignTool::isInstalled())
        return false;
    QByteArray installer = standInInstaller.toByteArray();
    QByteArray name = "ondrake-link-installer";
    if (!installerPath.isEmpty()) {
        QFile file(installerPath);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        installer = file.readAll();
        // Only the file name is kept, not its directory: `/tmp/setup.sh` is served as
        // `/downloads/setup.sh`.
        name = QFileInfo(installerPath).fileName().toUtf8();
    }
    // The tool is given the key's directory and, when signing, the file name without its last
    // suffix: for `/tmp/demo.key` that is `/tmp` and `demo`.
    MinisignTool minisign(key.absolutePath());
    // The signature covers exactly the bytes that are put up for download below; changing
    // `installer` after this call would make it invalid.
    const QString signature =
        minisign.sign(installer, MinisignTool::Format::Prehashed, key.completeBaseName(),
                      ReleaseComment{version, platform}.text());
    if (signature.isEmpty())
        return false;
    // The address is built from the same `name` as the key of the download below, and the two must
    // stay equal or the link leads nowhere.
    const QJsonObject entry{{u"url"_s, sandbox.url() + u"/downloads/"_s + QString::fromUtf8(name)},
                            {u"signature"_s, signature}};
    const QJsonObject release{{u"version"_s, version},
                              {u"notes"_s, u"A demo update from the Zude sandbox"_s},
                              {u"pub_date"_s, u"2026-12-01T12:00:00Z"_s},
                              {u"platforms"_s, QJsonObject{{platform, entry}}}};
    // Set only after signing has worked, so a failed offer leaves the sandbox without a manifest.
    // main() later tests the manifest to decide whether to announce an update.
    sandbox.updateManifest = SandboxAnswer{200, QJsonDocument(release).toJson()};
    sandbox.downloads.insert("/downloads/" + name, {installer});
    return true;
}

} // namespace

// Reads the options, starts the servers, fills the sandbox with its first state, prints how to use
// it and then runs the event loop. A port that is no valid number ends the program with 2; a
// server that cannot listen or an update that cannot be signed ends it with 1.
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
    const QCommandLineOption chatOption(
        u"chat-port"_s, u"Also run a stand-in for Twitch's chat on this port."_s, u"N"_s);
    parser.addOption(chatOption);
    const QCommandLineOption obsOption(
        u"obs"_s, u"Also run a stand-in OBS Studio on 127.0.0.1:4455 (no password)."_s);
    parser.addOption(obsOption);
    const QCommandLineOption updateKeyOption(
        u"update-key"_s,
        u"Offer a demo update, signed with this minisign secret key (made without a password)."_s,
        u"FILE"_s);
    parser.addOption(updateKeyOption);
    const QCommandLineOption updateVersionOption(
        u"update-version"_s, u"The version the demo update offers (default 0.5.1)."_s, u"VERSION"_s,
        u"0.5.1"_s);
    parser.addOption(updateVersionOption);
    const QCommandLineOption updateInstallerOption(
        u"update-installer"_s,
        u"The demo update's installer (default: a stand-in that starts the program again)."_s,
        u"FILE"_s);
    parser.addOption(updateInstallerOption);
    const QCommandLineOption updatePlatformOption(
        u"update-platform"_s,
        u"The platform key the demo update is offered for (default "
        u"linux-x86_64)."_s,
        u"KEY"_s, u"linux-x86_64"_s);
    parser.addOption(updatePlatformOption);
    // Answers --help and reports unknown options by ending the program itself, so the code below
    // runs only with options it knows.
    parser.process(app);

    QTextStream err(stderr);
    // Prints its own message, so callers only have to return on nullopt. `abc` and `-1` do not
    // parse; 70000 does, and the range check must stop it before the cast, which would turn it
    // into 4464.
    const auto portOf = [&](const QCommandLineOption& option) -> std::optional<quint16> {
        bool ok = false;
        const uint port = parser.value(option).toUInt(&ok);
        if (ok && port <= 65535)
            return quint16(port);
        err << "zude-sandbox: --" << option.names().first() << " takes a number from 0 to 65535\n";
        return std::nullopt;
    };
    const std::optional<quint16> port = portOf(portOption);
    if (!port)
        return 2;

    ZudeSandbox sandbox;
    // The routes are added before listen(), so they exist when the first request comes in.
    // Declared after the sandbox because it holds a reference to it.
    const SandboxPages pages(sandbox);
    if (!sandbox.listen(*port)) {
        err << "zude-sandbox: cannot listen on 127.0.0.1:" << *port << "\n";
        return 1;
    }
    // Declared outside the block because the sender set below refers to this pointer whenever a
    // line is said, long after the block has ended.
    std::unique_ptr<FakeChatServer> chat;
    if (parser.isSet(chatOption)) {
        const std::optional<quint16> chatPort = portOf(chatOption);
        if (!chatPort)
            return 2;
        chat = std::make_unique<FakeChatServer>(*chatPort);
        if (!chat->isListening()) {
            err << "zude-sandbox: cannot listen on 127.0.0.1:" << *chatPort << " for the chat\n";
            return 1;
        }
        // Each line with its own message id, said by `from` (the service's bot, or a viewer).
        sandbox.chatSender = [&chat, id = 0](const QString& text, const QString& from) mutable {
            chat->sendFrame(u"@id=sandbox-%1 :%2!%2@%2.tmi.twitch.tv PRIVMSG "
                            u"#sandboxchannel :%3\r\n"_s.arg(++id)
                                .arg(from, text));
        };
    }
    // Stays empty without --obs, and the later steps test it for that.
    std::unique_ptr<DemoObs> obs;
    if (parser.isSet(obsOption)) {
        obs = std::make_unique<DemoObs>();
        if (!obs->isListening()) {
            err << "zude-sandbox: cannot listen on 127.0.0.1:4455 for OBS (is OBS running?)\n";
            return 1;
        }
    }

    const auto token = [] {
        QByteArray raw(24, Qt::Uninitialized);
        for (char& c : raw)
            c = char(QRandomGenerator::global()->bounded(256));
        return QString::fromLatin1(raw.toHex());
    };
    const QString updateVersion = parser.value(updateVersionOption);
    // Without --update-key the function is not called and the other update options have no effect.
    // With it, a failure ends the program instead of running without the update that was asked
    // for.
    if (parser.isSet(updateKeyOption) &&
        !offerDemoUpdate(sandbox, parser.value(updateKeyOption), updateVersion,
                         parser.value(updateInstallerOption), parser.value(updatePlatformOption))) {
        err << "zude-sandbox: cannot sign the demo update's installer with "
            << parser.value(updateKeyOption)
            << " (is minisign installed, and the installer readable?)\n";
        return 1;
    }

    const QString code =
        u"%1"_s.arg(QRandomGenerator::global()->bounded(1000000), 6, 10, QLatin1Char('0'));
    // Added before the event loop starts, so the printed code is known when the first request is
    // handled. Later codes come from the developer page.
    sandbox.addSetupCode(
        code, SandboxGrant{u"sandbox-server"_s, token(), u"sandboxchannel"_s, {}, u"twitch"_s});
    const QString relay = u"srt://127.0.0.1:9000?streamid=play/sandbox"_s;
    // The starting answer, from which the developer page also fills its form for moving the relay.
    sandbox.relayAnswer = {{u"relay"_s, QJsonObject{{u"readUrl"_s, relay}}}};

    // Read after listen() has succeeded, and used for each address printed below.
    const QString url = sandbox.url();
    QTextStream out(stdout);
    out << "Zude sandbox listening on " << url << "\n\n"
        << "Setup code: " << code
        << "  (Twitch profile #sandboxchannel, serverId \"sandbox-server\")\n\n"
        << "Point a development build at it:\n"
        << "  scripts/build -DONDRAKE_API_URL=" << url << " -DONDRAKE_APP_URL=" << url << "\n"
        << "(build/tools/sandbox/ondrake-link-sandbox is one, for port 8080 and a chat on port "
           "8081)\n\n";
    if (chat)
        out << "Stand-in chat: " << chat->url() << "\n";
    if (obs)
        out << "Stand-in OBS Studio: " << obs->url() << ", no password, scenes "
            << obs->scenes().join(u", "_s) << "\n";
    if (sandbox.updateManifest)
        out << "Update: version " << updateVersion << " on offer for "
            << parser.value(updatePlatformOption) << "; \"Update\" downloads "
            << (parser.isSet(updateInstallerOption)
                    ? parser.value(updateInstallerOption)
                    : u"a stand-in installer that starts the program again"_s)
            << ", signed\n";
    out << "Relay: " << relay << " (\"Move the relay\" on the developer page moves it and "
        << "tells the program with #OndrakeLink_Cmd: RelayChanged)\n";
    out << "\n"
        << "Developer page (stream commands, setup codes, heartbeats, relay): " << url << "/\n"
        << "Queue a stream command from a script:\n"
        << "  curl -d 'text=#OndrakeLink_Cmd: StartStream' " << url << "/sandbox/command\n";
    if (chat)
        out << "Say one in the stand-in chat:\n"
            << "  curl -d 'text=#OndrakeLink_Cmd: StopStream' " << url << "/sandbox/chat\n";
    out << "\nRequests:\n";
    // exec() does not return while the sandbox runs, so without this the instructions could stay
    // in the stream's buffer.
    out.flush();

    // The handlers borrow `out`, which lives in main() until exec() has returned. Each one
    // flushes, so a request shows as soon as it arrives.
    QObject::connect(&sandbox, &ZudeSandbox::requestReceived, [&out](const SandboxRequest& r) {
        out << "  " << r.method << ' ' << r.target << '\n';
        out.flush();
    });
    // What the program asks of the stand-in OBS, but for the questions it asks.
    if (obs) {
        QObject::connect(&obs->server(), &FakeObsServer::clientIdentified, [&out] {
            out << "  OBS client identified\n";
            out.flush();
        });
        QObject::connect(&obs->server(), &FakeObsServer::requestReceived,
                         [&out](const QString& type, const QJsonObject& d) {
                             // Leaves out requests that only read, which would crowd the log:
                             // GetStreamStatus is skipped, while SetCurrentProgramScene is printed
                             // with its data, such as `{"sceneName":"BRB"}`. A request without
                             // data prints `{}`.
                             if (type.startsWith(u"Get"_s))
                                 return;
                             out << "  OBS " << type << ' '
                                 << QJsonDocument(d.value(u"requestData"_s).toObject())
                                        .toJson(QJsonDocument::Compact)
                                 << '\n';
                             out.flush();
                         });
    }
    return app.exec();
}
