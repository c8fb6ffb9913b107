#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace zorivel::testing {

// nginx-light run as this user for one test, everything it writes in a
// directory of its own; `http` is the body of its http block (server
// blocks, upstreams). Ready once every port in `ports` accepts; stopped at
// the end.
class NginxProcess {
public:
    NginxProcess(const std::filesystem::path& dir, const std::string& http,
                 const std::vector<int>& ports);
    ~NginxProcess();
    NginxProcess(const NginxProcess&) = delete;
    NginxProcess& operator=(const NginxProcess&) = delete;

    bool ready() const { return ready_; }
    std::string errors() const;

private:
    std::filesystem::path dir_;
    std::optional<ChildProcess> nginx_;
    bool ready_ = false;
};

// The test certificates (tests/support/make_test_pki.sh), made once per
// process in a directory of its own; empty when they could not be made.
const std::filesystem::path& testPki();

// A saying page in a file of its own, for nginx to serve.
void writeFile(const std::filesystem::path& file, const std::string& bytes);

}  // namespace zorivel::testing
