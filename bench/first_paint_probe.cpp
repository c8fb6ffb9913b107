// Preloaded into a Qt program to time its start-up: the first time the
// program hands a painted window to the platform (QBackingStore::flush),
// the probe writes "painted <peak KiB>" to the descriptor named by
// ZORIVEL_BENCH_PAINT_FD and ends the process. The program itself is not
// changed or rebuilt, so the real binary is what is measured.
#include <dlfcn.h>
#include <unistd.h>

#include <QBackingStore>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long highWaterKiB() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::strtol(line + 6, nullptr, 10);
    }
    std::fclose(status);
    return kib;
}

void reportAndEnd() {
    const char* fd = std::getenv("ZORIVEL_BENCH_PAINT_FD");
    if (fd != nullptr) {
        char message[64];
        const int n = std::snprintf(message, sizeof message, "painted %ld\n", highWaterKiB());
        [[maybe_unused]] const ssize_t written =
            ::write(std::atoi(fd), message, static_cast<std::size_t>(n));
    }
    // The window has been painted: nothing after it is start-up.
    ::_exit(0);
}

}  // namespace

void QBackingStore::flush(const QRegion& region, QWindow* window, const QPoint& offset) {
    using Flush = void (*)(QBackingStore*, const QRegion&, QWindow*, const QPoint&);
    static const auto real = reinterpret_cast<Flush>(
        dlsym(RTLD_NEXT, "_ZN13QBackingStore5flushERK7QRegionP7QWindowRK6QPoint"));
    if (real != nullptr)
        real(this, region, window, offset);
    reportAndEnd();
}
