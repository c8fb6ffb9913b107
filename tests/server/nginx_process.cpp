/*
 * Runs nginx as a child process for a test, from a configuration written for that one run. The
 * constructor picks a port, puts it into the caller's http block, writes nginx.conf, starts nginx
 * and polls the port until a connection succeeds. That order matters, since nginx reads the file
 * as it starts. The destructor asks for a graceful stop and kills the process only if that takes
 * too long.
 */
#include "nginx_process.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <vector>

#include "raw_http.h"

namespace zorivel::sayings::testing {

std::string findNginx() {
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
        if (::access(candidate, X_OK) == 0) {
            return candidate;
        }
    }
    ADD_FAILURE() << "nginx is not installed (Debian package nginx-light)";
    return "nginx";
}

std::string readFile(const std::filesystem::path& file) {
    // A file that cannot be opened gives an empty string, not a failure.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::filesystem::path freshDirectory(const std::string& name) {
    // The process id keeps test programs running at the same time out of each other's directories.
    const auto dir =
        std::filesystem::path(::testing::TempDir()) / (name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

NginxProcess::NginxProcess(const std::filesystem::path& dir, std::string httpBlock, int workers)
    : dir_(dir), port_(zorivel::testing::freeLoopbackPort()) {
    const std::string listen = "@LISTEN@";
    // Searching again from the start ends because the inserted address never contains the marker.
    for (auto at = httpBlock.find(listen); at != std::string::npos; at = httpBlock.find(listen)) {
        httpBlock.replace(at, listen.size(), "127.0.0.1:" + std::to_string(port_));
    }
    const std::string temp = (dir / "temp").string();
    // This also makes dir_ itself when it is missing, so nginx.conf can be written next.
    std::filesystem::create_directories(temp);
    // With "daemon off" nginx stays the direct child, so signals and waits reach it.
    std::ofstream(dir / "nginx.conf")
        << "daemon off;\nworker_processes " << workers << ";\npid " << (dir / "nginx.pid").string()
        << ";\nerror_log " << (dir / "error.log").string() << " warn;\n"
        << "events { worker_connections 4096; }\n"
        << "http {\n  access_log off;\n"
        << "  client_body_temp_path " << temp << "/body;\n"
        << "  proxy_temp_path " << temp << "/proxy;\n"
        << "  fastcgi_temp_path " << temp << "/fastcgi;\n"
        << "  uwsgi_temp_path " << temp << "/uwsgi;\n"
        << "  scgi_temp_path " << temp << "/scgi;\n"
        << httpBlock << "\n}\n";
    nginx_.emplace(std::vector<std::string>{findNginx(), "-p", dir.string(), "-e",
                                            (dir / "error.log").string(), "-c",
                                            (dir / "nginx.conf").string()});
    // Started in the background: ready once it takes a connection.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // An early exit of nginx ends the wait at once, and ready_ then stays false.
    while (!ready_ && std::chrono::steady_clock::now() < deadline && !nginx_->waitForEnd(0ms)) {
        const int fd = connectLoopback(port_);
        if (fd >= 0) {
            ::close(fd);
            ready_ = true;
        } else {
            ::usleep(20'000);
        }
    }
}

NginxProcess::~NginxProcess() {
    nginx_->sendSignal(SIGQUIT);
    if (!nginx_->waitForEnd(kPatience)) {
        ADD_FAILURE() << "nginx did not stop on SIGQUIT";
        nginx_->kill();
    }
}

std::string NginxProcess::errors() const {
    return readFile(dir_ / "error.log") + nginx_->err();
}

}  // namespace zorivel::sayings::testing
