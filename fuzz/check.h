#pragma once

#include <cstdio>
#include <cstdlib>

namespace zorivel::fuzz {

// A broken property ends the run with its name, so libFuzzer keeps the input.
inline void check(bool ok, const char* what) {
    if (ok)
        return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace zorivel::fuzz
