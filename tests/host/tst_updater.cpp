/*
 * Runs the updater against a local web service and real minisign signatures, from reading the
 * manifest to starting the installer. A test sets what m_sandbox answers, lets check() find an
 * update, and passes the handle of that result to downloadAndInstall(). No installer is run: the
 * function from starter() records the command and the file's bytes in members that init() clears
 * before each run. The keys and the service's address come from initTestCase(), and the tables and
 * settings() rely on them.
 */
#include "awaited.h"
#include "host/updater.h"
#include "minisign_tool.h"
#include "test_files.h"
#include "zude_sandbox.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Format = MinisignTool::Format;
using Events = QList<UpdateProgressEvent>;

const QString verificationFailed = u"The signature verification failed"_s;
// Expected for the answers with status 404, 500 and 302 alike: the message does not tell them
// apart.
const QString noManifest = u"Could not fetch a valid release JSON from the remote"_s;
// What the events of an install that fails before fetching anything read as.
const QString notFetched = u"not fetched"_s;

// The refusal of a correctly signed file whose signed comment is not the release on offer here.
QString signedAs(const QString& comment) {
    // Version and platform are fixed in the text because install() offers 0.5.1 for linux-x86_64
    // in every row.
    return u"The signature verification failed: the file is signed as \"%1\", not as version "
           u"0.5.1 for linux-x86_64"_s.arg(comment);
}

// Stands in for an installer.
QByteArray installerBytes(int size = 20000) {
    // The pattern repeats after 253 bytes and does not depend on the size, so
    // installerBytes(19999) is installerBytes(20000) without its last byte. The signature tests
    // use this to differ by a single byte.
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char((i * 37 + 11) % 253));
    return bytes;
}

QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Turns the events into one line that a table can hold, such as "Started(20000) Progress
// Finished". A download without an announced size begins with "Started(none)".
QString describe(const Events& events) {
    QStringList parts;
    for (const auto& event : events) {
        switch (event.event) {
        case UpdateProgressEvent::Kind::Started:
            parts << u"Started(%1)"_s.arg(
                event.contentLength ? QString::number(*event.contentLength) : u"none"_s);
            break;
        case UpdateProgressEvent::Kind::Progress:
            parts << u"Progress"_s;
            break;
        case UpdateProgressEvent::Kind::Finished:
            parts << u"Finished"_s;
            break;
        }
    }
    parts.removeDuplicates(); // any number of pieces reads as one "Progress"
    return parts.join(u' ');
}

} // namespace

class TestUpdater : public QObject {
    Q_OBJECT

private:
    // Has to stay before m_minisign, which is built from its path: members are initialised in the
    // order of their declaration. It is also destroyed after it.
    QTemporaryDir m_dir;
    MinisignTool m_minisign{m_dir.path()};
    // The public key of the pair "main", which the updater under test accepts.
    QString m_key;
    ZudeSandbox m_sandbox;
    QString m_installers; // the folder the updater writes installers to
    // The commands handed to the starter, also those it then refuses. An empty list means that the
    // updater never got as far as starting anything.
    QList<CommandLine> m_started;
    QByteArray m_startedBytes; // the installer file as it was when started
    // When set, the starter fails with this text.
    std::optional<QString> m_startFailure;

    // Built anew on each call, because the address and the key are known only after
    // initTestCase(). Tests that need another limit change their own copy. HTTPS is not required,
    // as the local service speaks plain HTTP. The limit for legacy signatures equals the default
    // size of installerBytes(), so the usual data just fits and one byte more does not. The short
    // time limits keep a hanging download from holding up the run.
    UpdaterSettings settings() {
        return {.manifestUrl = m_sandbox.url() + u"/api/link/updates/latest.json"_s,
                .publicKey = m_key,
                .currentVersion = u"0.5.0"_s,
                .platformKeys = {u"linux-x86_64"_s},
                .requireHttps = false,
                .programPath = u"/opt/ondrake/ondrake-link"_s,
                .installerFolder = m_installers,
                .legacySignatureSizeLimit = 20000,
                .manifestTimeLimit = 2s,
                .downloadStallLimit = 2s,
                .downloadTimeLimit = 10s};
    }

    // The function returned keeps a pointer to this object and fills its members, so a test reads
    // them after the updater is done.
    Updater::Starter starter() {
        return [this](const CommandLine& command) -> HostResult<> {
            m_started << command;
            // Read at the moment of starting, to compare what an installer would really have been
            // run from.
            m_startedBytes = readWholeFile(command.program);
            if (m_startFailure)
                return std::unexpected(*m_startFailure);
            return {};
        };
    }

    // A complete release with one platform entry, whose address is the path that the install tests
    // register in m_sandbox.downloads. Another key gives a manifest that has nothing for the
    // platform under test.
    QJsonObject manifest(const QString& version, const QString& signature,
                         const QString& key = u"linux-x86_64"_s) {
        return {{u"version"_s, version},
                {u"notes"_s, u"Faster relay checks"_s},
                {u"pub_date"_s, u"2026-12-01T10:00:00Z"_s},
                {u"platforms"_s,
                 QJsonObject{{key, QJsonObject{{u"url"_s, m_sandbox.url() + u"/downloads/setup"_s},
                                               {u"signature"_s, signature}}}}}};
    }

    void offer(const QJsonObject& release) { m_sandbox.updateManifest = {200, json(release)}; }

    // Without "." and "..", an empty list means that no download folder was left behind.
    QStringList installerFolderEntries() const {
        return QDir(m_installers).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

private slots:
    // If a check fails here, Qt Test runs none of the tests, so they can rely on the keys and on
    // the service listening.
    void initTestCase() {
        QVERIFY2(MinisignTool::isInstalled(),
                 "The minisign command is missing; run scripts/deps to install it");
        QVERIFY(m_dir.isValid());
        m_key = m_minisign.generateKey(u"main"_s);
        QVERIFY(!m_key.isEmpty());
        // A second pair, for the row signed with another key. Its public key is not kept: the
        // updater must not accept it.
        QVERIFY(!m_minisign.generateKey(u"other"_s).isEmpty());
        QVERIFY(m_sandbox.listen());
        // Only the path is set here; init() creates the folder.
        m_installers = m_dir.filePath(u"installers"_s);
    }

    // Runs before each test and each row of a table, so that no answer, request or recorded start
    // carries over to the next.
    void init() {
        // Also succeeds when the folder does not exist yet, as before the first test.
        QVERIFY(QDir(m_installers).removeRecursively());
        QVERIFY(QDir().mkpath(m_installers));
        m_sandbox.updateManifest.reset();
        m_sandbox.downloads.clear();
        m_sandbox.requests.clear();
        m_started.clear();
        m_startedBytes.clear();
        m_startFailure.reset();
    }

    void check_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("offered"); // the version offered, empty for none
        QTest::addColumn<QString>("error");   // empty: the check succeeds

        // The signature is no real one. The rows that offer an update pass with it, which shows
        // that check() does not verify signatures; that is left to the install.
        const auto release = [this](const QString& version) {
            return json(manifest(version, u"sig"_s));
        };
        QTest::newRow("same version") << 200 << release(u"0.5.0"_s) << QString() << QString();
        QTest::newRow("older version") << 200 << release(u"0.4.12"_s) << QString() << QString();
        // 0.5.0-rc.1 ranks below the running 0.5.0, so it is not an update.
        QTest::newRow("pre-release of the running version")
            << 200 << release(u"0.5.0-rc.1"_s) << QString() << QString();
        QTest::newRow("newer patch") << 200 << release(u"0.5.1"_s) << u"0.5.1"_s << QString();
        // As text "0.10.0" would sort before "0.5.0" and be missed.
        QTest::newRow("newer minor, numeric order")
            << 200 << release(u"0.10.0"_s) << u"0.10.0"_s << QString();
        // Ranks below 0.5.1 but above the running 0.5.0, so it is offered.
        QTest::newRow("pre-release of the next version")
            << 200 << release(u"0.5.1-beta.2"_s) << u"0.5.1-beta.2"_s << QString();
        // The address and signature stand at the top level instead of under a platform key, and
        // the release is offered all the same.
        QTest::newRow("one platform, no \"platforms\"")
            << 200
            << json({{u"version"_s, u"0.6.0"_s},
                     {u"url"_s, u"http://127.0.0.1:1/setup"_s},
                     {u"signature"_s, u"sig"_s}})
            << u"0.6.0"_s << QString();

        QTest::newRow("no release (404)") << 404 << QByteArray() << QString() << noManifest;
        // The body is a valid newer release, so only the status can be the reason for refusing it.
        QTest::newRow("server error") << 500 << release(u"0.5.1"_s) << QString() << noManifest;
        QTest::newRow("redirect") << 302 << QByteArray() << QString() << noManifest;
        QTest::newRow("not JSON")
            << 200 << QByteArray("<html>") << QString()
            << u"The release JSON could not be read: illegal value at offset 1"_s;
        QTest::newRow("version missing")
            << 200 << json({{u"notes"_s, u"x"_s}}) << QString() << u"\"version\" is missing"_s;
        QTest::newRow("version not semantic") << 200 << release(u"0.5"_s) << QString()
                                              << u"\"version\" is not a semantic version: 0.5"_s;
        // The version is newer, but its only entry is for Windows. That is an error and not "no
        // update".
        QTest::newRow("manifest without this platform")
            << 200 << json(manifest(u"0.5.1"_s, u"sig"_s, u"windows-x86_64"_s)) << QString()
            << u"The platform \"linux-x86_64\" was not found in the \"platforms\" object"_s;
        QTest::newRow("entry without signature")
            << 200
            << json({{u"version"_s, u"0.5.1"_s},
                     {u"platforms"_s,
                      QJsonObject{{u"linux-x86_64"_s, QJsonObject{{u"url"_s, u"http://x/"_s}}}}}})
            << QString() << u"\"platforms\".\"linux-x86_64\".\"signature\" is missing"_s;
        // One byte over the limit of 1048576. The message is about the size, not about blanks
        // being no JSON, so the size is judged first.
        QTest::newRow("manifest over 1 MiB") << 200 << QByteArray(1024 * 1024 + 1, ' ') << QString()
                                             << u"The answer is larger than 1048576 bytes"_s;
    }

    void check() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, offered);
        QFETCH(QString, error);
        m_sandbox.updateManifest = SandboxAnswer{status, body};

        Updater updater(settings(), starter());
        const auto result = awaited(updater.check());
        // Compares the error in both directions: an expected success must have none, and an
        // expected failure must have exactly this text.
        QCOMPARE(result ? QString() : result.error(), error);
        if (!result)
            return;
        // The result has two layers. The outer one tells whether the check worked, the inner one
        // whether it found an update; "nothing newer" is a success without a value.
        QCOMPARE(result->has_value(), !offered.isEmpty());
        if (!*result)
            return;
        const UpdateInfo& info = **result;
        QCOMPARE(info.version, offered);
        QCOMPARE(info.currentVersion, u"0.5.0"_s);
        // The handle that downloadAndInstall() takes. Only its presence is checked, not its form.
        QVERIFY(!info.rid.isEmpty());
        // The whole manifest is passed on, not just the members the updater reads.
        QCOMPARE(info.rawJson, QJsonDocument::fromJson(body).object());
    }

    void checkReadsTheOptionalMembers() {
        offer(manifest(u"0.5.1"_s, u"sig"_s));
        Updater updater(settings(), starter());
        const auto result = awaited(updater.check());
        QVERIFY(result && *result);
        // "pub_date" of the manifest arrives as date and "notes" as body, both unchanged.
        QCOMPARE((*result)->date, u"2026-12-01T10:00:00Z"_s);
        QCOMPARE((*result)->body, u"Faster relay checks"_s);
    }

    void checkFailsWhenTheServiceIsUnreachable() {
        ZudeSandbox gone;
        // The service listens first to get an address of its own and is shut down before the
        // check, so that nothing answers there and the connection is refused.
        QVERIFY(gone.listen());
        UpdaterSettings unreachable = settings();
        unreachable.manifestUrl = gone.url() + u"/api/link/updates/latest.json"_s;
        gone.shutdown();
        Updater updater(unreachable, starter());
        const auto result = awaited(updater.check());
        QVERIFY(!result);
        QCOMPARE(result.error(), u"Connection refused"_s);
    }

    void checkEndsWhenTheServiceStaysSilent() {
        m_sandbox.updateManifest = SandboxAnswer{200, json(manifest(u"0.5.1"_s, u"s"_s)), 5000};
        UpdaterSettings quick = settings();
        // The message gives the limit in seconds, so 300 ms reads as 0.3.
        quick.manifestTimeLimit = 300ms;
        Updater updater(quick, starter());
        const auto result = awaited(updater.check());
        QVERIFY(!result);
        QCOMPARE(result.error(), u"The server sent nothing for 0.3 seconds"_s);
    }

    void releaseBuildsRefusePlainHttp() {
        // A valid newer release is on offer, so the check would succeed if the address were not
        // refused.
        offer(manifest(u"0.5.1"_s, u"sig"_s));
        UpdaterSettings release = settings();
        release.requireHttps = true;
        Updater updater(release, starter());
        const auto result = awaited(updater.check());
        QVERIFY(!result);
        QCOMPARE(result.error(),
                 u"The update address is not an HTTPS address: "_s + release.manifestUrl);
        // The refusal has to come before any connection: the service saw no request.
        QVERIFY(m_sandbox.requestsTo("/api/link/updates/latest.json").isEmpty());
    }

    // Only from this machine, also in the sandbox build: a download address elsewhere is refused
    // before anything is fetched.
    void plainHttpOnlyFromLoopback() {
        const QString elsewhere = u"http://192.0.2.7/downloads/setup"_s;
        QJsonObject release = manifest(u"0.5.1"_s, m_minisign.sign(installerBytes()));
        // QJsonObject hands out copies of nested objects. The changed address therefore has to be
        // written back from the inside out: first into the entry, then the platforms, then the
        // release.
        QJsonObject platforms = release[u"platforms"_s].toObject();
        QJsonObject entry = platforms[u"linux-x86_64"_s].toObject();
        entry[u"url"_s] = elsewhere;
        platforms[u"linux-x86_64"_s] = entry;
        release[u"platforms"_s] = platforms;
        offer(release);
        Updater updater(settings(), starter());
        const auto found = awaited(updater.check());
        // The check itself still succeeds, because the manifest comes from this machine. The
        // download address is judged only when the install begins.
        QVERIFY(found && *found);
        const auto result = awaited(updater.downloadAndInstall((*found)->rid, [](const auto&) {}));
        QVERIFY(!result);
        QCOMPARE(result.error(), u"The update address is not an HTTPS address: "_s + elsewhere);
        QVERIFY(m_started.isEmpty());
    }

    void install_data() {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<SandboxDownload>("download");
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("error"); // empty: the installer starts

        // The table needs the keys and the service, which exist because initTestCase() has run
        // before any table is filled.
        const QByteArray data = installerBytes();
        const QString size = QString::number(data.size());
        const QString prehashed = m_minisign.sign(data);
        const QString legacy = m_minisign.sign(data, Format::Legacy);
        // Gives the same data a correct signature with another signed comment. It hides the
        // function signedAs() outside the class, which the rows below reach as "::signedAs" for
        // the expected message.
        const auto signedAs = [&](const QString& comment) {
            return m_minisign.sign(data, Format::Prehashed, u"main"_s, comment);
        };
        // A minisign file has four lines: an untrusted comment, the signature, the trusted comment
        // and a second signature that covers the first one and the trusted comment. Index 2 is
        // therefore the trusted comment and index 1 the signature.
        QList<QString> lines = prehashed.split(u'\n');
        QList<QString> comment = lines;
        comment[2] = u"trusted comment: Ondrake Zude 9.9.9"_s;
        QList<QString> truncated = lines;
        // Ten characters less no longer decode to a whole signature, which can be noticed without
        // the download.
        truncated[1].chop(10);
        const SandboxDownload plain{data};

        QTest::newRow("prehashed signature")
            << prehashed << plain << u"Started(%1) Progress Finished"_s.arg(size) << QString();
        // The size is exactly the limit for this format, 20000 bytes, and is still accepted.
        QTest::newRow("legacy signature")
            << legacy << plain << u"Started(%1) Progress Finished"_s.arg(size) << QString();
        // The size -1 makes the service announce none; the download then ends with the answer.
        QTest::newRow("no announced size") << prehashed << SandboxDownload{data, 200, -1}
                                           << u"Started(none) Progress Finished"_s << QString();

        // The signed data lacks only the last byte of what is served, and that is enough to fail.
        QTest::newRow("signature of other data")
            << m_minisign.sign(installerBytes(19999)) << plain
            << u"Started(%1) Progress Finished"_s.arg(size) << verificationFailed;
        // A minisign signature names its key, so a wrong one is seen before anything is fetched.
        QTest::newRow("signed with another key")
            << m_minisign.sign(data, Format::Prehashed, u"other"_s) << plain << notFetched
            << u"The update is signed with another key"_s;
        // The signature of the data still fits here, but the second signature no longer covers the
        // changed comment.
        QTest::newRow("changed trusted comment")
            << comment.join(u'\n') << plain << u"Started(%1) Progress Finished"_s.arg(size)
            << verificationFailed;
        QTest::newRow("truncated signature") << truncated.join(u'\n') << plain << notFetched
                                             << u"The update's signature could not be read"_s;
        QTest::newRow("not found") << prehashed << SandboxDownload{data, 404} << QString()
                                   << u"Download request failed with status: 404"_s;
        // Only the announced bytes are taken: the rest never reaches the signature check.
        QTest::newRow("larger than announced")
            << prehashed << SandboxDownload{data, 200, data.size() - 100}
            << u"Started(%1) Progress Finished"_s.arg(data.size() - 100) << verificationFailed;
        // Correctly signed, but the signed comment is not the release on offer: an older release
        // offered as newer, the running one again, another platform's file, an unnamed file.
        const QString fetched = u"Started(%1) Progress Finished"_s.arg(size);
        // Each comment gets a real signature by the right key, so the refusal can only come from
        // its text. That text must match the release as a whole: "ondrake-zude 0.5.1" without a
        // platform and the one with "extra" at its end are both refused. The comment is known to
        // be genuine only once the data is verified, so the file is fetched first.
        for (const QString& comment :
             {u"ondrake-zude 0.4.0 linux-x86_64"_s, u"ondrake-zude 0.5.0 linux-x86_64"_s,
              u"ondrake-zude 0.5.1 windows-x86_64-nsis"_s, u"ondrake-zude 0.5.1"_s,
              u"Ondrake Zude 0.5.1 for Linux"_s, u"ondrake-zude 0.5.1 linux-x86_64 extra"_s})
            QTest::newRow(qPrintable(u"signed as \"%1\""_s.arg(comment)))
                << signedAs(comment) << plain << fetched << ::signedAs(comment);
        // One byte past legacySignatureSizeLimit. The row "legacy signature" has the same format
        // with 20000 bytes and installs.
        const QByteArray larger = installerBytes(20001);
        QTest::newRow("legacy signature past its limit")
            << m_minisign.sign(larger, Format::Legacy) << SandboxDownload{larger}
            << u"Started(20001)"_s
            << u"The update's signature is in the legacy format, which is taken only for files "
               u"of up to 20000 bytes"_s;
        // The service announces 20100 bytes and ends after 20000, so there is progress but no
        // "Finished".
        QTest::newRow("shorter than announced")
            << prehashed << SandboxDownload{data, 200, data.size() + 100}
            << u"Started(%1) Progress"_s.arg(data.size() + 100) << u"The download ended"_s;
    }

    // Goes through check and install for one row. Rows with an error must leave nothing started
    // and nothing on disk; the others must start one installer with exactly the bytes served.
    void install() {
        QFETCH(QString, signature);
        QFETCH(SandboxDownload, download);
        QFETCH(QString, events);
        QFETCH(QString, error);
        offer(manifest(u"0.5.1"_s, signature));
        // The path has to be the one that manifest() puts into the release.
        m_sandbox.downloads.insert("/downloads/setup", download);

        Updater updater(settings(), starter());
        // downloadAndInstall() takes only the handle of an update this same updater has found, so
        // the check cannot be left out.
        const auto found = awaited(updater.check());
        QVERIFY(found && *found);
        Events seen;
        const auto result = awaited(updater.downloadAndInstall(
            (*found)->rid, [&](const UpdateProgressEvent& event) { seen << event; }));

        // Only as much of the error is compared as the row gives, so a row may name just its
        // beginning, as "The download ended" does. For rows without an error, the recorded start
        // further down decides.
        QCOMPARE(result ? QString() : result.error().left(error.size()), error);
        // Here the service must have seen no request for the file, beside there being no event.
        if (events == notFetched) {
            QVERIFY(seen.isEmpty());
            QVERIFY(m_sandbox.requestsTo("/downloads/setup").isEmpty());
        } else {
            // The row gives the beginning of the sequence; what may follow it is not compared.
            QCOMPARE(describe(seen).left(events.size()), events);
        }
        if (!error.isEmpty()) {
            QVERIFY(m_started.isEmpty());
            // Neither a partial file nor the folder made for the download may remain.
            QCOMPARE(installerFolderEntries(), QStringList());
            return;
        }
        QCOMPARE(m_started.size(), 1);
        const CommandLine& command = m_started.first();
        // The updater hands the path over in the system's separators: backslashes on Windows.
        const QString program = QDir::fromNativeSeparators(command.program);
        // Each download gets its own folder inside the installer folder. Its name begins as
        // removeUpdateLeftovers() expects, so a later start of the program can clear it away.
        QVERIFY(program.startsWith(m_installers + u"/ondrake-update-"_s));
        QVERIFY(program.endsWith(u"/ondrake-link-0.5.1-installer"_s));
        QCOMPARE(command.arguments,
                 (QStringList{u"--passive"_s, u"--relaunch"_s, u"/opt/ondrake/ondrake-link"_s}));
        // Exactly the verified bytes, only for this user (on Windows through the user's own
        // folder: its files have no such modes).
        QCOMPARE(m_startedBytes, download.body);
#ifdef Q_OS_UNIX
        // Qt reports the rights of the owner and of the current user separately. As the test's
        // user owns the file, both sets appear, and any right for the group or others would make
        // the comparison fail.
        QCOMPARE(QFile::permissions(command.program), QFile::ReadOwner | QFile::WriteOwner |
                                                          QFile::ExeOwner | QFile::ReadUser |
                                                          QFile::WriteUser | QFile::ExeUser);
#endif
        // The lengths of the pieces have to add up to the whole file, so a progress display that
        // sums them ends at the full size.
        qint64 received = 0;
        for (const auto& event : seen)
            received += event.chunkLength;
        QCOMPARE(received, download.body.size());
    }

    // The limit is met in two places, with a message for each: an announced size is refused as
    // such, while without one the bytes are counted as they arrive.
    void installKeepsWithinTheSizeCeiling_data() {
        QTest::addColumn<bool>("announced");
        QTest::addColumn<QString>("error");
        QTest::newRow("announced") << true << u"The update is larger than 4096 bytes"_s;
        QTest::newRow("not announced") << false << u"The answer is larger than 4096 bytes"_s;
    }

    void installKeepsWithinTheSizeCeiling() {
        QFETCH(bool, announced);
        QFETCH(QString, error);
        const QByteArray data = installerBytes();
        offer(manifest(u"0.5.1"_s, m_minisign.sign(data)));
        // Without a value the service announces the true size, 20000; with -1 it announces none.
        m_sandbox.downloads.insert("/downloads/setup",
                                   {data, 200, announced ? std::nullopt : std::optional(-1)});
        UpdaterSettings small = settings();
        // Well below the 20000 bytes served, while the signature is correct, so only the size can
        // stop the install.
        small.downloadSizeLimit = 4096;
        Updater updater(small, starter());
        const auto found = awaited(updater.check());
        QVERIFY(found && *found);
        const auto result = awaited(updater.downloadAndInstall((*found)->rid, [](const auto&) {}));
        QVERIFY(!result);
        QCOMPARE(result.error(), error);
        QVERIFY(m_started.isEmpty());
    }

    // A release signed by the maker's script installs.
    void releaseScriptSignsWhatTheUpdaterInstalls() {
        const QByteArray data = installerBytes();
        // Named for the same version and platform as the release offered below. The script gets
        // both as arguments as well.
        const QString file = m_dir.filePath(u"ondrake-zude-0.5.1-linux-x86_64"_s);
        writeWholeFile(file, data);
        QProcess script;
        script.start(
            QStringLiteral(SIGN_RELEASE_SCRIPT),
            {u"--key"_s, m_minisign.path(u"main.key"_s), file, u"0.5.1"_s, u"linux-x86_64"_s});
        QVERIFY(script.waitForFinished(30000));
        QCOMPARE(script.exitCode(), 0);
        // The script's standard output must be just the path of the signature file, which it
        // writes beside the signed one.
        QCOMPARE(script.readAllStandardOutput().trimmed(), QFile::encodeName(file + u".minisig"_s));
        // The text of the signature file goes into the manifest as it is. The install also
        // compares the signed comment, so this fails if the script's wording and the updater's
        // drift apart.
        offer(manifest(u"0.5.1"_s, QString::fromUtf8(readWholeFile(file + u".minisig"_s))));
        m_sandbox.downloads.insert("/downloads/setup", {data});

        Updater updater(settings(), starter());
        const auto found = awaited(updater.check());
        QVERIFY(found && *found);
        const auto result = awaited(updater.downloadAndInstall((*found)->rid, [](const auto&) {}));
        QVERIFY2(result, qPrintable(result ? QString() : result.error()));
        QCOMPARE(m_startedBytes, data);
    }

    // No check has run on this updater, so it knows no handle at all. The answer is an error like
    // any other.
    void installNeedsAFoundUpdate() {
        Updater updater(settings(), starter());
        const auto result =
            awaited(updater.downloadAndInstall(u"no-such-handle"_s, [](const auto&) {}));
        QVERIFY(!result);
        QCOMPARE(result.error(), u"No update was found under this handle"_s);
    }

    void installerThatCannotStartLeavesNothingBehind() {
        const QByteArray data = installerBytes();
        offer(manifest(u"0.5.1"_s, m_minisign.sign(data)));
        m_sandbox.downloads.insert("/downloads/setup", {data});
        // The download and signature are good, so the install gets as far as the starter, which
        // then refuses.
        m_startFailure = u"The installer could not be started: Permission denied"_s;
        Updater updater(settings(), starter());
        const auto found = awaited(updater.check());
        QVERIFY(found && *found);
        const auto result = awaited(updater.downloadAndInstall((*found)->rid, [](const auto&) {}));
        QVERIFY(!result);
        // The starter's text reaches the caller unchanged.
        QCOMPARE(result.error(), *m_startFailure);
        // It was tried once and not repeated.
        QCOMPARE(m_started.size(), 1);
        // The verified installer is deleted together with its folder, as nothing is running that
        // would still need it.
        QCOMPARE(installerFolderEntries(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestUpdater)
#include "tst_updater.moc"
