#include "host/single_instance.h"

#include "host/logging.h"
#include "host/single_instance_platform.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
constexpr QByteArrayView showRequest = "show\n";
constexpr QByteArrayView shownAnswer = "shown\n";
constexpr qsizetype longestRequest = 64;
} // namespace

SingleInstance::SingleInstance(std::expected<QString, QString> name,
                               std::chrono::milliseconds answerLimit, QObject* parent)
    : QObject(parent), m_name(std::move(name)), m_answerLimit(answerLimit) {
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // Another user's start is not obeyed.
            if (const auto foreign =
                    InstancePlatform::peerRefusal(*m_name, socket->socketDescriptor(), false)) {
                qCWarning(lcHost).noquote() << "Ignoring a start:" << *foreign;
                socket->abort();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
        }
    });
    // Stop answering once the event loop has ended: a start that connects while this copy quits
    // (a restart) then sees the connection close unanswered and takes over.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &m_server,
                &QLocalServer::close);
}

std::expected<QString, QString> SingleInstance::nameFor(const QString& applicationId) {
    return InstancePlatform::nameFor(applicationId);
}

QString SingleInstance::nameFor(const QString& applicationId, const QString& homeFolder,
                                const QString& folder) {
    const QByteArray home =
        QCryptographicHash::hash(homeFolder.toUtf8(), QCryptographicHash::Sha256);
    const QString name = applicationId + u'-' + QString::fromLatin1(home.toHex().left(16));
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

std::expected<bool, QString> SingleInstance::claim() {
    if (!m_name)
        return std::unexpected(m_name.error());
    const QString& name = *m_name;
    if (const auto unsafe = InstancePlatform::placeRefusal(name))
        return std::unexpected(*unsafe);

    // Two starts at once would both find no one and both listen; the lock lets one finish first.
    // Without the lock (a start stuck midway) the start still goes on: listening tells.
    QLockFile lock(InstancePlatform::lockPath(name));
    if (!lock.tryLock(int(m_answerLimit.count()) * 2))
        qCWarning(lcHost) << "Could not lock" << lock.fileName() << "- starting regardless";

    QString refusal;
    switch (askRunningCopy(refusal)) {
    case Answer::Shown:
        qCInfo(lcHost) << "Ondrake Zude already runs; its window was brought forward";
        return false;
    case Answer::Silent:
        qCWarning(lcHost) << "Ondrake Zude already runs but did not answer; exiting";
        return false;
    case Answer::Foreign:
        return std::unexpected(refusal);
    case Answer::None:
        break;
    }

    if (const auto failed = InstancePlatform::listen(m_server, name))
        return std::unexpected(*failed);
    qCInfo(lcHost) << "Running as the one instance on" << m_server.fullServerName();
    return true;
}

// The running copy answers once it has shown its window. One that is quitting closes the
// connection unanswered; one that accepts but never answers in time is taken as running. One of
// another user is neither asked nor believed.
SingleInstance::Answer SingleInstance::askRunningCopy(QString& refusal) {
    QLocalSocket socket;
    QEventLoop loop;
    connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        if (socket.canReadLine())
            loop.quit();
    });
    connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
    connect(&socket, &QLocalSocket::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(m_answerLimit, &loop, &QEventLoop::quit);

    bool foreign = false;
    const auto ask = [&] {
        if (const auto unsafe =
                InstancePlatform::peerRefusal(*m_name, socket.socketDescriptor(), true)) {
            foreign = true;
            refusal = *unsafe;
            loop.quit();
            return;
        }
        InstancePlatform::letPeerTakeForeground(socket.socketDescriptor());
        socket.write(showRequest.data(), showRequest.size());
    };
    connect(&socket, &QLocalSocket::connected, &loop, ask);

    socket.connectToServer(*m_name);
    if (socket.state() == QLocalSocket::UnconnectedState)
        return Answer::None;
    // The connection may have been made, and refused, within connectToServer.
    if (!foreign)
        loop.exec();
    if (foreign) {
        socket.abort();
        return Answer::Foreign;
    }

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
