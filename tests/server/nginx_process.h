#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/child_process.h"

namespace zorivel::sayings::testing {

// The nginx-light binary, or "nginx" and a test failure when it is missing.
std::string findNginx();

std::string readFile(const std::filesystem::path& file);

// A directory of its own under the test's temporary directory, emptied.
std::filesystem::path freshDirectory(const std::string& name);

// nginx-light run as this user in the foreground, everything it writes kept
// in `dir`, with `httpBlock` inside its http block; the block's server
// listens on 127.0.0.1:port(). Stops gracefully at the end.
class NginxProcess {
public:
    // `httpBlock` names its listening address as "@LISTEN@".
    NginxProcess(const std::filesystem::path& dir, std::string httpBlock, int workers = 1);
    ~NginxProcess();
    NginxProcess(const NginxProcess&) = delete;
    NginxProcess& operator=(const NginxProcess&) = delete;

    // Whether it came up and takes connections.
    bool ready() const { return ready_; }
    int port() const { return port_; }
    std::string errors() const;

private:
    std::filesystem::path dir_;
    int port_;
    std::optional<zorivel::testing::ChildProcess> nginx_;
    bool ready_ = false;
};

}  // namespace zorivel::sayings::testing
