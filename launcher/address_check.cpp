// Run by the build on the address built into the program: a wrong one stops
// the build with the reason the client itself would give, so the build and
// the program read addresses by one grammar.
#include <cstdio>
#include <exception>

#include "retrieval/http/url.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: zorivel_address_check URL\n", stderr);
        return 2;
    }
    try {
        zorivel::http::parseUrl(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ZORIVEL_SAYINGS_URL: %s\n", e.what());
        return 1;
    }
    return 0;
}
