#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>
#include <vector>

#include "server/sayings_collection.h"
#include "server/sayings_options.h"
#include "server/sayings_server.h"

namespace {

using namespace zorivel::sayings;

// When the program cannot find its own file the path stays relative, and
// reading it fails with a message naming it.
std::filesystem::path bundledCollection() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return bundledCollectionPath(error ? std::filesystem::path{} : executable.parent_path());
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    SayingsOptions options;
    try {
        options = parseSayingsOptions(args);
    } catch (const UsageError& error) {
        std::cerr << "zorivel-sayings: " << error.what() << "\n"
                  << "Try 'zorivel-sayings --help' for more information.\n";
        return 2;
    }
    if (options.help) {
        std::cout << sayingsUsage();
        return 0;
    }

    std::vector<std::filesystem::path> files = options.sayingsFiles;
    if (files.empty()) {
        files.push_back(bundledCollection());
    }
    std::vector<SayingEntry> collection;
    try {
        collection = loadCollections(files);
    } catch (const std::exception& error) {
        std::cerr << "zorivel-sayings: " << error.what() << '\n';
        return 1;
    }
    return runSayingsServer(options.host, options.port, std::move(collection));
}
