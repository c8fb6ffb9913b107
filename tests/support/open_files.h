#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <string>

namespace zorivel::testing {

// Raises this process's limit on open files to at least `needed`, as far as
// the hard limit allows (a login shell's soft limit is often 1024). Returns
// why it cannot, or an empty string.
inline std::string raiseOpenFilesTo(rlim_t needed) {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) {
        return "cannot read the limit on open files";
    }
    if (files.rlim_max < needed) {
        return "the hard limit on open files, " + std::to_string(files.rlim_max) + ", is below " +
               std::to_string(needed);
    }
    files.rlim_cur = std::max(files.rlim_cur, needed);
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0) {
        return "cannot raise the limit on open files to " + std::to_string(needed);
    }
    return {};
}

}  // namespace zorivel::testing
