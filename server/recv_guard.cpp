// The executable's recv(2): the HTTP library's calls bind to it in place of
// the C library's, so the head guard sees every byte the library receives.
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "server/head_guard.h"

extern "C" ssize_t recv(int fd, void* buffer, size_t size, int flags) {
    const auto received =
        static_cast<ssize_t>(::syscall(SYS_recvfrom, fd, buffer, size, flags, nullptr, nullptr));
    if ((flags & MSG_PEEK) != 0) {
        return received;
    }
    return zorivel::sayings::receivedOn(fd, buffer, received);
}
