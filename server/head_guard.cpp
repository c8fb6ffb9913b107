#include "server/head_guard.h"

#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "server/head_framing.h"

namespace zorivel::sayings {

namespace {

struct Watched {
    bool on;
    HeadFraming framing;
};

// One slot per descriptor, touched only by the library's thread that owns
// the connection on it. Zeroed pages from calloc, so the untouched part of
// the table (most of it, with a limit of a million open files) costs no
// memory; all zero bytes read as "not watched".
struct FreeTable {
    void operator()(Watched* table) const { std::free(table); }
};
std::unique_ptr<Watched[], FreeTable> table;
std::size_t tableSize = 0;

constexpr std::string_view kBadFramingPage =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>Bad request"
    "</title></head>\n<body><p>Bad request</p></body>\n</html>\n";
std::string badFraming;

}  // namespace

void prepareHeadGuard(std::size_t maxDescriptor) {
    badFraming =
        "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n"
        "Content-Type: text/html; charset=utf-8\r\nContent-Length: " +
        std::to_string(kBadFramingPage.size()) + "\r\n\r\n" + std::string(kBadFramingPage);
    table.reset(static_cast<Watched*>(std::calloc(maxDescriptor, sizeof(Watched))));
    tableSize = table ? maxDescriptor : 0;
}

void watchHeads(int fd) {
    if (fd >= 0 && static_cast<std::size_t>(fd) < tableSize) {
        table[static_cast<std::size_t>(fd)] = Watched{true, {}};
    }
}

void unwatchHeads(int fd) {
    if (fd >= 0 && static_cast<std::size_t>(fd) < tableSize) {
        table[static_cast<std::size_t>(fd)].on = false;
    }
}

ssize_t receivedOn(int fd, const void* bytes, ssize_t received) {
    if (received <= 0 || fd < 0 || static_cast<std::size_t>(fd) >= tableSize) {
        return received;
    }
    Watched& watched = table[static_cast<std::size_t>(fd)];
    if (!watched.on || watched.framing.take(std::string_view(static_cast<const char*>(bytes),
                                                             static_cast<std::size_t>(received)))) {
        return received;
    }
    watched.on = false;
    // Straight to the kernel: this runs inside the library's recv.
    ::syscall(SYS_sendto, fd, badFraming.data(), badFraming.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
              nullptr, 0);
    ::shutdown(fd, SHUT_WR);
    drainReceived(fd);
    return 0;
}

void drainReceived(int fd) {
    char sink[4096];
    for (int i = 0; i < 16 && ::syscall(SYS_recvfrom, fd, sink, sizeof sink, MSG_DONTWAIT, nullptr,
                                        nullptr) > 0;
         ++i) {
    }
}

}  // namespace zorivel::sayings
