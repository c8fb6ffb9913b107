#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace zorivel::testing {

// The bundled sayings server, run for one test on a free loopback port.
class SayingsServerProcess {
public:
    // No collection serves the bundled one; `extra` are further options.
    explicit SayingsServerProcess(const std::string& binary, const std::string& collection = {},
                                  const std::vector<std::string>& extra = {});
    // Asks it to stop as a service manager would.
    ~SayingsServerProcess();
    SayingsServerProcess(const SayingsServerProcess&) = delete;
    SayingsServerProcess& operator=(const SayingsServerProcess&) = delete;

    // The page's address as the server announced it; empty if it did not start.
    const std::string& url() const { return url_; }
    // What the server wrote to standard error so far, to explain a failed start.
    std::string errors() const { return process_.err(); }
    ChildProcess& process() { return process_; }

private:
    static std::vector<std::string> argv(const std::string& binary, const std::string& collection,
                                         const std::vector<std::string>& extra);

    ChildProcess process_;
    std::string url_;
};

}  // namespace zorivel::testing
