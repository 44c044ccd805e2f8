// Preloaded into a real OBS Studio under test: its WebSocket server binds the wildcard address
// and has no setting for it, so wildcard binds are turned into loopback binds here.
#include <dlfcn.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

extern "C" int bind(int fd, const struct sockaddr* address, socklen_t length) {
    static int (*real_bind)(int, const struct sockaddr*, socklen_t);
    if (!real_bind)
        real_bind = reinterpret_cast<int (*)(int, const struct sockaddr*, socklen_t)>(
            dlsym(RTLD_NEXT, "bind"));

    if (address && address->sa_family == AF_INET && length >= sizeof(struct sockaddr_in)) {
        struct sockaddr_in in4;
        memcpy(&in4, address, sizeof in4);
        if (in4.sin_addr.s_addr == htonl(INADDR_ANY)) {
            in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            return real_bind(fd, reinterpret_cast<const sockaddr*>(&in4), sizeof in4);
        }
    } else if (address && address->sa_family == AF_INET6 && length >= sizeof(struct sockaddr_in6)) {
        struct sockaddr_in6 in6;
        memcpy(&in6, address, sizeof in6);
        if (memcmp(&in6.sin6_addr, &in6addr_any, sizeof in6addr_any) == 0) {
            in6.sin6_addr = in6addr_loopback;
            return real_bind(fd, reinterpret_cast<const sockaddr*>(&in6), sizeof in6);
        }
    }
    return real_bind(fd, address, length);
}
