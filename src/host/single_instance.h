#pragma once

#include <QLocalServer>
#include <chrono>

// One running copy per user and application id. The first start listens on a local socket; a
// later start asks it to show its window and steps aside, so that chat commands, the command poll
// and the session file never have two owners.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `name` is the local socket's name (see nameFor); tests give their own. `answerLimit` bounds
    // the wait for a running copy's answer.
    explicit SingleInstance(QString name,
                            std::chrono::milliseconds answerLimit = std::chrono::seconds(5),
                            QObject* parent = nullptr);

    // The socket name for this user: the application id and a hash of the home folder, in
    // XDG_RUNTIME_DIR where there is one (a folder only the user can enter), else in the temp
    // folder (on Windows, among the machine's pipe names).
    static QString nameFor(const QString& applicationId);
    // The same for the given folders; `runtimeFolder` may be empty.
    static QString nameFor(const QString& applicationId, const QString& homeFolder,
                           const QString& runtimeFolder);

    // False when a running copy has been asked to show its window and this start should exit.
    // True when this copy is now the instance, or could not listen and runs unguarded.
    bool claim();

signals:
    // Another start asked this instance to bring its window forward.
    void showRequested();

private:
    enum class Answer { Shown, Silent, None };
    Answer askRunningCopy();
    void answer(QLocalSocket* socket);

    QString m_name;
    std::chrono::milliseconds m_answerLimit;
    QLocalServer m_server;
};
