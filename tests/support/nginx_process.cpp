#include "tests/support/nginx_process.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "tests/support/loopback_client.h"

namespace zorivel::testing {

using namespace std::chrono_literals;

namespace {

std::string findNginx() {
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
        if (::access(candidate, X_OK) == 0)
            return candidate;
    }
    return "nginx";
}

}  // namespace

NginxProcess::NginxProcess(const std::filesystem::path& dir, const std::string& http,
                           const std::vector<int>& ports)
    : dir_(dir) {
    std::filesystem::create_directories(dir / "temp");
    const std::string temp = (dir / "temp").string();
    std::ofstream(dir / "nginx.conf")
        << "daemon off;\nworker_processes 2;\npid " << (dir / "nginx.pid").string() << ";\n"
        << "error_log " << (dir / "error.log").string() << " warn;\n"
        << "events { worker_connections 256; }\n"
        << "http {\n  access_log off;\n"
        << "  client_body_temp_path " << temp << "/body;\n"
        << "  proxy_temp_path " << temp << "/proxy;\n"
        << "  fastcgi_temp_path " << temp << "/fastcgi;\n"
        << "  uwsgi_temp_path " << temp << "/uwsgi;\n"
        << "  scgi_temp_path " << temp << "/scgi;\n"
        << http << "\n}\n";
    nginx_.emplace(std::vector<std::string>{findNginx(), "-p", dir.string(), "-e",
                                            (dir / "error.log").string(), "-c",
                                            (dir / "nginx.conf").string()});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (int port : ports) {
        int fd = -1;
        while (fd < 0 && std::chrono::steady_clock::now() < deadline && !nginx_->waitForEnd(0ms)) {
            fd = connectLoopback(port);
            if (fd < 0)
                ::usleep(20'000);
        }
        if (fd < 0)
            return;
        ::close(fd);
    }
    ready_ = true;
}

NginxProcess::~NginxProcess() {
    nginx_->sendSignal(SIGQUIT);
    if (!nginx_->waitForEnd(20s))
        nginx_->kill();
}

std::string NginxProcess::errors() const {
    std::ifstream in(dir_ / "error.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str() + nginx_->err();
}

const std::filesystem::path& testPki() {
    static const std::filesystem::path dir = [] {
        const auto made = std::filesystem::temp_directory_path() /
                          ("zorivel-test-pki-" + std::to_string(::getpid()));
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
