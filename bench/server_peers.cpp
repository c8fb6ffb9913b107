/*
 * Starts the servers a bench compares, pinned to their own cores, and samples their CPU time and
 * memory. pickCores splits the allowed cores into a server list and a load list; the constructors
 * of Sayings, Nginx and H2o run their program under taskset on the first list and return once it
 * is ready, or throw. From then on port(), pid() and url() can be used, until the destructor stops
 * the process and, for Nginx and H2o, deletes its temporary folder. The samples are read from
 * /proc, so a server has to be running when they are taken.
 */
#include "bench/server_peers.h"

#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/loopback_client.h"

namespace zorivel::bench {

using zorivel::testing::ChildProcess;
using zorivel::testing::connectLoopback;

namespace {

// The cores this process may run on, in order: a bench started under
// `taskset -c 8-14` keeps its servers and load inside that set, so two
// benches on one machine can be kept apart.
std::vector<unsigned> allowedCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<unsigned> cores;
    // Pid 0 means the caller. If the call fails the list stays empty, and core 0 is put in below
    // so that callers get at least one entry.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        for (unsigned core = 0; core < CPU_SETSIZE; ++core) {
            if (CPU_ISSET(core, &set)) {
                cores.push_back(core);
            }
        }
    }
    if (cores.empty()) {
        cores.push_back(0);
    }
    return cores;
}

// Writes the list in the form taskset -c takes: cores 8 to 14 with from 4 and count 3 give
// "12,13,14". The caller must keep from + count within the list, as the index is not checked.
std::string coreList(const std::vector<unsigned>& cores, std::size_t from, std::size_t count) {
    std::string list;
    for (std::size_t i = from; i < from + count; ++i) {
        list += (list.empty() ? "" : ",") + std::to_string(cores[i]);
    }
    return list;
}

}  // namespace

// Servers take the front of the allowed list and the load the cores right after, so the two never
// overlap once there are two cores. Seven cores, 8 to 14, and a request for 4 give servers
// "8,9,10,11" and load "12,13,14".
Cores pickCores(unsigned servers) {
    const std::vector<unsigned> cores = allowedCores();
    const auto all = static_cast<unsigned>(std::max<std::size_t>(2, cores.size()));
    // The load needs cores of its own: at least two, and four, or as many as
    // the servers have where the machine has them, so that the load is not
    // the ceiling of a row of many servers' threads.
    servers = std::clamp(servers, 1u, all - std::min(all / 2, 2u));
    const unsigned load = std::min(std::max(4u, servers), all - servers);
    // Servers and load have to share a single core. This must come before coreList: `all` was
    // raised to 2, so the load's list would start past the end of a list with one entry.
    if (cores.size() < 2) {
        return {"0", "0", 1, 1};
    }
    return {coreList(cores, 0, servers), coreList(cores, servers, load), servers, load};
}

// Returns the first candidate that exists and may be executed, so order is preference. The list
// must not be empty, because the error message names its first entry.
std::string findProgram(const std::vector<std::string>& candidates) {
    for (const auto& candidate : candidates) {
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    throw std::runtime_error(candidates.front() + " not found");
}

namespace {

// The fields of /proc/PID/stat after the command's name; empty when gone.
std::vector<std::string> statFields(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The command's name stands in parentheses and may itself hold spaces and parentheses, so the
    // last ')' is the one sure end of it. Splitting the whole line at spaces would shift the
    // fields for such names.
    const auto close = text.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos) {
        return fields;
    }
    // Skips the parenthesis and the space after it, so index 0 is the state, the third field of
    // the file. Field n of the file is therefore found at index n - 3.
    std::istringstream in(text.substr(close + 2));
    for (std::string field; in >> field;) {
        fields.push_back(field);
    }
    return fields;
}

// Finds direct children only, by reading the stat file of each numbered folder in /proc and
// comparing its parent pid, field 4 and so index 1. A process that ends during the scan gives no
// fields and is passed over.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        const auto fields = statFields(static_cast<pid_t>(std::stol(name)));
        if (fields.size() > 1 && std::stol(fields[1]) == pid) {
            children.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return children;
}

std::vector<pid_t> processAndWorkers(pid_t pid, bool withChildren) {
    std::vector<pid_t> all{pid};
    if (withChildren) {
        const auto children = childrenOf(pid);
        all.insert(all.end(), children.begin(), children.end());
    }
    return all;
}

}  // namespace

// Adds user and system time, fields 14 and 15 of the stat file, which count clock ticks: 150 and
// 50 ticks at 100 per second make 2 s. A process that is gone adds nothing, so a caller who
// subtracts two samples needs the same processes alive at both.
double cpuSeconds(pid_t pid, bool withChildren) {
    double total = 0;
    for (const pid_t p : processAndWorkers(pid, withChildren)) {
        const auto fields = statFields(p);
        if (fields.size() > 12) {
            total += static_cast<double>(std::stoull(fields[11]) + std::stoull(fields[12])) /
                     static_cast<double>(::sysconf(_SC_CLK_TCK));
        }
    }
    return total;
}

// Memory that a parent and its workers share is counted once for each of them, because VmRSS
// includes shared pages. The sum for nginx can thus exceed what it really occupies.
std::size_t residentKib(pid_t pid, bool withChildren) {
    std::size_t total = 0;
    for (const pid_t p : processAndWorkers(pid, withChildren)) {
        total += zorivel::testing::processStatusKib(p, "VmRSS");
    }
    return total;
}

const char* keyTypeName(KeyType type) {
    return type == KeyType::p256 ? "ECDSA P-256" : "RSA 2048";
}

// Both paths are set before openssl runs, since its arguments use them. The files stay in `dir`
// after this object is gone; removing them is left to the owner of the folder.
TestCertificate::TestCertificate(const std::filesystem::path& dir, KeyType type)
    : certificate(dir / "server.crt"), key(dir / "server.key") {
    std::filesystem::create_directories(dir);
    std::vector<std::string> argv{findProgram({"/usr/bin/openssl"}), "req", "-x509", "-newkey"};
    if (type == KeyType::p256) {
        argv.insert(argv.end(), {"ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"});
    } else {
        argv.insert(argv.end(), {"rsa:2048"});
    }
    // -nodes leaves the key without a passphrase, so a server can load it unattended. The address
    // is given as subjectAltName too, because clients check an IP address there and not in the
    // common name.
    argv.insert(argv.end(),
                {"-nodes", "-keyout", key.string(), "-out", certificate.string(), "-days", "1",
                 "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ChildProcess openssl(argv, {.discardErrors = true});
    if (openssl.waitForExit(kServerPatience) != 0) {
        throw std::runtime_error("openssl could not make a certificate");
    }
}

// Looks for the option in the help text and ignores the exit status, so the answer depends on what
// is printed to standard output.
bool sayingsServesTls() {
    ChildProcess help({ZORIVEL_SAYINGS_BINARY, "--help"}, {.discardErrors = true});
    help.waitForExit(kServerPatience);
    return help.out().find("--tls-cert") != std::string::npos;
}

Sayings::Sayings(const Cores& cores, const SayingsOptions& options) {
    // Port 0 lets the system choose a free port, which leaves no gap in which another process
    // could take it. The real number is then read from the server's own output.
    std::vector<std::string> argv{
        findProgram({"/usr/bin/taskset"}),
        "-c",
        cores.servers,
        ZORIVEL_SAYINGS_BINARY,
        "--port",
        "0",
        "--threads",
        std::to_string(options.threads == 0 ? cores.serverCount : options.threads)};
    if (options.certificate != nullptr) {
        argv.insert(argv.end(), {"--tls-cert", options.certificate->certificate.string(),
                                 "--tls-key", options.certificate->key.string()});
        tls_ = true;
    }
    // Added last, after the port, thread and certificate options set here.
    argv.insert(argv.end(), options.extra.begin(), options.extra.end());
    process_ = std::make_unique<ChildProcess>(argv);
    // Skips other lines until one names the address; either scheme matches, and the digits before
    // the last slash are the port. When no more lines come, the constructor throws. The destructor
    // does not run then, and process_ is released as a member.
    while (const auto line = process_->readLine(kServerPatience)) {
        std::smatch match;
        if (std::regex_search(*line, match, std::regex(R"(listening on https?://[^ ]*:(\d+)/)"))) {
            port_ = std::stoi(match[1]);
            return;
        }
    }
    throw std::runtime_error("zorivel-sayings did not start: " + process_->err());
}

// SIGTERM asks the server to shut down by itself, and the wait gives it up to kServerPatience to
// do so.
Sayings::~Sayings() {
    process_->sendSignal(SIGTERM);
    process_->waitForEnd(kServerPatience);
}

// The folder's name holds only the pid of the bench, and an old folder of that name is deleted
// first. One process can therefore have just one Nginx alive at a time.
Nginx::Nginx(const Cores& cores, const std::string& page, const NginxOptions& options)
    : dir_(std::filesystem::temp_directory_path() /
           ("zorivel-bench-nginx-" + std::to_string(::getpid()))),
      tls_(options.certificate != nullptr) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "root/saying");
    std::ofstream(dir_ / "root/saying/index.html", std::ios::binary) << page;
    std::ostringstream tls;
    if (tls_) {
        // nginx 1.22 offers TLS 1.2 at most unless told; zorivel-sayings
        // offers 1.3, whose handshake costs more (its key schedule, two
        // session tickets). Both offer the same, so the row compares one
        // handshake with the same handshake.
        tls << " ssl;\n    ssl_protocols TLSv1.2 TLSv1.3;\n    ssl_certificate "
            << options.certificate->certificate.string() << ";\n    ssl_certificate_key "
            << options.certificate->key.string();
    }
    const int connections = static_cast<int>(options.workerConnections);
    // The file limit grows with the connections, as each one takes a descriptor: the default 16384
    // gives 32868. Raising one without the other could leave nginx unable to accept.
    const zorivel::testing::NginxProcess::Options run{
        .workers = static_cast<int>(options.workers == 0 ? cores.serverCount : options.workers),
        .workerConnections = connections,
        .fileLimit = connections * 2 + 100,
        .prefix = {findProgram({"/usr/bin/taskset"}), "-c", cores.servers}};
    const std::string root = (dir_ / "root").string();
    process_ = std::make_unique<zorivel::testing::NginxProcess>(
        dir_, 1,
        [&](const std::vector<int>& ports) {
            std::ostringstream http;
            // The high request limit keeps nginx from closing kept connections in the middle of a
            // round, which would mix reconnects into the figures. open_file_cache saves opening
            // the page anew for each request.
            http << "  sendfile on;\n  tcp_nopush on;\n"
                 << "  keepalive_requests 1000000;\n  keepalive_timeout 30s;\n"
                 << "  open_file_cache max=16;\n  default_type text/html;\n"
                 << "  server {\n    listen 127.0.0.1:" << ports[0] << tls.str() << ";\n    root "
                 << root << ";\n    charset utf-8;\n  }\n";
            return http.str();
        },
        run);
    if (!process_->ready())
        throw std::runtime_error("nginx did not start: " + process_->errors());
}

// nginx is stopped first because it still serves from the folder that is removed next.
Nginx::~Nginx() {
    process_->stop(kServerPatience);
    std::filesystem::remove_all(dir_);
}

namespace {

constexpr const char* kH2o = "/usr/bin/h2o";
constexpr int kH2oStarts = 5;

// The same limits as nginx's block: keep-alive with no request limit and a
// 30 s wait, the page typed as nginx types it.
std::string h2oConfig(int port, unsigned threads, const std::filesystem::path& root) {
    std::ostringstream config;
    config << "listen:\n  host: 127.0.0.1\n  port: " << port << "\n"
           << "num-threads: " << threads << "\n"
           << "max-connections: 16384\n"
           << "http1-request-timeout: 30\n"
           << "file.mime.addtypes:\n  \"text/html; charset=utf-8\": .html\n"
           << "hosts:\n  default:\n    paths:\n      /:\n        file.dir: " << root.string()
           << "\n";
    return config.str();
}

}  // namespace

bool H2o::installed() {
    return ::access(kH2o, X_OK) == 0;
}

// Writes the page and a config, then starts h2o up to kH2oStarts times. It returns only after h2o
// has reported itself ready and a test connection has succeeded. As with Nginx, the folder is
// named after the pid, so one process can have one H2o at a time.
H2o::H2o(const Cores& cores, const std::string& page, const H2oOptions& options)
    : dir_(std::filesystem::temp_directory_path() /
           ("zorivel-bench-h2o-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "root/saying");
    std::ofstream(dir_ / "root/saying/index.html", std::ios::binary) << page;
    // Started as root, h2o serves as nobody: the page is readable by all
    // whatever the umask.
    using std::filesystem::perms;
    const perms readable =
        perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;
    // Folders need the execute bit as well, or another user could not pass through them to the
    // page: they get 0755 and the page 0644. The modes are set outright, replacing what the umask
    // left.
    for (const auto& folder : {dir_, dir_ / "root", dir_ / "root/saying"}) {
        std::filesystem::permissions(
            folder, readable | perms::owner_exec | perms::group_exec | perms::others_exec);
    }
    std::filesystem::permissions(dir_ / "root/saying/index.html", readable);
    const unsigned threads = options.threads == 0 ? cores.serverCount : options.threads;
    std::string errors;
    // h2o is told its port; one picked free may be taken before it binds
    // it, and then it is started again on another.
    for (int start = 0; start < kH2oStarts; ++start) {
        const int port = zorivel::testing::freeLoopbackPorts(1).at(0);
        const auto config = dir_ / "h2o.conf";
        // Rewritten on each start, since the port differs each time.
        std::ofstream(config) << h2oConfig(port, threads, dir_ / "root");
        process_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            findProgram({"/usr/bin/taskset"}), "-c", cores.servers, kH2o, "-c", config.string()});
        if (process_->waitForErrorText("ready to serve requests", kServerPatience)) {
            const int fd = connectLoopback(port);
            if (fd >= 0) {
                ::close(fd);
                port_ = port;
                return;
            }
        }
        // The process is ended before its errors are read, so the text is complete and nothing is
        // left running when process_ is replaced.
        process_->kill();
        process_->waitForEnd(kServerPatience);
        errors = process_->err();
        // Only a taken port is worth another start; other errors would come back the same, so the
        // loop ends and the text goes into the exception.
        if (errors.find("Address already in use") == std::string::npos) {
            break;
        }
    }
    // The destructor does not run when a constructor throws, so the folder has to be removed here.
    std::filesystem::remove_all(dir_);
    throw std::runtime_error("h2o did not start: " + errors);
}

H2o::~H2o() {
    process_->sendSignal(SIGTERM);
    // A server that ignores SIGTERM for the whole wait is killed, so that it does not outlive the
    // bench or keep using the folder.
    if (!process_->waitForEnd(kServerPatience)) {
        process_->kill();
    }
    std::filesystem::remove_all(dir_);
}

// Speaks plain HTTP only, so it cannot ask a server started with a certificate. The body is
// returned as received, with no transfer coding undone.
std::string fetchPage(int port) {
    const int fd = connectLoopback(port);
    const timeval patience{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    // "Connection: close" makes the server end the connection after its answer, which is how the
    // loop below knows the page is complete. Without it the loop would sit until the receive
    // timeout.
    const std::string get = "GET /saying/ HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed by the server into an error return; otherwise SIGPIPE
    // would end the bench.
    if (fd < 0 || ::send(fd, get.data(), get.size(), MSG_NOSIGNAL) <= 0) {
        throw std::runtime_error("cannot ask the server for its page");
    }
    std::string answer;
    char buffer[16384];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    const auto bodyStart = answer.find("\r\n\r\n");
    if (!answer.starts_with("HTTP/1.1 200") || bodyStart == std::string::npos) {
        throw std::runtime_error("the server did not answer its page: " + answer.substr(0, 200));
    }
    // Skips the four bytes of the blank line that ends the headers, so the result begins with the
    // first byte of the page.
    return answer.substr(bodyStart + 4);
}

}  // namespace zorivel::bench
