// Renders every screen of the dashboard offscreen to PNG, one file per state, so that the look
// can be checked without running the program: render_screens OUTDIR

#include "dashboard_fixture.h"
#include "host/desktop_host_services.h"
#include "host/session_store.h"
#include "host/system_actions.h"
#include "host/window_control.h"
#include "settings_folder.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <functional>
#include <memory>

// Pulls in the statically linked plugin of the dashboard's QML module. No other code here names
// the plugin, so without this line the linker could drop it and Main.qml would not find its types.
Q_IMPORT_QML_PLUGIN(Ondrake_DashboardPlugin)

using namespace Qt::StringLiterals;

namespace {

using Stage = LinkSession::Stage;
using RelayState = RelayKeeper::State;
using Verdict = RelayKeeper::Verdict;

// Runs the event loop until `done` holds or the time is up.
bool waitFor(const std::function<bool()>& done, int milliseconds) {
    // The condition is tested before the deadline, so one that already holds returns true without
    // running any events, and one that comes true during the last pass still counts. The 20 ms
    // limit keeps a busy event queue from holding up the next test for long.
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The condition never holds, so the full time passes with events being processed. A plain sleep
// would freeze the animations and sockets that the pause is meant to let finish.
void settle(int milliseconds) {
    waitFor([] { return false; }, milliseconds);
}

// The program's dashboard that one state is rendered from, driven through its own transitions
// against local peers, and whether every stage the state asked for was reached.
struct Stand {
    explicit Stand(HostServices& host) : fixture(host) {}

    void reach(Stage stage, const QString& platform = u"twitch"_s,
               const QString& channel = u"nightowl_live"_s) {
        // The call stands before the && so that it runs even after an earlier step has failed.
        // Once false, reached stays false, and render() checks it instead of every step reporting
        // its own failure.
        reached = fixture.advanceTo(stage, channel, platform) && reached;
    }
    // "connected" the way the program restores into it while OBS runs: the OBS status then
    // follows the fake OBS, and the relay card checks the relay.
    void live(const QString& channel = u"nightowl_live"_s) {
        reached = fixture.startConnected(channel, u"twitch"_s) && reached;
    }
    // Waits for the relay card to show what it was scripted to.
    void awaitRelay(const std::function<bool()>& shown) {
        reached = waitFor(shown, 5000) && reached;
    }
    // drop() is a coroutine; waiting here runs the event loop until it has finished, so the next
    // step of a state sees the session already dropped.
    void drop(LinkSession::DropReason reason) { QCoro::waitFor(dashboard.session().drop(reason)); }
    void addLog(const QString& text, ActivityLog::Kind kind) { dashboard.log().add(text, kind); }

    // Has to stay the first member: the references below are initialised from it, in the order
    // they are declared.
    DashboardFixture fixture;
    Dashboard& dashboard = fixture.dashboard();
    DashboardController& controller = dashboard.controller();
    ObsStatus& obs = dashboard.obsStatus();
    SignInStatus& signIn = dashboard.signInStatus();
    UpdateStatus& updates = dashboard.updates();
    RelayKeeper& relay = dashboard.relay();
    ZudeSandbox& service = fixture.service();
    FakeObsInputs& inputs = fixture.obsInputs();
    bool reached = true;
};

// The rows in states() fill these fields by position, so a reordered or inserted field changes
// what they mean. A short row stops after seed and takes the defaults; a row that needs a later
// field writes {} for the ones it skips.
struct State {
    QString name;
    int width = 460;
    // The state set before the window shows.
    std::function<void(Stand&)> seed;
    // Changes made while the window shows, one step after another, to render what the screens
    // become rather than what they start as.
    QList<std::function<void(Stand&)>> changes = {};
    // Then the item (by object name) that takes the keyboard focus, as if reached with Tab, and
    // the one the pointer rests on.
    QString focus = {};
    QString pointer = {};
    // A page taller than the window is captured whole, as a full-page screenshot would;
    // otherwise the window shows its top and its scrollbar.
    bool fullPage = true;
};

// Sets the OBS status by hand once the stage is reached. States that need the status to follow the
// fake OBS go through live() instead.
void connected(Stand& s, bool obs) {
    s.reach(Stage::Connected);
    s.obs.setObsConnected(obs);
}

// "connected" against a fake OBS on the program scene "Be Right Back", streaming (at the time code)
// or not, until the live line shows it.
void liveLine(Stand& s, bool streaming, const QString& timecode) {
    // Both answers are registered before live(), so that they are in place when the program
    // connects and asks for the scene and the stream status.
    FakeObsServer& obs = s.fixture.obsServer();
    obs.handle(u"GetCurrentProgramScene"_s,
               FakeObsReply::ok(QJsonObject{{u"currentProgramSceneName"_s, u"Be Right Back"_s}}));
    obs.handle(u"GetStreamStatus"_s,
               FakeObsReply::ok(
                   QJsonObject{{u"outputActive"_s, streaming}, {u"outputTimecode"_s, timecode}}));
    s.live();
    // The line fills in only after the replies have travelled through the event loop, so its text
    // is the sign that they arrived. The wait gives up after five seconds and marks the state as
    // not reached.
    s.reached = waitFor([&s] { return !s.controller.liveLine().isEmpty(); }, 5000) && s.reached;
}

// The address the service reports as current. The relay states differ in how the OBS source
// compares with it: the same address is expected to give Ok, another one in a kept source
// NeedsUpdate.
const QString relayUrl = u"srt://relay.example.net:9000?streamid=play/nightowl"_s;

QJsonObject relayAnswer(const QString& url) {
    return {{u"relay"_s, QJsonObject{{u"readUrl"_s, url}}}};
}

// The settings of a media source that Zude keeps, set to `applied` when it last wrote it.
QJsonObject kept(const QString& input, const QString& applied) {
    // `input` is what the source plays now, `applied` what was last written to it. Equal values
    // stand for a source left alone since then, different ones for a source edited in OBS.
    return {{u"input"_s, input}, {u"ondrake_managed"_s, true}, {u"ondrake_applied_url"_s, applied}};
}

// The relay card once it is ready with `verdict`, OBS holding `source` (none when its settings
// are empty) and the usual scenes.
void relayReady(Stand& s, Verdict verdict, const QJsonObject& source = {},
                const QString& mediaState = u"OBS_MEDIA_STATE_NONE"_s) {
    // The service's answer and the contents of OBS are set before live(), because the relay check
    // starts from there and would otherwise find the defaults.
    s.service.relayAnswer = relayAnswer(relayUrl);
    s.inputs.scenes = {u"Starting Soon"_s, u"Just Chatting"_s, u"Gameplay"_s, u"Be Right Back"_s};
    s.inputs.programScene = u"Just Chatting"_s;
    // With empty settings no input is added at all, which is how the Missing states come about.
    // The lookup below is used without a null check because the input has just been added under
    // that name.
    if (!source.isEmpty()) {
        s.inputs.addInput(u"Relay feed"_s, source);
        s.inputs.find(u"Relay feed"_s)->mediaState = mediaState;
    }
    s.live();
    // Ready alone is not enough, since the verdict has to be the expected one too. For Missing the
    // scene list must also have arrived, or the picture could show the card without its scenes.
    s.awaitRelay([&s, verdict] {
        return s.relay.state() == RelayState::Ready && s.relay.verdict() == verdict &&
               (verdict != Verdict::Missing || !s.relay.scenes().isEmpty());
    });
}

// The relay card in a state before any verdict, reached with the service's answer.
void relayNotReady(Stand& s, RelayState state, const QJsonObject& answer,
                   std::optional<SandboxAnswer> override = std::nullopt) {
    // The answer describes the relay, while the override sets the raw reply with its HTTP status,
    // body and delay, for the states that need a failing or a late service.
    s.service.relayAnswer = answer;
    s.service.relayOverride = override;
    s.live();
    // Loading is recognised by the request having reached the service, so the picture shows a card
    // that has asked and is still waiting. The other states are awaited directly.
    if (state == RelayState::Loading)
        s.awaitRelay([&s] { return !s.service.requestsTo("/api/link/relay-source").isEmpty(); });
    else
        s.awaitRelay([&s, state] { return s.relay.state() == state; });
}

// The order of the rows decides the number at the front of each file name, so a row inserted in
// the middle renumbers the files after it. Each row is rendered from a Stand of its own, and
// nothing carries over from one to the next.
QList<State> states() {
    return {
        {u"loading"_s, 460, [](Stand&) {}},
        {u"obs"_s, 460, [](Stand& s) { s.reach(Stage::Obs); }},
        {u"obs-guide"_s, 460,
         [](Stand& s) {
             s.reach(Stage::Obs);
             s.controller.setShowObsGuide(true);
             s.dashboard.session().setObsPassword(u"secret"_s);
         }},
        {u"pairing"_s, 460, [](Stand& s) { s.reach(Stage::Pairing); }},
        {u"pairing-signing-in-code"_s, 460,
         [](Stand& s) {
             s.reach(Stage::Pairing);
             // Three rows share this stage: signing in with a code, without one yet, and with both
             // a code and an address to open by hand.
             s.signIn.setSigningIn(true);
             s.signIn.setUserCode(u"WDJB-MJHT"_s);
         }},
        {u"pairing-signing-in"_s, 460,
         [](Stand& s) {
             s.reach(Stage::Pairing);
             s.signIn.setSigningIn(true);
         }},
        {u"pairing-no-browser"_s, 460,
         [](Stand& s) {
             s.reach(Stage::Pairing);
             s.signIn.setSigningIn(true);
             s.signIn.setUserCode(u"WDJB-MJHT"_s);
             s.signIn.setAddressToOpen(u"https://zude.example/device?code=WDJB-MJHT"_s);
         }},
        {u"pairing-setup-code"_s, 460,
         [](Stand& s) {
             // Back at pairing because the link expired: the notice says so.
             s.reach(Stage::Pairing);
             // The session must have reached pairing before it is dropped, and the form is opened
             // after the drop, so that the notice and the form appear together.
             s.drop(LinkSession::DropReason::Expired);
             s.controller.setShowSetupCodeForm(true);
             s.dashboard.session().setSetupCode(u"1928"_s);
         }},
        {u"connected"_s, 460,
         [](Stand& s) {
             connected(s, true);
             s.addLog(u"Connected to OBS Studio"_s, ActivityLog::Kind::Success);
             s.addLog(u"Restored link to #nightowl_live"_s, ActivityLog::Kind::Success);
         }},
        {u"connected-live-offline"_s, 460, [](Stand& s) { liveLine(s, false, u"00:00:00.000"_s); }},
        {u"connected-live-streaming"_s, 460,
         [](Stand& s) { liveLine(s, true, u"01:02:03.000"_s); }},
        {u"connected-chat-closed"_s, 460,
         [](Stand& s) {
             connected(s, true);
             // The session learns of the closed connection only through the event loop, so the
             // state waits until chatOpen() turns false before the window is made.
             s.fixture.chatServer().closeClients();
             s.reached =
                 waitFor([&s] { return !s.dashboard.session().chatOpen(); }, 5000) && s.reached;
         }},
        {u"connected-waiting"_s, 460,
         [](Stand& s) {
             connected(s, false);
             s.obs.setRetryCountdown(30);
         }},
        {u"connected-looking"_s, 460,
         [](Stand& s) {
             connected(s, false);
             s.obs.setLookingForObs(true);
         }},
        {u"connected-retry-failed"_s, 460,
         [](Stand& s) {
             connected(s, false);
             s.obs.setRetryCountdown(23);
             s.obs.setAttemptError(u"OBS Error: Could not connect on port 4455"_s);
         }},
        {u"connected-obs-lost-live"_s, 460,
         [](Stand& s) {
             connected(s, false);
             s.obs.setRetryCountdown(27);
             s.obs.setLostWhileLive(true);
             s.addLog(u"OBS Connection lost unexpectedly! (Was streaming recently)"_s,
                      ActivityLog::Kind::Error);
         }},
        {u"no-tray"_s, 460,
         [](Stand& s) {
             s.reach(Stage::Obs);
             s.controller.setTrayShown(false);
         }},
        {u"connected-full-log"_s, 460,
         [](Stand& s) {
             // Uses another platform than the default, and a log with each kind of entry plus one
             // text long enough to test wrapping at this width.
             s.reach(Stage::Connected, u"kick"_s);
             s.obs.setObsConnected(true);
             const QList<ActivityLog::Entry> lines = {
                 {u"Restoring previous session..."_s, ActivityLog::Kind::Info},
                 {u"Connected to OBS Studio"_s, ActivityLog::Kind::Success},
                 {u"Restored link to #nightowl_live"_s, ActivityLog::Kind::Success},
                 {u"Switch scene requested: Just Chatting"_s, ActivityLog::Kind::Incoming},
                 {u"Switched to scene Just Chatting"_s, ActivityLog::Kind::Success},
                 {u"Start stream requested"_s, ActivityLog::Kind::Incoming},
                 {u"Could not start the stream: OBS answered with an error while starting the "
                  u"output"_s,
                  ActivityLog::Kind::Error},
                 {u"Your relay's address changed"_s, ActivityLog::Kind::Incoming},
                 {u"Checking your relay in OBS..."_s, ActivityLog::Kind::Info},
                 {u"Stream started"_s, ActivityLog::Kind::Success},
             };
             for (const ActivityLog::Entry& line : lines)
                 s.addLog(line.text, line.kind);
         }},
        {u"update-banner"_s, 460,
         [](Stand& s) {
             s.reach(Stage::Obs);
             s.updates.setAvailable(u"0.5.1"_s);
         }},
        {u"update-progress"_s, 460,
         [](Stand& s) {
             s.reach(Stage::Obs);
             s.updates.setAvailable(u"0.5.1"_s);
             s.updates.setUpdating(true, 40);
         }},
        {u"error-chat-settings"_s, 460,
         [](Stand& s) {
             s.reach(Stage::Pairing);
             s.dashboard.errors().show(
                 u"Save your chat settings first, then enter the setup code again."_s);
         }},
        {u"narrow"_s, 420,
         [](Stand& s) {
             connected(s, false);
             s.obs.setRetryCountdown(12);
             s.updates.setAvailable(u"0.5.1"_s);
         }},
        {u"wide"_s, 640,
         [](Stand& s) {
             connected(s, true);
             s.updates.setChecking(true);
             s.controller.setAutoScroll(false);
         }},
        {u"after-stage-changes"_s,
         460,
         [](Stand&) {},
         {
             [](Stand& s) {
                 // These steps run while the window shows, starting from the untouched dashboard
                 // because the seed is empty. Each builds on the one before, so their order
                 // matters.
                 s.reach(Stage::Obs);
                 s.controller.setShowObsGuide(true);
                 s.dashboard.errors().show(u"Could not connect to OBS: is it running?"_s);
             },
             [](Stand& s) {
                 // Takes back the error and the guide from the previous step, so that the picture
                 // also shows whether they really disappear.
                 s.dashboard.errors().clear();
                 s.controller.setShowObsGuide(false);
                 // Switching profile is the way to pairing that leaves a notice.
                 s.drop(LinkSession::DropReason::SwitchProfile);
                 s.controller.setShowSetupCodeForm(true);
             },
             [](Stand& s) {
                 s.updates.setAvailable(u"0.5.1"_s);
                 s.reach(Stage::Connected);
                 s.obs.setRetryCountdown(30);
                 for (int i = 1; i <= 12; ++i)
                     s.addLog(u"Line %1"_s.arg(i),
                              i % 3 == 0 ? ActivityLog::Kind::Success : ActivityLog::Kind::Info);
             },
             [](Stand& s) {
                 s.obs.setObsConnected(true);
                 // Clears the countdown of the previous step, which would otherwise stay set next
                 // to a connected OBS.
                 s.obs.setRetryCountdown(std::nullopt);
                 s.updates.setUpdating(true, 75);
             },
         }},
        {u"obs-focus-hover"_s,
         460,
         [](Stand& s) { s.reach(Stage::Obs); },
         {},
         u"obsPasswordField"_s,
         u"connectObsButton"_s},
        {u"obs-guide-hover"_s,
         460,
         [](Stand& s) { s.reach(Stage::Obs); },
         {},
         u"connectObsButton"_s,
         u"guideToggle"_s},
        {u"connected-focus-tooltip"_s,
         460,
         [](Stand& s) {
             // The empty channel covers a link without a channel name.
             s.reach(Stage::Connected, u"kick"_s, QString());
             s.obs.setObsConnected(true);
         },
         {},
         u"switchProfileButton"_s,
         u"autoScrollToggle"_s},
        {u"connected-window"_s,
         460,
         [](Stand& s) {
             connected(s, false);
             s.obs.setRetryCountdown(30);
         },
         {},
         {},
         {},
         false},
        // The relay card in each of its states, under the OBS status.
        {u"relay-loading"_s, 460,
         [](Stand& s) {
             // The service holds its answer for longer than the rendering takes.
             relayNotReady(
                 s, RelayState::Loading, relayAnswer(relayUrl),
                 SandboxAnswer{200, QJsonDocument(relayAnswer(relayUrl)).toJson(), 60000});
         }},
        {u"relay-none"_s, 460,
         [](Stand& s) {
             // A null relay on its own leads to None; the same answer with "retry" set to true, as
             // in the next row, leads to Retry.
             relayNotReady(s, RelayState::None, {{u"relay"_s, QJsonValue::Null}});
         }},
        {u"relay-retry"_s, 460,
         [](Stand& s) {
             relayNotReady(s, RelayState::Retry,
                           {{u"relay"_s, QJsonValue::Null}, {u"retry"_s, true}});
         }},
        {u"relay-error"_s, 460,
         [](Stand& s) {
             // The answer itself would be valid. It is the override, with its status 500, that
             // brings the card to Error.
             relayNotReady(s, RelayState::Error, relayAnswer(relayUrl), SandboxAnswer{500, "{}"});
         }},
        {u"relay-ok"_s, 460,
         [](Stand& s) { relayReady(s, Verdict::Ok, kept(relayUrl, relayUrl)); }},
        {u"relay-missing"_s, 460, [](Stand& s) { relayReady(s, Verdict::Missing); }},
        {u"relay-adding"_s, 460,
         [](Stand& s) {
             // The card must first be ready with Missing, since that is the state it adds a source
             // from. The held reply then leaves CreateInput unanswered, so the relay stays busy
             // for as long as the picture takes; with a normal reply the adding could be over
             // before the capture.
             relayReady(s, Verdict::Missing);
             FakeObsReply held;
             held.hold = true;
             s.inputs.failures.insert(u"CreateInput"_s, held);
             s.relay.addToObs();
             s.awaitRelay([&s] { return s.relay.busy(); });
         }},
        {u"relay-adoptable"_s, 460,
         [](Stand& s) {
             // This source lacks both ondrake_ keys, so Zude does not keep it yet. Its streamid is
             // the one in relayUrl, while the host differs and a latency is added.
             relayReady(
                 s, Verdict::Adoptable,
                 {{u"input"_s, u"srt://203.0.113.7:9000?streamid=play/nightowl&latency=200"_s}});
         }},
        {u"relay-needs-update"_s, 460,
         [](Stand& s) {
             // Input and applied address are equal, so nobody edited the source; it is the service
             // that now reports a different address. The source is also playing, unlike in the
             // other relay states.
             const QString moved = u"srt://203.0.113.7:9000?streamid=play/nightowl"_s;
             relayReady(s, Verdict::NeedsUpdate, kept(moved, moved), u"OBS_MEDIA_STATE_PLAYING"_s);
         }},
        {u"relay-edited"_s, 460,
         [](Stand& s) {
             // The reverse case: the address last applied is still the current one, but the source
             // itself now plays something else.
             relayReady(s, Verdict::NeedsUpdate,
                        kept(u"srt://198.51.100.1:9000?streamid=play/other"_s, relayUrl));
         }},
        {u"relay-narrow"_s, 420, [](Stand& s) { relayReady(s, Verdict::Missing); }},
    };
}

bool render(QQmlEngine& engine, HostServices& host, const State& state, const QString& path) {
    // Declared before the view so that it is destroyed after it: the QML then never holds a
    // controller that is already gone.
    Stand stand(host);
    stand.controller.setAppVersion(u"0.5.0"_s); // every state shows the version label
    state.seed(stand);
    // Checked before any window is made, as a state that was not reached would give a picture of
    // the wrong screen under its name.
    if (!stand.reached) {
        std::fprintf(stderr, "%s: the dashboard did not reach its stage\n", qPrintable(state.name));
        return false;
    }

    QQuickView view(&engine, nullptr);
    view.setTitle(u"Ondrake Zude"_s);
    // Makes the root item follow the window's size, which the resizing for full pages below
    // depends on.
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    // Has to come before setSource(), which creates the root object; the controller is then there
    // when the first bindings are evaluated.
    view.setInitialProperties({{u"controller"_s, QVariant::fromValue(&stand.controller)}});
    view.resize(state.width, 720);
    view.setSource(QUrl(u"qrc:/qt/qml/Ondrake/Dashboard/Main.qml"_s));
    // A qrc address loads synchronously, so the status is final here and any QML errors can be
    // printed at once.
    if (view.status() != QQuickView::Ready) {
        for (const QQmlError& error : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        return false;
    }
    view.show();

    // The panel fades in once; render its end state.
    QObject* panel = view.rootObject()->findChild<QObject*>(u"panel"_s);
    // A missing panel and one that is not opaque within three seconds both count as failures; a
    // capture during the fade would differ from run to run.
    if (!panel || !waitFor([panel] { return panel->property("opacity").toReal() >= 1.0; }, 3000)) {
        std::fprintf(stderr, "%s: the panel did not appear\n", qPrintable(state.name));
        return false;
    }
    settle(100);
    // Each step gets 400 ms for its transitions, so the next one starts from a screen at rest.
    for (const auto& change : state.changes) {
        change(stand);
        settle(400);
    }
    // Tested a second time because the changes may move the dashboard to further stages, which can
    // fail as well.
    if (!stand.reached) {
        std::fprintf(stderr, "%s: the dashboard did not reach its stage\n", qPrintable(state.name));
        return false;
    }

    QQuickItem* root = view.rootObject();
    const auto* container = root->findChild<QQuickItem*>(u"container"_s);
    // The content's height plus the padding above and below gives the page height: 900 with a
    // padding of 16 makes 932, so the window grows from 720 to 932. Rounding up keeps a fractional
    // last row of pixels. A page that fits leaves the window at 720.
    if (state.fullPage && container) {
        const qreal padding = root->property("containerPadding").toReal();
        const int full = qCeil(container->height() + 2 * padding);
        if (full > view.height()) {
            view.resize(state.width, full);
            settle(150);
        }
    }

    if (!state.focus.isEmpty()) {
        auto* item = root->findChild<QQuickItem*>(state.focus);
        if (!item) {
            std::fprintf(stderr, "%s: no item %s\n", qPrintable(state.name),
                         qPrintable(state.focus));
            return false;
        }
        // The focus reason matters: Qt Quick Controls mark a control as visually focused only when
        // the focus came from the keyboard, so another reason would leave out the focus ring.
        item->forceActiveFocus(Qt::TabFocusReason);
    }
    if (!state.pointer.isEmpty()) {
        auto* item = root->findChild<QQuickItem*>(state.pointer);
        if (!item) {
            std::fprintf(stderr, "%s: no item %s\n", qPrintable(state.name),
                         qPrintable(state.pointer));
            return false;
        }
        // The item's centre is taken after the resizing, which may have moved it. The root fills
        // the window, so scene and window coordinates agree and one point serves for both.
        const QPointF scenePos = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        // A move with no button pressed, sent straight to the window, is enough to trigger
        // hovering; no real cursor is needed.
        QMouseEvent move(QEvent::MouseMove, scenePos, scenePos, view.mapToGlobal(scenePos),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
    }
    if (!state.focus.isEmpty() || !state.pointer.isEmpty())
        settle(900); // transitions, and the tooltip's delay

    // A null image means the window could not be captured. The file format follows from the .png
    // ending of the path.
    const QImage image = view.grabWindow();
    if (image.isNull() || !image.save(path)) {
        std::fprintf(stderr, "%s: could not write %s\n", qPrintable(state.name), qPrintable(path));
        return false;
    }
    std::printf("%s (%dx%d)\n", qPrintable(path), image.width(), image.height());
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    // Must come before QGuiApplication, which picks its platform when it is constructed. A
    // platform set by the caller is kept, for example to watch the windows on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The style has to be chosen before any QML that imports Qt Quick Controls is loaded.
    QQuickStyle::setStyle(u"Basic"_s);

    const QStringList arguments = app.arguments();
    // Counts the program name, so exactly one argument is expected. Wrong usage exits with 2, a
    // failure to create the folder or render a state with 1.
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: render_screens OUTDIR\n");
        return 2;
    }
    const QDir outDir(arguments.at(1));
    // Creates missing parent folders too, and succeeds if the folder already exists.
    if (!QDir().mkpath(outDir.absolutePath())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(outDir.absolutePath()));
        return 1;
    }

    // A throw-away session folder: nothing the renderer does touches the user's session.
    QTemporaryDir sessionFolder;
    // The temporary folder is declared first and so outlives the store that uses it; it is removed
    // when main() returns.
    SessionStore store(sessionFolder.path());
    // The relay card remembers the OBS source it keeps in the per-user store: a throw-away one.
    keepSettingsIn(sessionFolder.filePath(u"settings"_s));
    SystemActions systemActions;
    QQmlEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    // Gives the window control something to act on that is separate from the views, which render()
    // creates and destroys for each state.
    QWindow hiddenWindow;
    QWindowControl windowControl(&hiddenWindow);
    // No update address: the renderer never fetches anything.
    Updater updater{UpdaterSettings{}};
    // Reports success without opening anything, so no state can start a browser.
    DesktopHostServices host(store, systemActions, windowControl, updater,
                             [](const QUrl&) { return true; });

    int number = 0;
    bool ok = true;
    for (const State& state : states()) {
        ++number;
        // The number is padded to two digits so that the files sort in the order of the rows:
        // 01-loading.png, 02-obs.png and so on.
        const QString file = u"%1-%2.png"_s.arg(number, 2, 10, QLatin1Char('0')).arg(state.name);
        // render() is called before ok is consulted, so one failing state does not keep the rest
        // from being rendered; it only changes the exit code.
        ok = render(engine, host, state, outDir.filePath(file)) && ok;
    }
    return ok ? 0 : 1;
}
