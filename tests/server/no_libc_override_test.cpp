// The server patches nothing from outside its libraries: no function libc
// exports is defined in the executable (it once defined recv(2) to watch
// what its HTTP library read).
#include <link.h>

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "raw_http.h"
#include "tests/support/child_process.h"

namespace zorivel::sayings {
namespace {

using zorivel::testing::ChildProcess;

// The names of the functions `file` defines, as `nm` lists them (dynamic
// symbols or the whole table), without versions.
std::set<std::string> definedFunctions(const std::string& file, bool dynamic) {
    std::vector<std::string> argv{"/usr/bin/nm", "--defined-only"};
    if (dynamic) {
        argv.push_back("-D");
    }
    argv.push_back(file);
    ChildProcess nm(argv);
    std::set<std::string> names;
    while (const auto line = nm.readLine(testing::kPatience)) {
        std::istringstream fields(*line);
        std::string address, type, name;
        if (fields >> address >> type >> name && (type == "T" || type == "W" || type == "i")) {
            names.insert(name.substr(0, name.find('@')));
        }
    }
    EXPECT_EQ(nm.waitForExit(testing::kPatience), 0);
    return names;
}

TEST(NoLibcOverride, TheServerDefinesNoFunctionOfLibc) {
    // The C library this test itself runs on, among the objects it loaded.
    std::string path;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            const std::string name = info->dlpi_name;
            if (name.size() > 10 && name.compare(name.size() - 10, 10, "/libc.so.6") == 0) {
                *static_cast<std::string*>(found) = name;
            }
            return 0;
        },
        &path);
    ASSERT_FALSE(path.empty());
    const std::set<std::string> libc = definedFunctions(path, true);
    ASSERT_GT(libc.size(), 1000u);
    ASSERT_TRUE(libc.count("recv"));
    for (const bool dynamic : {true, false}) {
        for (const std::string& name : definedFunctions(ZORIVEL_SAYINGS_BINARY, dynamic)) {
            EXPECT_FALSE(libc.count(name)) << name << (dynamic ? " (dynamic)" : "");
        }
    }
}

}  // namespace
}  // namespace zorivel::sayings
