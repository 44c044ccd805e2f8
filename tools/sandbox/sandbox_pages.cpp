/*
 * Registers web routes on the sandbox and serves them from its live state. A form on the developer
 * page posts to control(), which changes the sandbox's public fields or queues a command, then
 * redirects to a page rendered afresh from that state. The device page shows one sign-in and posts
 * the choice to deviceDecision(), which hands the sandbox either a new grant or a refusal. Apart
 * from the last refusal text and the list of queued commands, both kept for display, the state
 * belongs to the sandbox. The page builder inserts bodies as they are, so each caller escapes its
 * own values.
 */
#include "sandbox_pages.h"

#include "zude_sandbox.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Used by every grant made here; the channel also appears on the approval page, so the page names
// the profile that approving really links.
const QString SandboxServerId = u"sandbox-server"_s;
const QString SandboxChannel = u"sandboxchannel"_s;

// Each byte gives two hex digits, so 24 bytes make a text of 48 characters. The array starts
// uninitialized and the loop must write each byte.
QString randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& c : raw)
        c = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

// The number runs from 0 to 999999 and is padded with zeros to six digits, so 42 becomes 000042.
QString randomSetupCode() {
    return u"%1"_s.arg(QRandomGenerator::global()->bounded(1000000), 6, 10, QLatin1Char('0'));
}

QByteArray compactJson(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray errorJson(const QString& text) {
    return compactJson({{u"error"_s, text}});
}

// application/x-www-form-urlencoded: '+' is a blank, the rest percent-encoded.
QString formDecode(QByteArray value) {
    // Must come before the percent-decoding, or an encoded plus sign would turn into a blank as
    // well: `a+b%2Bc` becomes `a b+c`.
    value.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
}

// The value of one field of a query or form; nullopt when the field is absent.
std::optional<QString> fieldOf(QByteArrayView encoded, QByteArrayView name, bool plusIsBlank) {
    // The first field with the name wins, and later duplicates are not looked at.
    for (const QByteArray& pair : encoded.toByteArray().split('&')) {
        // Only the first '=' separates name from value, so `text=a=b` gives `a=b`. A field without
        // any '=' counts as present with an empty value, which callers can tell from nullopt.
        const qsizetype eq = pair.indexOf('=');
        const QByteArray key = eq < 0 ? pair : pair.left(eq);
        if (QByteArray::fromPercentEncoding(key) != name)
            continue;
        const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        return plusIsBlank ? formDecode(value)
                           : QString::fromUtf8(QByteArray::fromPercentEncoding(value));
    }
    return std::nullopt;
}

QByteArray queryOf(const SandboxRequest& request) {
    const qsizetype question = request.target.indexOf('?');
    return question < 0 ? QByteArray() : request.target.mid(question + 1);
}

bool isFormBody(const SandboxRequest& request) {
    return request.header("Content-Type").toLower().startsWith("application/x-www-form-urlencoded");
}

// A developer-page parameter: from the query, else from a form body.
std::optional<QString> parameter(const SandboxRequest& request, QByteArrayView name) {
    // A field in the query wins over one in the body even when it is empty, because fieldOf()
    // reports it as present.
    if (auto value = fieldOf(queryOf(request), name, true))
        return value;
    // A JSON or other body is not searched for fields; control() reads the JSON form of a command
    // itself.
    if (isFormBody(request))
        return fieldOf(request.body, name, true);
    return std::nullopt;
}

QString html(const QString& text) {
    return text.toHtmlEscaped();
}

QByteArray page(const QString& title, const QString& body) {
    // The title is escaped here but the body is inserted as it is, so callers must escape any
    // outside text in it. Both go in through one arg() call: with two chained calls, a `%2` inside
    // the title would be replaced by the body.
    return uR"(<!doctype html>
<html><head><meta charset="utf-8"><title>%1</title>
<style>
body{font-family:sans-serif;margin:2em;max-width:56em;color:#222}
h1{font-size:1.4em}h2{font-size:1.1em;margin-top:1.6em}
table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:.3em .6em;text-align:left}
form{display:inline-block;margin:.2em}button{padding:.4em .8em}
.code{font-size:2em;letter-spacing:.15em;font-family:monospace}
.muted{color:#777}
</style></head><body>
%2
</body></html>
)"_s.arg(html(title), body)
        .toUtf8();
}

QString isoMoment(qint64 msecs) {
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toString(Qt::ISODateWithMs);
}

QString signInStateText(SandboxSignInState state) {
    switch (state) {
    case SandboxSignInState::Pending:
        return u"Waiting for approval."_s;
    case SandboxSignInState::Approved:
        return u"Approved. You can return to the app."_s;
    case SandboxSignInState::Refused:
        return u"Refused."_s;
    case SandboxSignInState::Expired:
        return u"This sign-in has expired."_s;
    }
    // The switch has no default, so the compiler can warn when a new state lacks a text; this line
    // only serves a value outside the enumeration.
    return {};
}

// The profile the approval page and the developer page grant.
SandboxGrant sandboxGrant() {
    // The random part is drawn anew on each call, so two approvals or two setup codes do not share
    // it.
    return {SandboxServerId, randomHex(24), SandboxChannel, {}, u"twitch"_s};
}

SandboxAnswer htmlAnswer(int status, const QByteArray& body) {
    return {status, body, 0, {}, 0, "text/html; charset=utf-8"};
}

SandboxAnswer textAnswer(int status, const QString& text) {
    return {status, text.toUtf8() + '\n', 0, {}, 0, "text/plain; charset=utf-8"};
}

// Forms of the developer page lead back to it; scripts get a short text.
SandboxAnswer done(const SandboxRequest& request, const QString& text) {
    // Only the presence of `back` counts, not its value. Status 303 makes the browser fetch the
    // developer page with GET, so reloading that page does not send the form again.
    if (parameter(request, "back"))
        return {303, {}, 0, "Location: /\r\n"};
    return textAnswer(200, text);
}

std::optional<SandboxSignIn> findSignIn(const ZudeSandbox& sandbox, const QString& deviceCode) {
    // Goes through the sandbox's current list on each call and returns a copy, so a caller that
    // changes a sign-in must look it up again to see the new state.
    for (const SandboxSignIn& signIn : sandbox.signIns()) {
        if (signIn.deviceCode == deviceCode)
            return signIn;
    }
    return std::nullopt;
}

SandboxAnswer unknownSignIn() {
    return htmlAnswer(404, page(u"Unknown sign-in"_s,
                                u"<h1>Unknown sign-in</h1><p>This sign-in does not exist.</p>"_s));
}

} // namespace

SandboxPages::SandboxPages(ZudeSandbox& sandbox) : m_sandbox(sandbox) {
    // The handlers keep `this`, so no request may be served once this object is gone.
    m_sandbox.addRoute(u"/"_s, "GET", [this](const SandboxRequest&) { return developerPage(); });
    m_sandbox.addRoute(u"/index.html"_s, "GET",
                       [this](const SandboxRequest&) { return developerPage(); });
    m_sandbox.addRoute(u"/device"_s, "GET",
                       [this](const SandboxRequest& request) { return devicePage(request); });
    m_sandbox.addRoute(u"/device/approve"_s, "POST", [this](const SandboxRequest& request) {
        return deviceDecision(request, true);
    });
    m_sandbox.addRoute(u"/device/refuse"_s, "POST", [this](const SandboxRequest& request) {
        return deviceDecision(request, false);
    });
    // The web app's pages that the program opens in the browser.
    for (const QString& path : {u"/dashboard/config"_s, u"/pricing"_s}) {
        // The path is captured by value because the loop variable no longer exists when a request
        // arrives. One arg() call fills both places marked %1.
        m_sandbox.addRoute(path, "GET", [path](const SandboxRequest&) {
            return htmlAnswer(200, page(u"Zude sandbox"_s,
                                        u"<h1>%1</h1><p>The web app's page %1 would open here.</p>"
                                        "<p><a href=\"/\">Zude sandbox</a></p>"_s.arg(html(path))));
        });
    }
    // Each name needs a branch of the same path in control(); a name added only here would get
    // that method's final 404.
    for (const QString& control :
         {u"command"_s, u"heartbeat"_s, u"setup-code"_s, u"setup-code-refusal"_s, u"relay"_s,
          u"move-relay"_s, u"chat"_s, u"revoke"_s}) {
        // The loop variable has the same name as the method and hides it, so the call inside needs
        // `this->`.
        m_sandbox.addRoute(u"/sandbox/"_s + control, "POST", [this](const SandboxRequest& request) {
            return this->control(request);
        });
    }
}

// The history is kept apart from the sandbox's queue, so a command still shows on the developer
// page after a poll has taken it. Commands must pass through here to be listed.
void SandboxPages::queueCommand(const QString& command) {
    m_commandHistory << command;
    m_sandbox.queueCommand(command);
}

SandboxAnswer SandboxPages::control(const SandboxRequest& request) {
    const QByteArray path = request.path();
    if (path == "/sandbox/command") {
        // The command is looked for in the `text` field, then in `scene`, then in a JSON body.
        // `scene=BRB` becomes `#OndrakeLink_Cmd: SceneSwitch: BRB`. An empty `text` still counts
        // as given, so the other two are not tried and the request is answered with 400.
        std::optional<QString> command = parameter(request, "text");
        if (const auto scene = parameter(request, "scene"); !command && scene)
            command = u"#OndrakeLink_Cmd: SceneSwitch: "_s + *scene;
        if (!command) {
            // A body that is not a JSON object yields an undefined value here, which is no string,
            // so the command stays unset and the check below answers 400.
            const QJsonValue value =
                QJsonDocument::fromJson(request.body).object().value(u"command"_s);
            if (value.isString())
                command = value.toString();
        }
        if (!command || command->isEmpty()) {
            return textAnswer(400, u"Give the command as text=... or {\"command\":...}"_s);
        }
        queueCommand(*command);
        return done(request, u"Queued: "_s + *command);
    } else if (path == "/sandbox/heartbeat") {
        // A missing status is treated like an empty one, and both switch back to normal answers.
        const QString status = parameter(request, "status").value_or(QString());
        bool ok = false;
        // For a text that is not a number, such as `abc`, `ok` stays false and the last branch
        // refuses it; `normal` is compared as text before `ok` is looked at.
        const int number = status.toInt(&ok);
        if (status.isEmpty() || status == u"normal"_s) {
            m_sandbox.heartbeatStatus.reset();
            return done(request, u"Heartbeats answer normally"_s);
        } else if (ok && number >= 200 && number <= 599) {
            // The range check keeps the override a three-digit HTTP status from 200 up; 100 or 600
            // is refused and the earlier setting stays.
            m_sandbox.heartbeatStatus = number;
            return done(request, u"Heartbeats answer %1"_s.arg(number));
        } else {
            return textAnswer(400, u"status is a number from 200 to 599, or normal"_s);
        }
    } else if (path == "/sandbox/setup-code") {
        // The answer's text is the bare code, so a script can use the output as it stands. The
        // developer page's form is redirected instead and finds the code in the table.
        return done(request, issueSetupCode());
    } else if (path == "/sandbox/setup-code-refusal") {
        const QString error = parameter(request, "error").value_or(QString());
        if (error.isEmpty()) {
            m_refusal.reset();
            m_sandbox.setupCodeOverride.reset();
            return done(request, u"Setup codes are checked normally"_s);
        } else {
            // The text is held twice: m_refusal refills the field on the developer page, and the
            // override is the answer given out. Both must be set and cleared together, or the page
            // would show something other than what the sandbox does.
            m_refusal = error;
            m_sandbox.setupCodeOverride = SandboxAnswer{400, errorJson(error)};
            return done(request, u"Every setup code is refused: "_s + error);
        }
    } else if (path == "/sandbox/relay") {
        // A non-empty `readUrl` wins and `retry` is then not read. Without it the answer is
        // `{"relay":null}`, and `retry=1` adds `"retry":true`; another value of `retry` adds
        // nothing.
        const QString readUrl = parameter(request, "readUrl").value_or(QString());
        if (!readUrl.isEmpty()) {
            m_sandbox.relayAnswer = {{u"relay"_s, QJsonObject{{u"readUrl"_s, readUrl}}}};
        } else {
            m_sandbox.relayAnswer = {{u"relay"_s, QJsonValue::Null}};
            if (parameter(request, "retry").value_or(QString()) == u"1"_s)
                m_sandbox.relayAnswer.insert(u"retry"_s, true);
        }
        m_sandbox.relayOverride.reset();
        queueCommand(u"#OndrakeLink_Cmd: RelayChanged"_s);
        // Echoes the answer as now stored, so a script sees the exact JSON.
        return done(request, u"The relay source answers "_s +
                                 QString::fromUtf8(compactJson(m_sandbox.relayAnswer)));
    } else if (path == "/sandbox/move-relay") {
        // The relay moved: the service answers with its new address and tells the program.
        QString host = parameter(request, "host").value_or(QString()).trimmed();
        bool ok = false;
        // An empty, negative or non-numeric port leaves `ok` false. Port 0 parses, so it needs its
        // own test, as does a number above 65535.
        const uint port = parameter(request, "port").value_or(QString()).trimmed().toUInt(&ok);
        if (host.isEmpty() || !ok || port == 0 || port > 65535) {
            return textAnswer(400, u"Give host=..., port=1..65535 and optionally streamid=..."_s);
        }
        if (host.contains(u':') && !host.startsWith(u'['))
            host = u'[' + host + u']';
        QString readUrl = u"srt://%1:%2"_s.arg(host).arg(port);
        // The stream id is optional, and an empty one leaves the query out altogether. The
        // characters listed stay readable while others with a meaning in a query are encoded, so
        // `play/a&b` becomes `play/a%26b` and the ampersand does not start a second field.
        if (const QString streamId = parameter(request, "streamid").value_or(QString());
            !streamId.isEmpty())
            readUrl += u"?streamid="_s +
                       QString::fromLatin1(QUrl::toPercentEncoding(streamId, "/:@!$'()*,;"));
        // The new answer is stored before the command is queued, so a program that asks again on
        // RelayChanged gets the new address.
        m_sandbox.relayAnswer = {{u"relay"_s, QJsonObject{{u"readUrl"_s, readUrl}}}};
        m_sandbox.relayOverride.reset();
        queueCommand(u"#OndrakeLink_Cmd: RelayChanged"_s);
        return done(request, u"The relay moved to "_s + readUrl);
    } else if (path == "/sandbox/chat") {
        const std::optional<QString> text = parameter(request, "text");
        // chatSender is only set when the sandbox runs with a chat, so it is tested before the
        // text and decides which explanation the 400 gives.
        if (!m_sandbox.chatSender || !text || text->isEmpty()) {
            return textAnswer(400, m_sandbox.chatSender ? u"Give the chat line as text=..."_s
                                                        : u"This sandbox runs no stand-in chat"_s);
        }
        const QString from = parameter(request, "from").value_or(QString());
        // A nick is one word of letters, digits and underscores, as Twitch's are.
        static const QRegularExpression nick(u"^[A-Za-z0-9_]{1,25}$"_s);
        if (!from.isEmpty() && !nick.match(from).hasMatch())
            return textAnswer(400, u"A chat nick is letters, digits and underscores"_s);
        // Without a name the line is said by the service's bot, so `text` alone is enough to send
        // a stream command through the chat.
        const QString sender = from.isEmpty() ? u"ondrake"_s : from;
        m_sandbox.chatSender(*text, sender);
        return done(request, u"Said in chat as %1: %2"_s.arg(sender, *text));
    } else if (path == "/sandbox/revoke") {
        m_sandbox.revokeLinks();
        return done(request, u"Every link is revoked"_s);
    }
    return textAnswer(404, u"Unknown sandbox control"_s);
}

// Draws codes until one is not in use, since a duplicate would make two grants compete for one
// code. The codes are copied once, before the first draw, and the loop ends as long as one of the
// million is free.
QString SandboxPages::issueSetupCode() {
    const auto taken = [codes = m_sandbox.setupCodes()](const QString& code) {
        return std::ranges::any_of(codes, [&](const auto& entry) { return entry.first == code; });
    };
    QString code = randomSetupCode();
    while (taken(code))
        code = randomSetupCode();
    m_sandbox.addSetupCode(code, sandboxGrant());
    return code;
}

// Builds the page section by section from the sandbox's state at the moment of the request. It
// changes nothing, so the page can be reloaded freely; every change goes through the POST forms.
SandboxAnswer SandboxPages::developerPage() const {
    // A form with one visible button that posts a single field. The hidden `back` field makes
    // done() return to this page. The value and label are escaped, but action and name are not, so
    // pass only fixed texts for those two.
    const auto button = [](const QString& action, const QString& name, const QString& value,
                           const QString& label) {
        return u"<form method=\"post\" action=\"%1\"><input type=\"hidden\" name=\"back\" "
               "value=\"1\"><input type=\"hidden\" name=\"%2\" value=\"%3\">"
               "<button type=\"submit\">%4</button></form>"_s.arg(action, name, html(value),
                                                                  html(label));
    };
    const QString prefix = u"#OndrakeLink_Cmd: "_s;
    // Escaped once here, so the places below insert it without escaping it again.
    const QString base = html(m_sandbox.url());

    QString body = u"<h1>Zude sandbox</h1><p class=\"muted\">A local stand-in for the Zude "
                   "service. Point a development build at it with <code>scripts/build "
                   "-DONDRAKE_API_URL=%1 -DONDRAKE_APP_URL=%1</code>.</p>"_s.arg(base);

    body += u"<h2>Stream commands</h2><p>Queued for the next command poll: %1. Polls held "
            "open: %2.</p>"_s.arg(m_sandbox.queuedCommands().size())
                .arg(m_sandbox.pendingCommandPolls());
    // The whole command is both the value sent and the label, so a button shows exactly what it
    // queues.
    for (const QString& word :
         {u"StartStream"_s, u"StopStream"_s, u"OpenOBS"_s, u"ShutdownPC"_s, u"RelayChanged"_s})
        body += button(u"/sandbox/command"_s, u"text"_s, prefix + word, prefix + word);
    body += u"<form method=\"post\" action=\"/sandbox/command\"><input type=\"hidden\" "
            "name=\"back\" value=\"1\"><input name=\"scene\" placeholder=\"Scene name\" "
            "required><button type=\"submit\">%1SceneSwitch: (scene)</button></form>"_s.arg(
                html(prefix));
    if (!m_commandHistory.isEmpty()) {
        body += u"<p class=\"muted\">Latest commands:</p><ul>"_s;
        // last() must not be asked for more entries than there are, hence the minimum: with 3
        // commands it takes 3, with 25 the newest 10. The oldest of them is listed first.
        for (const QString& command :
             m_commandHistory.last(std::min<qsizetype>(10, m_commandHistory.size())))
            body += u"<li><code>%1</code></li>"_s.arg(html(command));
        body += u"</ul>"_s;
    }

    // Shown only when there is a chat, as control() refuses a line otherwise. The form has two
    // submit buttons named `from`, and the browser sends only the one clicked, which picks the
    // speaker.
    if (m_sandbox.chatSender) {
        // The bot's lines are stream controls; a viewer's are ignored by the program.
        body += u"<h2>Chat</h2><p>A line in #sandboxchannel's stand-in chat.</p><form "
                "method=\"post\" action=\"/sandbox/chat\"><input type=\"hidden\" name=\"back\" "
                "value=\"1\"><input name=\"text\" size=\"40\" value=\"%1StartStream\" "
                "required><button type=\"submit\" name=\"from\" value=\"ondrake\">Say as the "
                "service's bot (ondrake)</button><button type=\"submit\" name=\"from\" "
                "value=\"a_viewer\">Say as a viewer (a_viewer)</button></form>"_s.arg(html(prefix));
    }

    body += u"<h2>Setup codes</h2>"_s;
    const auto setupCodes = m_sandbox.setupCodes();
    if (setupCodes.isEmpty()) {
        body += u"<p>None issued.</p>"_s;
    } else {
        body += u"<table><tr><th>Code</th><th>serverId</th><th>Channel</th><th>Platform</th>"
                "</tr>"_s;
        // A grant may leave `channel` or `platform` empty; the table then shows the Twitch channel
        // and `twitch`.
        for (const auto& [code, grant] : std::as_const(setupCodes))
            body += u"<tr><td><code>%1</code></td><td>%2</td><td>#%3</td><td>%4</td></tr>"_s.arg(
                html(code), html(grant.serverId),
                html(grant.channel.isEmpty() ? grant.twitchChannel : grant.channel),
                html(grant.platform.isEmpty() ? u"twitch"_s : grant.platform));
        body += u"</table>"_s;
    }
    body += button(u"/sandbox/setup-code"_s, u"new"_s, u"1"_s, u"Issue a new setup code"_s);
    // The current refusal text is put back into the field, so it can be edited; sending the field
    // empty clears it.
    const QString refusal = m_refusal.value_or(QString());
    body += u"<form method=\"post\" action=\"/sandbox/setup-code-refusal\"><input "
            "type=\"hidden\" name=\"back\" value=\"1\"><input name=\"error\" size=\"40\" "
            "value=\"%1\" placeholder=\"Save your chat settings first\"><button "
            "type=\"submit\">Refuse every code with this text (empty: check codes)</button>"
            "</form>"_s.arg(html(refusal));

    body += u"<h2>Links</h2>"_s;
    const QList<SandboxLink> links = m_sandbox.links();
    if (links.isEmpty()) {
        body += u"<p>None yet.</p>"_s;
    } else {
        body += u"<table><tr><th>serverId</th><th>linkToken</th><th>Granted by</th>"
                "<th>State</th><th>Last heartbeat</th></tr>"_s;
        for (const auto& link : std::as_const(links)) {
            // A time of 0 stands for no heartbeat yet and must not be formatted, or it would read
            // as 1970. Otherwise the cell holds the time in UTC followed by the status, such as
            // (403).
            const QString heartbeat = link.lastHeartbeatMs == 0
                                          ? u"none"_s
                                          : isoMoment(link.lastHeartbeatMs) + u" ("_s +
                                                QString::number(link.lastHeartbeatStatus) + u")"_s;
            body += u"<tr><td>%1</td><td><code>%2</code></td><td>%3</td><td>%4</td>"
                    "<td>%5</td></tr>"_s.arg(
                        html(link.serverId), html(link.linkToken), html(link.origin),
                        link.revoked ? u"revoked"_s : u"valid"_s, html(heartbeat));
        }
        body += u"</table>"_s;
    }
    body += button(u"/sandbox/revoke"_s, u"all"_s, u"1"_s, u"Revoke every link"_s);

    // Reads the same optional that the three buttons below set or reset through control().
    body += u"<h2>Heartbeats</h2><p>Heartbeats answer %1.</p>"_s.arg(
        m_sandbox.heartbeatStatus ? QString::number(*m_sandbox.heartbeatStatus) : u"normally"_s);
    body += button(u"/sandbox/heartbeat"_s, u"status"_s, u"403"_s, u"Answer 403 (link ended)"_s);
    body += button(u"/sandbox/heartbeat"_s, u"status"_s, u"500"_s, u"Answer 500"_s);
    body += button(u"/sandbox/heartbeat"_s, u"status"_s, u"normal"_s, u"Answer normally"_s);

    body += u"<h2>Device sign-ins</h2>"_s;
    const QList<SandboxSignIn> signIns = m_sandbox.signIns();
    if (signIns.isEmpty()) {
        body += u"<p>None started.</p>"_s;
    } else {
        body += u"<table><tr><th>User code</th><th>State</th><th></th></tr>"_s;
        for (const auto& signIn : std::as_const(signIns))
            body += u"<tr><td>%1</td><td>%2</td><td><a href=\"/device?code=%3\">approval "
                    "page</a></td></tr>"_s.arg(html(signIn.userCode), signInStateText(signIn.state),
                                               html(signIn.deviceCode));
        body += u"</table>"_s;
    }

    body += u"<h2>Relay</h2><p>The relay source answers <code>%1</code>.</p>"_s.arg(
        html(QString::fromUtf8(compactJson(m_sandbox.relayAnswer))));
    // The move form starts from the current address.
    const QUrl relayUrl(
        m_sandbox.relayAnswer.value(u"relay"_s).toObject().value(u"readUrl"_s).toString());
    const QString relayPort = relayUrl.port() > 0 ? QString::number(relayUrl.port()) : QString();
    // Fully decoded because control() encodes the id again when the form is sent; otherwise `%26`
    // would become `%2526` with each move.
    const QString streamId = QUrlQuery(relayUrl).queryItemValue(u"streamid"_s, QUrl::FullyDecoded);
    body += u"<form method=\"post\" action=\"/sandbox/move-relay\"><input type=\"hidden\" "
            "name=\"back\" value=\"1\"><input name=\"host\" value=\"%1\" placeholder=\"Host\" "
            "required><input name=\"port\" size=\"6\" value=\"%2\" placeholder=\"Port\" "
            "required><input name=\"streamid\" value=\"%3\" placeholder=\"streamid\"><button "
            "type=\"submit\">Move the relay</button></form>"_s.arg(html(relayUrl.host()), relayPort,
                                                                   html(streamId));
    // The empty value makes control() take its branch without a relay; the next button gets there
    // by leaving `readUrl` out.
    body += button(u"/sandbox/relay"_s, u"readUrl"_s, {}, u"No relay"_s);
    body += button(u"/sandbox/relay"_s, u"retry"_s, u"1"_s, u"No relay yet, retry later"_s);
    body += u"<p class=\"muted\">Moving the relay also queues <code>%1RelayChanged</code>, on "
            "which the program looks again; the other two change only the answer.</p>"_s.arg(
                html(prefix));

    // The two ways of calling match parameter(): `curl -d` sends a form body, while a bare `-X
    // POST` has no body and carries its field in the query.
    body += u"<h2>From a script</h2><pre>"_s + u"curl -d 'text=#OndrakeLink_Cmd: StartStream' "_s +
            base + u"/sandbox/command\ncurl -X POST '"_s + base +
            u"/sandbox/heartbeat?status=403'\ncurl -X POST "_s + base +
            u"/sandbox/setup-code\ncurl -d 'readUrl=srt://127.0.0.1:9000' "_s + base +
            u"/sandbox/relay\ncurl -d 'host=127.0.0.1&port=9001&streamid=play/sandbox' "_s + base +
            u"/sandbox/move-relay</pre>"_s;
    return htmlAnswer(200, page(u"Zude sandbox"_s, body));
}

// Reads the code from the query alone, as the page is opened by a link. A missing code is looked
// up as an empty text and ends in the 404 page when no sign-in has it.
SandboxAnswer SandboxPages::devicePage(const SandboxRequest& request) const {
    const QString deviceCode = fieldOf(queryOf(request), "code", true).value_or(QString());
    const std::optional<SandboxSignIn> signIn = findSignIn(m_sandbox, deviceCode);
    if (!signIn)
        return unknownSignIn();
    QString body = u"<h1>Sign in to Ondrake Zude</h1>"
                   "<p>Check that the app shows this code:</p><p class=\"code\">%1</p>"_s.arg(
                       html(signIn->userCode));
    // Only a pending sign-in gets the two forms. A page opened again after the decision, or after
    // the sign-in expired, shows the state instead.
    if (signIn->state == SandboxSignInState::Pending) {
        // Carries the device code into the POST, where deviceDecision() reads it from the form
        // body. The same field goes into both forms.
        const QString hidden =
            u"<input type=\"hidden\" name=\"code\" value=\"%1\">"_s.arg(html(deviceCode));
        body += u"<p>Approving links this PC to the sandbox profile #%1 (Twitch).</p>"
                "<form method=\"post\" action=\"/device/approve\">%2"
                "<button type=\"submit\">Approve</button></form>"
                "<form method=\"post\" action=\"/device/refuse\">%2"
                "<button type=\"submit\">Refuse</button></form>"_s.arg(SandboxChannel, hidden);
    } else {
        body += u"<p>%1</p>"_s.arg(signInStateText(signIn->state));
    }
    return htmlAnswer(200, page(u"Sign in to Ondrake Zude"_s, body));
}

// Approving passes a new grant; refusing passes no grant and the 403 answer with its error text
// instead. Either call returns false for a sign-in the sandbox does not accept, which ends in the
// 404 page.
SandboxAnswer SandboxPages::deviceDecision(const SandboxRequest& request, bool approve) {
    const QString deviceCode = parameter(request, "code").value_or(QString());
    const bool known = approve ? m_sandbox.decideDeviceSignIn(deviceCode, sandboxGrant())
                               : m_sandbox.decideDeviceSignIn(
                                     deviceCode, std::nullopt,
                                     {403, errorJson(u"Sign-in was refused in the browser."_s)});
    if (!known)
        return unknownSignIn();
    // The sign-in is looked up again after the decision, so the text shows the state the sandbox
    // now holds and not merely which button was pressed. The lookup is dereferenced without a test
    // and so relies on the decided sign-in still being listed.
    return htmlAnswer(200, page(u"Sign in to Ondrake Zude"_s,
                                u"<h1>Sign in to Ondrake Zude</h1><p>%1</p>"
                                "<p><a href=\"/\">Zude sandbox</a></p>"_s.arg(
                                    signInStateText(findSignIn(m_sandbox, deviceCode)->state))));
}
