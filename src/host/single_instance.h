#pragma once

#include <QLocalServer>
#include <chrono>
#include <expected>

// One running copy per user and application id. The first start listens on a local socket; a
// later start asks it to show its window and steps aside, so that chat commands, the command poll
// and the session file never have two owners. Only a peer of the same user is obeyed or believed.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `name` is the local socket's name (see nameFor); tests give their own. `answerLimit` bounds
    // the wait for a running copy's answer. Without a name there is no guard to be had: claim
    // fails with the reason.
    explicit SingleInstance(std::expected<QString, QString> name,
                            std::chrono::milliseconds answerLimit = std::chrono::seconds(5),
                            QObject* parent = nullptr);

    // The name for this user and application: on Unix a socket in XDG_RUNTIME_DIR when that is a
    // folder of the user's alone, else in a folder made for the user alone in their cache folder,
    // never in a shared one; on Windows a pipe named with the user's SID. A failure says why
    // there is none.
    static std::expected<QString, QString> nameFor(const QString& applicationId);
    // The socket name for the application id, a hash of the home folder and the given folder; a
    // bare name when `folder` is empty.
    static QString nameFor(const QString& applicationId, const QString& homeFolder,
                           const QString& folder);

    // True when this copy is now the instance, false when a running copy has been asked to show
    // its window (or never answered) and this start should exit. A failure when the guard cannot
    // be had safely (its folder open to others, a peer of another user, a name held by another),
    // with the reason: the start should tell the user and exit.
    std::expected<bool, QString> claim();

signals:
    // Another start asked this instance to bring its window forward.
    void showRequested();

private:
    enum class Answer { Shown, Silent, None, Foreign };
    Answer askRunningCopy(QString& refusal);
    void answer(QLocalSocket* socket);

    std::expected<QString, QString> m_name;
    std::chrono::milliseconds m_answerLimit;
    QLocalServer m_server;
};
