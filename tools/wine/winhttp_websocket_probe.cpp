// Where Wine's WinHTTP WebSocket client differs from Windows, as the program's transport
// (src/net/web_socket_transport_win.cpp) meets it. Self-contained: a loopback peer on a thread.
//
//   x86_64-w64-mingw32-g++-posix -std=c++20 -static -o probe.exe winhttp_websocket_probe.cpp
//       -lwinhttp -lcrypt32 -ladvapi32 -lws2_32      (one command)
//   WINEDEBUG=-all wine probe.exe
//
// Each line reads "same" when the system behaves as Windows does, "differs" otherwise. Wine 8.0
// (Debian 12) differs in two:
//  - a synchronous WinHttpWebSocketReceive is not cancelled when its handle is closed: it waits for
//    the peer (the transport uses the asynchronous mode, where closing cancels, error 12017);
//  - a ping with a payload fails the receive with 12152 (ERROR_WINHTTP_INVALID_SERVER_RESPONSE);
//    an empty ping is answered.
#include <winsock2.h>
// In this order: each builds on the one before.
#include <windows.h>
//
#include <wincrypt.h>
#include <winhttp.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

// --- A scripted peer

std::string acceptKey(const std::string& key) {
    const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    BYTE digest[20];
    DWORD size = sizeof digest;
    CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT);
    CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash);
    CryptHashData(hash, reinterpret_cast<const BYTE*>(text.data()), DWORD(text.size()), 0);
    CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0);
    CryptDestroyHash(hash);
    CryptReleaseContext(provider, 0);
    char encoded[64];
    DWORD length = sizeof encoded;
    CryptBinaryToStringA(digest, sizeof digest, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, encoded,
                         &length);
    return std::string(encoded, length);
}

// Accepts one connection, upgrades it, sends `frames` and stays silent for `holdMs`.
std::thread peer(SOCKET listener, std::string frames, int holdMs) {
    return std::thread([=] {
        SOCKET s = accept(listener, nullptr, nullptr);
        std::string request;
        char buffer[2048];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const int n = recv(s, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, n);
        }
        const size_t at = request.find("Sec-WebSocket-Key: ") + 19;
        const std::string key = request.substr(at, request.find("\r\n", at) - at);
        const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                   "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                                   acceptKey(key) + "\r\n\r\n";
        send(s, answer.data(), int(answer.size()), 0);
        Sleep(100); // the frames come on their own, not with the answer
        send(s, frames.data(), int(frames.size()), 0);
        Sleep(holdMs);
        closesocket(s);
    });
}

std::string frame(int opcode, const std::string& payload) {
    return std::string(1, char(0x80 | opcode)) + char(payload.size()) + payload;
}

// --- The client

HANDLE g_step = CreateEventW(nullptr, FALSE, FALSE, nullptr);
DWORD g_status = 0;

void CALLBACK callback(HINTERNET, DWORD_PTR, DWORD status, LPVOID, DWORD) {
    if (status == WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE ||
        status == WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE ||
        status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
        g_status = status;
        SetEvent(g_step);
    }
}

bool step(DWORD expected, DWORD limitMs = 5000) {
    return WaitForSingleObject(g_step, limitMs) == WAIT_OBJECT_0 && g_status == expected;
}

struct Client {
    HINTERNET session = nullptr, connect = nullptr, request = nullptr, socket = nullptr;

    Client(int port, bool async) {
        session = WinHttpOpen(L"probe", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, async ? WINHTTP_FLAG_ASYNC : 0);
        if (async)
            WinHttpSetStatusCallback(session, callback, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0);
        connect = WinHttpConnect(session, L"127.0.0.1", INTERNET_PORT(port), 0);
        request = WinHttpOpenRequest(connect, L"GET", L"/", nullptr, WINHTTP_NO_REFERER,
                                     WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
        WinHttpSetOption(request, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0);
        if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                                0, 0, 1) ||
            (async && !step(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE)) ||
            !WinHttpReceiveResponse(request, nullptr) ||
            (async && !step(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE)))
            return;
        socket = WinHttpWebSocketCompleteUpgrade(request, 1);
    }

    ~Client() {
        for (HINTERNET handle : {socket, request, connect, session})
            if (handle)
                WinHttpCloseHandle(handle);
    }
};

void result(const char* what, bool same, const std::string& detail) {
    std::printf("%-7s %s: %s\n", same ? "same" : "differs", what, detail.c_str());
}

} // namespace

int main() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    bind(listener, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    listen(listener, 4);
    const int port = ntohs(address.sin_port);
    char buffer[256];
    DWORD read = 0;
    WINHTTP_WEB_SOCKET_BUFFER_TYPE type{};

    { // Closing the handle of a pending synchronous receive (Windows documents this as the way to
      // cancel).
        std::thread server = peer(listener, "", 3000);
        Client client(port, false);
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD error = 0;
        std::thread receiver([&] {
            error = WinHttpWebSocketReceive(client.socket, buffer, sizeof buffer, &read, &type);
            SetEvent(done);
        });
        Sleep(300);
        WinHttpCloseHandle(client.socket);
        client.socket = nullptr;
        const bool ended = WaitForSingleObject(done, 1500) == WAIT_OBJECT_0;
        result("closing a handle cancels a synchronous receive", ended,
               ended ? "ended with " + std::to_string(error)
                     : "still pending 1.5 s later (it ends when the peer goes)");
        receiver.join();
        server.join();
    }
    { // The same in the asynchronous mode (Windows and Wine: REQUEST_ERROR, 12017).
        std::thread server = peer(listener, "", 3000);
        Client client(port, true);
        WinHttpWebSocketReceive(client.socket, buffer, sizeof buffer, &read, &type);
        Sleep(300);
        WinHttpCloseHandle(client.socket);
        client.socket = nullptr;
        const bool ended = step(WINHTTP_CALLBACK_STATUS_REQUEST_ERROR, 1500);
        result("closing a handle cancels an asynchronous receive", ended,
               ended ? "ended with an error" : "still pending 1.5 s later");
        server.join();
    }
    { // A ping with a payload before a message (WinHTTP answers pings itself).
        std::thread server = peer(listener, frame(9, "abc") + frame(1, "after"), 1000);
        Client client(port, false);
        const DWORD error =
            WinHttpWebSocketReceive(client.socket, buffer, sizeof buffer, &read, &type);
        result("a ping with a payload is answered", error == NO_ERROR,
               error == NO_ERROR ? "received '" + std::string(buffer, read) + "'"
                                 : "the receive failed with " + std::to_string(error));
        server.join();
    }
    closesocket(listener);
    WSACleanup();
    return 0;
}
