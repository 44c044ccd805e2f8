// Renders every screen of the dashboard offscreen to PNG, one file per state, so that the look
// can be checked without running the program: render_screens OUTDIR

#include "dashboard_fixture.h"
#include "host/desktop_host_services.h"
#include "host/session_store.h"
#include "host/system_actions.h"
#include "host/window_control.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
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

Q_IMPORT_QML_PLUGIN(Ondrake_DashboardPlugin)

using namespace Qt::StringLiterals;

namespace {

using Stage = LinkSession::Stage;

// The program's dashboard that one state is rendered from, driven through its own transitions
// against local peers, and whether every stage the state asked for was reached.
struct Stand {
    explicit Stand(HostServices& host) : fixture(host) {}

    void reach(Stage stage, const QString& platform = u"twitch"_s,
               const QString& channel = u"nightowl_live"_s) {
        reached = fixture.advanceTo(stage, channel, platform) && reached;
    }
    void drop(LinkSession::DropReason reason) { QCoro::waitFor(dashboard.session().drop(reason)); }
    void addLog(const QString& text, const QString& type) { dashboard.log().add(text, type); }

    DashboardFixture fixture;
    Dashboard& dashboard = fixture.dashboard();
    DashboardController& controller = dashboard.controller();
    ObsStatus& obs = dashboard.obsStatus();
    SignInStatus& signIn = dashboard.signInStatus();
    UpdateStatus& updates = dashboard.updates();
    bool reached = true;
};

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

void connected(Stand& s, bool obs) {
    s.reach(Stage::Connected);
    s.obs.setObsConnected(obs);
}

QList<State> states() {
    return {
        {u"loading"_s, 460, [](Stand&) {}},
        {u"obs"_s, 460, [](Stand& s) { s.reach(Stage::Obs); }},
        {u"obs-guide"_s, 460,
         [](Stand& s) {
             s.reach(Stage::Obs);
             s.controller.setShowObsGuide(true);
             s.controller.setObsPassword(u"secret"_s);
         }},
        {u"pairing"_s, 460, [](Stand& s) { s.reach(Stage::Pairing); }},
        {u"pairing-signing-in-code"_s, 460,
         [](Stand& s) {
             s.reach(Stage::Pairing);
             s.signIn.setSigningIn(true);
             s.signIn.setUserCode(u"WDJB-MJHT"_s);
         }},
        {u"pairing-signing-in"_s, 460,
         [](Stand& s) {
             s.reach(Stage::Pairing);
             s.signIn.setSigningIn(true);
         }},
        {u"pairing-setup-code"_s, 460,
         [](Stand& s) {
             // Back at pairing because the link expired: the notice says so.
             s.reach(Stage::Pairing);
             s.drop(LinkSession::DropReason::Expired);
             s.controller.setShowSetupCodeForm(true);
             s.controller.setSetupCode(u"1928"_s);
         }},
        {u"connected"_s, 460,
         [](Stand& s) {
             connected(s, true);
             s.addLog(u"Connected to OBS Studio"_s, u"success"_s);
             s.addLog(u"Restored link to #nightowl_live"_s, u"success"_s);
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
        {u"connected-full-log"_s, 460,
         [](Stand& s) {
             s.reach(Stage::Connected, u"kick"_s);
             s.obs.setObsConnected(true);
             const QList<std::pair<QString, QString>> lines = {
                 {u"Restoring previous session..."_s, u"info"_s},
                 {u"Connected to OBS Studio"_s, u"success"_s},
                 {u"Restored link to #nightowl_live"_s, u"success"_s},
                 {u"Switch scene requested: Just Chatting"_s, u"incoming"_s},
                 {u"Switched to scene Just Chatting"_s, u"success"_s},
                 {u"Start stream requested"_s, u"incoming"_s},
                 {u"Could not start the stream: OBS answered with an error while starting the "
                  u"output"_s,
                  u"error"_s},
                 {u"Your relay's address changed"_s, u"incoming"_s},
                 {u"Checking your relay in OBS..."_s, u"info"_s},
                 {u"Stream started"_s, u"success"_s},
             };
             for (const auto& [text, type] : lines)
                 s.addLog(text, type);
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
                 s.reach(Stage::Obs);
                 s.controller.setShowObsGuide(true);
                 s.dashboard.errors().show(u"Could not connect to OBS: is it running?"_s);
             },
             [](Stand& s) {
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
                     s.addLog(u"Line %1"_s.arg(i), i % 3 == 0 ? u"success"_s : u"info"_s);
             },
             [](Stand& s) {
                 s.obs.setObsConnected(true);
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
    };
}

// Runs the event loop until `done` holds or the time is up.
bool waitFor(const std::function<bool()>& done, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void settle(int milliseconds) {
    waitFor([] { return false; }, milliseconds);
}

bool render(QQmlEngine& engine, HostServices& host, const State& state, const QString& path) {
    Stand stand(host);
    stand.controller.setAppVersion(u"0.5.0"_s); // every state shows the version label
    state.seed(stand);
    if (!stand.reached) {
        std::fprintf(stderr, "%s: the dashboard did not reach its stage\n", qPrintable(state.name));
        return false;
    }

    QQuickView view(&engine, nullptr);
    view.setTitle(u"Ondrake Zude"_s);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{u"controller"_s, QVariant::fromValue(&stand.controller)}});
    view.resize(state.width, 720);
    view.setSource(QUrl(u"qrc:/qt/qml/Ondrake/Dashboard/Main.qml"_s));
    if (view.status() != QQuickView::Ready) {
        for (const QQmlError& error : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        return false;
    }
    view.show();

    // The panel fades in once; render its end state.
    QObject* panel = view.rootObject()->findChild<QObject*>(u"panel"_s);
    if (!panel || !waitFor([panel] { return panel->property("opacity").toReal() >= 1.0; }, 3000)) {
        std::fprintf(stderr, "%s: the panel did not appear\n", qPrintable(state.name));
        return false;
    }
    settle(100);
    for (const auto& change : state.changes) {
        change(stand);
        settle(400);
    }
    if (!stand.reached) {
        std::fprintf(stderr, "%s: the dashboard did not reach its stage\n", qPrintable(state.name));
        return false;
    }

    QQuickItem* root = view.rootObject();
    const auto* container = root->findChild<QQuickItem*>(u"container"_s);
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
        item->forceActiveFocus(Qt::TabFocusReason);
    }
    if (!state.pointer.isEmpty()) {
        auto* item = root->findChild<QQuickItem*>(state.pointer);
        if (!item) {
            std::fprintf(stderr, "%s: no item %s\n", qPrintable(state.name),
                         qPrintable(state.pointer));
            return false;
        }
        const QPointF scenePos = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QMouseEvent move(QEvent::MouseMove, scenePos, scenePos, view.mapToGlobal(scenePos),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
    }
    if (!state.focus.isEmpty() || !state.pointer.isEmpty())
        settle(900); // transitions, and the tooltip's delay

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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(u"Basic"_s);

    const QStringList arguments = app.arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: render_screens OUTDIR\n");
        return 2;
    }
    const QDir outDir(arguments.at(1));
    if (!QDir().mkpath(outDir.absolutePath())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(outDir.absolutePath()));
        return 1;
    }

    // A throw-away session folder: nothing the renderer does touches the user's session.
    QTemporaryDir sessionFolder;
    SessionStore store(sessionFolder.path());
    SystemActions systemActions;
    QQmlEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QWindow hiddenWindow;
    QWindowControl windowControl(&hiddenWindow);
    DesktopHostServices host(store, systemActions, windowControl, [](const QUrl&) { return true; });

    int number = 0;
    bool ok = true;
    for (const State& state : states()) {
        ++number;
        const QString file = u"%1-%2.png"_s.arg(number, 2, 10, QLatin1Char('0')).arg(state.name);
        ok = render(engine, host, state, outDir.filePath(file)) && ok;
    }
    return ok ? 0 : 1;
}
