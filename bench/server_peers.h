#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/nginx_process.h"

namespace zorivel::bench {

inline constexpr auto kServerPatience = std::chrono::seconds(60);

// The cores the two servers share, and the ones their load runs on.
struct Cores {
    std::string servers;
    std::string load;
    unsigned serverCount;
    unsigned loadCount;
};

// `servers` cores for the servers (fewer when the process's CPU set has not
// two more for the load), up to four others for the load, all taken from the
// cores this process may run on.
Cores pickCores(unsigned servers);

std::string findProgram(const std::vector<std::string>& candidates);

// Waits until something takes connections on the loopback port.
void waitListening(int port);

// User and system CPU seconds of a process and, for nginx, its workers.
double cpuSeconds(pid_t pid, bool withChildren);
// Resident memory of a process and, for nginx, its workers.
std::size_t residentKib(pid_t pid, bool withChildren);

// A self-signed certificate and key for 127.0.0.1 made for this run in
// `dir`, with an ECDSA P-256 or an RSA 2048 key.
enum class KeyType { p256, rsa2048 };
const char* keyTypeName(KeyType type);
struct TestCertificate {
    explicit TestCertificate(const std::filesystem::path& dir, KeyType type = KeyType::p256);
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// Whether this zorivel-sayings takes a certificate and key of its own.
bool sayingsServesTls();

// One of the servers measured side by side, started pinned to the servers'
// cores.
class Server {
public:
    virtual ~Server() = default;
    virtual int port() const = 0;
    virtual pid_t pid() const = 0;
    // nginx's work is done by its workers, children of pid().
    virtual bool hasWorkers() const = 0;
    virtual bool tls() const { return false; }
    // As the rows name it.
    virtual const char* name() const = 0;
    std::string url() const {
        return std::string(tls() ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) +
               "/saying/";
    }
};

struct SayingsOptions {
    unsigned threads = 0;  // 0: one per server core
    std::vector<std::string> extra = {};
    const TestCertificate* certificate = nullptr;
};

class Sayings : public Server {
public:
    Sayings(const Cores& cores, const SayingsOptions& options = {});
    ~Sayings() override;
    int port() const override { return port_; }
    pid_t pid() const override { return process_->pid(); }
    bool hasWorkers() const override { return false; }
    bool tls() const override { return tls_; }
    const char* name() const override { return "zorivel-sayings"; }
    zorivel::testing::ChildProcess& process() { return *process_; }

private:
    std::unique_ptr<zorivel::testing::ChildProcess> process_;
    int port_ = -1;
    bool tls_ = false;
};

struct NginxOptions {
    unsigned workers = 0;  // 0: one per server core
    std::size_t workerConnections = 16384;
    const TestCertificate* certificate = nullptr;
};

// nginx serving `page` as a static file at /saying/.
class Nginx : public Server {
public:
    Nginx(const Cores& cores, const std::string& page, const NginxOptions& options = {});
    ~Nginx() override;
    int port() const override { return process_->port(); }
    pid_t pid() const override { return process_->pid(); }
    bool hasWorkers() const override { return true; }
    bool tls() const override { return tls_; }
    const char* name() const override { return "nginx"; }

private:
    std::filesystem::path dir_;
    bool tls_ = false;
    std::unique_ptr<zorivel::testing::NginxProcess> process_;
};

struct H2oOptions {
    unsigned threads = 0;  // 0: one per server core
};

// Debian's h2o serving `page` as a static file at /saying/, from a config
// written in a temporary folder of its own (the package's service is never
// used). Throws when it does not start.
class H2o : public Server {
public:
    // Whether the release has it installed (Debian 13 has no h2o package).
    static bool installed();

    H2o(const Cores& cores, const std::string& page, const H2oOptions& options = {});
    ~H2o() override;
    int port() const override { return port_; }
    pid_t pid() const override { return process_->pid(); }
    bool hasWorkers() const override { return false; }
    const char* name() const override { return "h2o"; }

private:
    std::filesystem::path dir_;
    std::unique_ptr<zorivel::testing::ChildProcess> process_;
    int port_ = -1;
};

// The page a server answers to a GET of /saying/ on a fresh connection:
// what nginx serves beside it.
std::string fetchPage(int port);

}  // namespace zorivel::bench
