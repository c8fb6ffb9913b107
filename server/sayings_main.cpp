#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "server/sayings_collection.h"
#include "server/sayings_options.h"
#include "server/sayings_server.h"

namespace {

using namespace zorivel::sayings;

std::filesystem::path bundledCollection() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    const auto candidates =
        bundledCollectionCandidates(error ? std::filesystem::path{} : executable.parent_path());
    for (const auto& candidate : candidates) {
        if (std::filesystem::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return candidates.front();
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
        CollectionOptions read;
        read.offensive = options.offensive;
        read.warn = [](const std::string& line) { std::cerr << line << '\n'; };
        collection = loadCollections(files, read);
    } catch (const std::exception& error) {
        std::cerr << "zorivel-sayings: " << error.what() << '\n';
        return 1;
    }
    return runSayingsServer(options.host, options.port, std::move(collection));
}
