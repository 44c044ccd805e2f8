#include "host/single_instance_platform.h"
#include "host/single_instance_rules.h"

#include <QDir>
#include <QLocalServer>

#include <windows.h>

#include <sddl.h>

using namespace Qt::StringLiterals;

namespace {

QString systemMessage(DWORD code) {
    return qt_error_string(int(code));
}

// The SID of the user a process runs as, as text ("S-1-5-21-…"); empty when it cannot be read.
QString userSidOf(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    QByteArray buffer(qsizetype(size), Qt::Uninitialized);
    QString text;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        LPWSTR sid = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
            text = QString::fromWCharArray(sid);
            LocalFree(sid);
        }
    }
    CloseHandle(token);
    return text;
}

QString currentUserSid() {
    return userSidOf(GetCurrentProcess());
}

QString userSidOfProcess(ULONG processId) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return {};
    const QString sid = userSidOf(process);
    CloseHandle(process);
    return sid;
}

// The pipe's path as QLocalServer makes it of a name.
QString fullPipeName(const QString& name) {
    const QString pipes = u"\\\\.\\pipe\\"_s;
    return name.startsWith(pipes) ? name : pipes + name;
}

} // namespace

namespace InstancePlatform {

std::expected<QString, QString> nameFor(const QString& applicationId) {
    const QString sid = currentUserSid();
    if (sid.isEmpty())
        return std::unexpected(u"This user's identity (SID) could not be read: %1"_s.arg(
            systemMessage(GetLastError())));
    return pipeNameFor(applicationId, sid);
}

std::optional<QString> placeRefusal(const QString&) {
    // Pipes have no folder; the pipe itself is guarded in listen.
    return std::nullopt;
}

QString lockPath(const QString& name) {
    // The user's own temporary folder.
    return QDir::temp().filePath(name + u".lock"_s);
}

std::optional<QString> peerRefusal(const QString& name, qintptr descriptor, bool peerListens) {
    const HANDLE pipe = reinterpret_cast<HANDLE>(descriptor);
    ULONG processId = 0;
    const BOOL known = peerListens ? GetNamedPipeServerProcessId(pipe, &processId)
                                   : GetNamedPipeClientProcessId(pipe, &processId);
    std::optional<QString> peerUser;
    if (known) {
        if (const QString sid = userSidOfProcess(processId); !sid.isEmpty())
            peerUser = sid;
    }
    return ::peerRefusal(fullPipeName(name), peerUser, currentUserSid());
}

void letPeerTakeForeground(qintptr descriptor) {
    // This start holds the right to take the foreground; without passing it on, Windows only
    // flashes the running copy's taskbar button.
    ULONG processId = 0;
    if (GetNamedPipeServerProcessId(reinterpret_cast<HANDLE>(descriptor), &processId))
        AllowSetForegroundWindow(processId);
}

std::optional<QString> listen(QLocalServer& server, const QString& name) {
    // Any user may create a pipe of any name, and further instances of a pipe that exists, unless
    // its first instance's security forbids it. So the first instance is made here, for this user
    // alone and failing if the name is already taken, before Qt adds its own; once Qt's exist,
    // the name stays this copy's without it.
    const QString full = fullPipeName(name);
    const QString sddl = u"D:P(A;;GA;;;%1)"_s.arg(currentUserSid());
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            reinterpret_cast<LPCWSTR>(sddl.utf16()), SDDL_REVISION_1, &descriptor, nullptr))
        return u"The access rules for %1 could not be made: %2"_s.arg(
            full, systemMessage(GetLastError()));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    // The same access, type and number of instances as Qt's own instances, which must match.
    const HANDLE first = CreateNamedPipeW(
        reinterpret_cast<LPCWSTR>(full.utf16()),
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, 4096, 4096, 3000, &attributes);
    const DWORD firstError = GetLastError();
    LocalFree(descriptor);
    if (first == INVALID_HANDLE_VALUE) {
        if (firstError == ERROR_ACCESS_DENIED)
            return u"The pipe %1 is already held by another program"_s.arg(full);
        return u"Could not make the pipe %1: %2"_s.arg(full, systemMessage(firstError));
    }

    server.setSocketOptions(QLocalServer::UserAccessOption);
    const bool listening = server.listen(name);
    CloseHandle(first);
    if (!listening)
        return u"Could not listen on %1: %2"_s.arg(full, server.errorString());
    return std::nullopt;
}

} // namespace InstancePlatform
