/*
 * Writes an nginx configuration, starts nginx as a child process and judges from its pid file and
 * trial connections whether it came up. The constructor picks ports and calls start(), trying
 * again only when a port was taken. Each start removes the previous pid file and error log, so
 * what is read later comes from the newest child; notes on lost starts are kept apart in the
 * object. testPki() is independent of this: it runs a script once per process and shares the
 * resulting directory.
 */
#include "tests/support/nginx_process.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/support/loopback_client.h"

namespace zorivel::testing {

using namespace std::chrono_literals;

namespace {

// nginx tries a taken address for about 2.5 s before it gives up; a few
// new sets of ports make a lost race unlikely without hiding a real fault.
constexpr int kStarts = 5;
// One budget for a whole start, shared by all its ports.
constexpr auto kStartPatience = 20s;

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<int> freePorts(int count) {
    return freeLoopbackPorts(static_cast<std::size_t>(count));
}

}  // namespace

std::string findNginx() {
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
        if (::access(candidate, X_OK) == 0)
            return candidate;
    }
    return "nginx";
}

NginxProcess::NginxProcess(const std::filesystem::path& dir, int portCount, const HttpBlock& http,
                           const Options& options)
    : dir_(dir) {
    std::filesystem::create_directories(dir / "temp");
    // The member itself is the loop counter, so an early return leaves it at the number of the
    // current start.
    for (starts_ = 1; starts_ <= kStarts; ++starts_) {
        ports_ = freePorts(portCount);
        const Start outcome = start(http, options);
        if (outcome == Start::ready) {
            ready_ = true;
            return;
        }
        // New ports would not cure any other failure. The child is kept, so that errors() can
        // still include its standard error.
        if (outcome == Start::failed)
            return;
        std::ostringstream ports;
        for (int port : ports_)
            ports << ' ' << port;
        // The next start deletes the error log, so the lost ports are noted here for errors().
        retries_ += "start " + std::to_string(starts_) + ": a port was taken:" + ports.str() + "\n";
        nginx_.reset();
    }
    // After five lost starts the loop leaves the counter at 6; this sets it back to the number
    // really made.
    starts_ = kStarts;
}

NginxProcess::Start NginxProcess::start(const HttpBlock& http, const Options& options) {
    const std::filesystem::path pid = dir_ / "nginx.pid";
    const std::filesystem::path log = dir_ / "error.log";
    // A pid file left by an earlier start would make the wait below take the new nginx for bound.
    std::filesystem::remove(pid);
    std::filesystem::remove(log);
    const std::string temp = (dir_ / "temp").string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before nginx reads it. "daemon off" keeps nginx in the foreground as the child that is
    // waited for and signalled, and the temp paths keep its scratch files inside dir_.
    std::ofstream(dir_ / "nginx.conf")
        << "daemon off;\nworker_processes " << options.workers << ";\npid " << pid.string()
        << ";\nerror_log " << log.string() << " warn;\n"
        << (options.fileLimit > 0
                ? "worker_rlimit_nofile " + std::to_string(options.fileLimit) + ";\n"
                : std::string())
        << "events { worker_connections " << options.workerConnections << "; }\n"
        << "http {\n  access_log off;\n"
        << "  client_body_temp_path " << temp << "/body;\n"
        << "  proxy_temp_path " << temp << "/proxy;\n"
        << "  fastcgi_temp_path " << temp << "/fastcgi;\n"
        << "  uwsgi_temp_path " << temp << "/uwsgi;\n"
        << "  scgi_temp_path " << temp << "/scgi;\n"
        << http(ports_) << "\n}\n";
    std::vector<std::string> argv = options.prefix;
    // -e names the log for messages written before the configuration has been read, so early
    // errors land in the same file.
    argv.insert(argv.end(), {findNginx(), "-p", dir_.string(), "-e", log.string(), "-c",
                             (dir_ / "nginx.conf").string()});
    nginx_.emplace(argv);

    // nginx writes its pid file only once every listening socket is bound:
    // before that a connection may reach whoever holds a port.
    const auto deadline = std::chrono::steady_clock::now() + kStartPatience;
    // Both the count of ports that answered and the index of the next to try. With no ports the
    // loop is skipped and the start counts as ready.
    std::size_t accepting = 0;
    while (accepting < ports_.size() && std::chrono::steady_clock::now() < deadline) {
        // A child that has ended cannot become ready; its messages tell a taken port, worth
        // another start, from other failures.
        if (nginx_->waitForEnd(0ms)) {
            nginx_->readErrors();
            return errors().find("Address already in use") != std::string::npos ? Start::portTaken
                                                                                : Start::failed;
        }
        int fd = -1;
        // The file can exist for a moment before the pid is in it, so an empty one does not count
        // yet.
        if (std::filesystem::exists(pid) && !readText(pid).empty())
            fd = connectLoopback(ports_[accepting]);
        if (fd >= 0) {
            ::close(fd);
            ++accepting;
        } else {
            ::usleep(20'000);
        }
    }
    return accepting == ports_.size() ? Start::ready : Start::failed;
}

NginxProcess::~NginxProcess() {
    stop();
}

bool NginxProcess::stop(std::chrono::milliseconds limit) {
    // Makes a second call harmless, such as the destructor's after an explicit stop.
    if (!nginx_)
        return true;
    nginx_->sendSignal(SIGQUIT);
    const bool graceful = nginx_->waitForEnd(limit);
    if (!graceful)
        nginx_->kill();
    // From here on pid() gives 0 and errors() has only the retry notes and the log file.
    nginx_.reset();
    return graceful;
}

std::string NginxProcess::errors() const {
    return retries_ + readText(dir_ / "error.log") + (nginx_ ? nginx_->err() : "");
}

const std::filesystem::path& testPki() {
    // A static initializer runs once even with several threads calling. A failure is remembered as
    // well: the empty path is returned from then on, without another try.
    static const std::filesystem::path dir = [] {
        const auto made = std::filesystem::temp_directory_path() /
                          ("zorivel-test-pki-" + std::to_string(::getpid()));
        // Process ids are reused, so an earlier process may have left a directory of this name.
        std::filesystem::remove_all(made);
        ChildProcess script({"/bin/sh", ZORIVEL_TEST_PKI_SCRIPT, made.string()});
        const auto status = script.waitForExit(60s);
        if (status != 0)
            return std::filesystem::path();
        // Removed with the process: nothing of it outlives the test.
        static struct Remover {
            std::filesystem::path dir;
            ~Remover() { std::filesystem::remove_all(dir); }
        } remover{made};
        return made;
    }();
    return dir;
}

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace zorivel::testing
