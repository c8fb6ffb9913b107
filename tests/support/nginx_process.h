#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace zorivel::testing {

// The nginx-light binary: /usr/sbin/nginx or /usr/bin/nginx, else "nginx".
std::string findNginx();

// nginx-light run as this user for a test or a benchmark, in the
// foreground, everything it writes in `dir`. It picks its own loopback
// ports: `http` makes the body of its http block (server blocks, upstreams)
// from them. A port picked free may be taken by someone else before nginx
// binds it; nginx then gives up with "Address already in use", and it is
// started again on new ports, a few times at most. Ready once it has bound
// them all (its pid file is written) and each takes a connection.
class NginxProcess {
public:
    using HttpBlock = std::function<std::string(const std::vector<int>& ports)>;

    struct Options {
        int workers = 2;
        int workerConnections = 256;
        // worker_rlimit_nofile, when not 0.
        int fileLimit = 0;
        // Put before nginx's own command line (taskset -c ..., say).
        std::vector<std::string> prefix;
    };

    NginxProcess(const std::filesystem::path& dir, int portCount, const HttpBlock& http)
        : NginxProcess(dir, portCount, http, Options{}) {}
    NginxProcess(const std::filesystem::path& dir, int portCount, const HttpBlock& http,
                 const Options& options);
    ~NginxProcess();
    NginxProcess(const NginxProcess&) = delete;
    NginxProcess& operator=(const NginxProcess&) = delete;

    bool ready() const { return ready_; }
    // The loopback ports it listens on, in the order `http` was given them.
    const std::vector<int>& ports() const { return ports_; }
    int port(std::size_t index = 0) const { return ports_.at(index); }
    // The process started (nginx's master, exec'd by any prefix); 0 once
    // stopped.
    pid_t pid() const { return nginx_ ? nginx_->pid() : 0; }
    // How many times it was started before it came up (or gave up).
    int starts() const { return starts_; }
    // Its error log and standard error, with a line per earlier start it
    // made on ports found taken.
    std::string errors() const;

    // Asks it to stop gracefully (SIGQUIT), killing it when it has not
    // ended within the limit; says whether it ended gracefully.
    bool stop(std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    enum class Start { ready, portTaken, failed };
    Start start(const HttpBlock& http, const Options& options);

    std::filesystem::path dir_;
    std::vector<int> ports_;
    std::optional<ChildProcess> nginx_;
    std::string retries_;
    int starts_ = 0;
    bool ready_ = false;
};

// The test certificates (tests/support/make_test_pki.sh), made once per
// process in a directory of its own; empty when they could not be made.
const std::filesystem::path& testPki();

// A saying page in a file of its own, for nginx to serve.
void writeFile(const std::filesystem::path& file, const std::string& bytes);

}  // namespace zorivel::testing
