#include "host/single_instance.h"

#include "host/logging.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

namespace {
constexpr QByteArrayView showRequest = "show\n";
constexpr QByteArrayView shownAnswer = "shown\n";
constexpr qsizetype longestRequest = 64;
} // namespace

SingleInstance::SingleInstance(QString name, std::chrono::milliseconds answerLimit, QObject* parent)
    : QObject(parent), m_name(std::move(name)), m_answerLimit(answerLimit) {
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
        }
    });
    // Stop answering once the event loop has ended: a start that connects while this copy quits
    // (a restart) then sees the connection close unanswered and takes over.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &m_server,
                &QLocalServer::close);
}

QString SingleInstance::nameFor(const QString& applicationId) {
    return nameFor(applicationId, QDir::homePath(), qEnvironmentVariable("XDG_RUNTIME_DIR"));
}

QString SingleInstance::nameFor(const QString& applicationId, const QString& homeFolder,
                                const QString& runtimeFolder) {
    const QByteArray home =
        QCryptographicHash::hash(homeFolder.toUtf8(), QCryptographicHash::Sha256);
    const QString name = applicationId + u'-' + QString::fromLatin1(home.toHex().left(16));
    return runtimeFolder.isEmpty() ? name : QDir(runtimeFolder).filePath(name);
}

bool SingleInstance::claim() {
    // Two starts at once would both find no one and both listen; the lock lets one finish first.
    // Without the lock (say, an unwritable folder) the start still goes on.
    QLockFile lock(QDir::temp().filePath(m_name + u".lock"_s));
    if (!lock.tryLock(int(m_answerLimit.count()) * 2))
        qCWarning(lcHost) << "Could not lock" << lock.fileName() << "- starting regardless";

    switch (askRunningCopy()) {
    case Answer::Shown:
        qCInfo(lcHost) << "Ondrake Zude already runs; its window was brought forward";
        return false;
    case Answer::Silent:
        qCWarning(lcHost) << "Ondrake Zude already runs but did not answer; exiting";
        return false;
    case Answer::None:
        break;
    }

    // No one answers: the name is free or holds the socket file of a copy that crashed.
    QLocalServer::removeServer(m_name);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(m_name)) {
        qCWarning(lcHost) << "Could not listen on" << m_name << "-" << m_server.errorString()
                          << "- running without the single-instance guard";
        return true;
    }
    qCInfo(lcHost) << "Running as the one instance on" << m_server.fullServerName();
    return true;
}

// The running copy answers once it has shown its window. One that is quitting closes the
// connection unanswered; one that accepts but never answers in time is taken as running.
SingleInstance::Answer SingleInstance::askRunningCopy() {
    QLocalSocket socket;
    QEventLoop loop;
    connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        if (socket.canReadLine())
            loop.quit();
    });
    connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
    connect(&socket, &QLocalSocket::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(m_answerLimit, &loop, &QEventLoop::quit);

    const auto ask = [&] {
#ifdef Q_OS_WIN
        // This start holds the right to take the foreground; without passing it on, Windows only
        // flashes the running copy's taskbar button.
        AllowSetForegroundWindow(ASFW_ANY);
#endif
        socket.write(showRequest.data(), showRequest.size());
    };
    connect(&socket, &QLocalSocket::connected, &loop, ask);

    socket.connectToServer(m_name);
    if (socket.state() == QLocalSocket::UnconnectedState)
        return Answer::None;
    loop.exec();

    if (socket.canReadLine() && socket.readLine() == shownAnswer)
        return Answer::Shown;
    return socket.state() == QLocalSocket::UnconnectedState ? Answer::None : Answer::Silent;
}

void SingleInstance::answer(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > longestRequest)
            socket->abort();
        return;
    }
    if (socket->readLine() == showRequest) {
        qCInfo(lcHost) << "Another start asked to show the window";
        emit showRequested();
        socket->write(shownAnswer.data(), shownAnswer.size());
    }
    socket->disconnectFromServer();
}
