/*
 * Takes over connect() for the whole process: while a guard object lives, calls to internet
 * addresses outside loopback are refused and counted, and other calls go on to the next
 * definition. The flag and counter are process-wide atomics that any thread may reach, so only one
 * guard may live at a time: a second would restart the count and, once destroyed, lift the block
 * for both.
 */
#include "cloud/support/OffMachineConnects.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

std::atomic<bool> g_noRoute = false;
std::atomic<int> g_attempts = 0;

bool leavesThisMachine(const sockaddr* address)
{
    if (!address)
        return false;
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(in->sin_addr.s_addr) >> 24) != 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr))
            return false;
        return !(IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127);
    }
    return false;
}

} // namespace

// Stands in for the C library's connect() for this whole process, libpq's calls included.
extern "C" int connect(int fd, const sockaddr* address, socklen_t length)
{
    using Connect = int (*)(int, const sockaddr*, socklen_t);
    // RTLD_NEXT searches past this definition; calling connect() by name here would recurse.
    static const Connect next = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
    if (g_noRoute && leavesThisMachine(address)) {
        ++g_attempts;
        errno = ENETUNREACH;
        return -1;
    }
    return next(fd, address, length);
}

namespace pinwharf::test {

NoRouteOffThisMachine::NoRouteOffThisMachine()
{
    g_attempts = 0;
    g_noRoute = true;
}

NoRouteOffThisMachine::~NoRouteOffThisMachine() { g_noRoute = false; }

int NoRouteOffThisMachine::attempts() const { return g_attempts; }

} // namespace pinwharf::test
