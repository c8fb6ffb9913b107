/*
 * Cuts the program's own path after its last slash and appends the name: /opt/x/app and m.so give
 * /opt/x/m.so.
 */
#include "retrieval/http/beside_program.h"

#include <unistd.h>

#include <climits>

namespace zorivel::http {

std::string besideProgram(std::string_view file) {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return {};
    // readlink() writes no terminator, so the length must come from n.
    std::string dir(exe, static_cast<std::size_t>(n));
    dir.erase(dir.rfind('/') + 1);
    return dir.append(file);
}

}  // namespace zorivel::http
