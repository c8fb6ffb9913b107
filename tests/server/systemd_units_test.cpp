// The shipped systemd units, checked by systemd's own tools, and the server
// run under socket activation as systemd would start it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "raw_http.h"
#include "tests/support/child_process.h"

namespace zorivel::sayings {
namespace {

using namespace testing;
using zorivel::testing::ChildProcess;

// The units are read from the source tree through a path compiled in, so the tests check what is
// shipped and not what is installed. Nothing writes here: a test that has to change a unit edits a
// copy in a temporary directory.
const std::filesystem::path kUnits =
    std::filesystem::path(ZORIVEL_SOURCE_DIR) / "packaging/systemd";

// A file that cannot be opened gives an empty string and no error, so a missing unit shows up as
// text not found. A check that some text is absent would pass on it, and so means something only
// beside checks that other text is present.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program's path as the shell would find it; empty when it is missing.
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    // The first executable match wins, as in a shell: with the fallback, /usr/bin is tried before
    // /bin.
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const auto candidate = std::filesystem::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    // A function that returns a value cannot use gtest's fatal assertions, so the failure is
    // recorded, the bare name goes back and the test runs on.
    ADD_FAILURE() << name << " is not installed (Debian package systemd)";
    return name;
}

TEST(SystemdUnits, PassSystemdAnalyzeVerify) {
    // The service names the installed server; here it runs the built one.
    const auto dir =
        std::filesystem::path(::testing::TempDir()) / ("units-" + std::to_string(::getpid()));
    // The process number in the name keeps test processes running side by side out of each other's
    // files.
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(kUnits / "zorivel-sayings.socket", dir / "zorivel-sayings.socket",
                               std::filesystem::copy_options::overwrite_existing);
    std::string service = readFile(kUnits / "zorivel-sayings.service");
    const std::string installed =
        "ExecStart=/usr/bin/zorivel-sayings --sayings /usr/share/zorivel/sayings.tsv";
    const auto at = service.find(installed);
    // This has to stop the test: replace throws when it is given npos as a position.
    ASSERT_NE(at, std::string::npos)
        << "the service starts the installed server on the bundled collection";
    service.replace(at, installed.size(),
                    std::string("ExecStart=") + ZORIVEL_SAYINGS_BINARY + " --sayings " +
                        ZORIVEL_BUNDLED_SAYINGS);
    // The temporary stream closes at the end of the statement, so the unit is wholly on disk
    // before systemd-analyze reads it.
    std::ofstream(dir / "zorivel-sayings.service", std::ios::binary) << service;
    // The newline belongs to the match; without it a longer port such as 80801 would pass too.
    EXPECT_NE(readFile(kUnits / "zorivel-sayings.socket").find("ListenStream=127.0.0.1:8080\n"),
              std::string::npos);

    // The manual page is checked by the install tests; it is not installed here.
    ChildProcess verify({onPath("systemd-analyze"), "verify", "--man=no",
                         (dir / "zorivel-sayings.socket").string(),
                         (dir / "zorivel-sayings.service").string()});
    EXPECT_EQ(verify.waitForExit(kPatience), 0);
    // Exit status 0 is not enough: a mere warning on standard error fails the test as well.
    EXPECT_EQ(verify.readErrors(), "");
    std::filesystem::remove_all(dir);
}

// The HTTPS drop-in, read by systemd over the shipped service: certificate
// and key come in as credentials, which the server reads from the directory
// systemd gives, since its dynamic user cannot enter /etc/zorivel (mode 700,
// shared with the deck key's drop-in); nothing tells a reload to renew them.
TEST(SystemdUnits, TheTlsDropInPassesVerifyAndTakesBothFilesAsCredentials) {
    const std::string dropIn = readFile(kUnits / "zorivel-sayings-tls.conf");
    // The newlines at both ends ask for the whole line, so a directive commented out with # does
    // not count.
    EXPECT_NE(dropIn.find("\nLoadCredential=tls.crt:/etc/zorivel/tls.crt\n"), std::string::npos);
    EXPECT_NE(dropIn.find("\nLoadCredential=tls.key:/etc/zorivel/tls.key\n"), std::string::npos);
    // systemd puts the service's credentials directory in place of %d. The closing newline makes
    // these the last arguments of the command.
    EXPECT_NE(dropIn.find(" --tls-cert %d/tls.crt --tls-key %d/tls.key\n"), std::string::npos);
    EXPECT_EQ(dropIn.find("systemctl reload"), std::string::npos);
    const std::string deckKey = readFile(kUnits / "deck-key.conf");
    EXPECT_NE(deckKey.find("install -d -m 700 /etc/zorivel\n"), std::string::npos);
    EXPECT_NE(dropIn.find("install -d -m 700 /etc/zorivel\n"), std::string::npos);

    const auto dir =
        std::filesystem::path(::testing::TempDir()) / ("tls-units-" + std::to_string(::getpid()));
    // systemd merges the .conf files of a directory named after the unit plus .d, found beside the
    // unit. Creating it also creates dir, which the copies below need.
    std::filesystem::create_directories(dir / "zorivel-sayings.service.d");
    std::filesystem::copy_file(kUnits / "zorivel-sayings.socket", dir / "zorivel-sayings.socket",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(kUnits / "zorivel-sayings.service", dir / "zorivel-sayings.service",
                               std::filesystem::copy_options::overwrite_existing);
    // The drop-in's server is the built one; systemd checks that it exists.
    std::string local = dropIn;
    // The newline and the space bound the program's path, so a longer program name does not match;
    // the replacement puts both back.
    const std::string installed = "\nExecStart=/usr/bin/zorivel-sayings ";
    const auto at = local.find(installed);
    ASSERT_NE(at, std::string::npos);
    local.replace(at, installed.size(), std::string("\nExecStart=") + ZORIVEL_SAYINGS_BINARY + " ");
    std::ofstream(dir / "zorivel-sayings.service.d/tls.conf", std::ios::binary) << local;
    std::string service = readFile(dir / "zorivel-sayings.service");
    const std::string shipped = "ExecStart=/usr/bin/zorivel-sayings";
    // Only the program's path changes here, and the service's own arguments stay as shipped.
    service.replace(service.find(shipped), shipped.size(),
                    std::string("ExecStart=") + ZORIVEL_SAYINGS_BINARY);
    std::ofstream(dir / "zorivel-sayings.service", std::ios::binary) << service;

    ChildProcess verify({onPath("systemd-analyze"), "verify", "--man=no",
                         (dir / "zorivel-sayings.socket").string(),
                         (dir / "zorivel-sayings.service").string()});
    EXPECT_EQ(verify.waitForExit(kPatience), 0);
    EXPECT_EQ(verify.readErrors(), "");
    std::filesystem::remove_all(dir);
}

TEST(SystemdUnits, TheServiceIsHardened) {
    const std::string service = readFile(kUnits / "zorivel-sayings.service");
    for (const char* line :
         {"DynamicUser=yes", "ProtectSystem=strict", "ProtectHome=yes", "PrivateTmp=yes",
          "NoNewPrivileges=yes", "RestrictAddressFamilies=AF_INET AF_INET6",
          "SystemCallFilter=@system-service", "MemoryDenyWriteExecute=yes"}) {
        EXPECT_NE(service.find(std::string("\n") + line + "\n"), std::string::npos) << line;
    }
    // The threshold is ten times the exposure score, so 20 allows at most 2.0 out of 10; a higher
    // score gives a failing exit status. Offline, the unit file itself is rated, without being
    // loaded.
    ChildProcess security({onPath("systemd-analyze"), "security", "--offline=true",
                           "--threshold=20", (kUnits / "zorivel-sayings.service").string()});
    EXPECT_EQ(security.waitForExit(kPatience), 0) << security.out();
}

TEST(SocketActivation, ServesOnTheSocketSystemdHandsIn) {
    const int port = zorivel::testing::freeLoopbackPorts(1)[0];
    const std::string where = "127.0.0.1:" + std::to_string(port);
    // Port 1 is a decoy: the address expected below is the activator's, so the test fails if the
    // server follows --port instead of the socket it was handed.
    ChildProcess activator({onPath("systemd-socket-activate"), "-l", where, ZORIVEL_SAYINGS_BINARY,
                            "--sayings", ZORIVEL_BUNDLED_SAYINGS, "--port", "1"});
    // The activator starts the server on the first connection.
    int fd = -1;
    // Connecting fails until the activator listens; 200 tries 25 ms apart give it about 5 seconds.
    for (int attempt = 0; attempt < 200 && fd < 0; ++attempt) {
        fd = connectLoopback(port);
        if (fd < 0) {
            ::usleep(25'000);
        }
    }
    ASSERT_GE(fd, 0) << "the activator does not listen on " << where;
    const Received received =
        exchange(fd, "GET /saying/ HTTP/1.1\r\nHost: " + where + "\r\n\r\n", 1000ms);
    ::close(fd);
    const auto answers = parseAnswers(received.bytes);
    ASSERT_EQ(answers.size(), 1u) << received.bytes;
    EXPECT_EQ(answers[0].statusLine, "HTTP/1.1 200 OK");

    // The activator replaces itself with the server in the same process, so its output, the signal
    // sent to it and its exit status are the server's.
    EXPECT_EQ(activator.readLine(kPatience), "listening on http://" + where + "/saying/");
    activator.sendSignal(SIGTERM);
    EXPECT_EQ(activator.waitForExit(kPatience), 0);
    const std::string errors = activator.readErrors();
    // Searched for, not compared whole, because the activator writes its own messages to the same
    // stream. The count is that of the bundled collection and changes with it.
    EXPECT_NE(errors.find("zorivel-sayings: serving 78 sayings from " +
                          std::string(ZORIVEL_BUNDLED_SAYINGS) + " on http://" + where +
                          "/saying/ (socket from systemd)\n"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("zorivel-sayings: stopped on SIGTERM\n"), std::string::npos) << errors;
}

TEST(SocketActivation, RefusesMoreThanOneSocket) {
    const std::vector<int> ports = zorivel::testing::freeLoopbackPorts(2);
    const std::string first = "127.0.0.1:" + std::to_string(ports[0]);
    const std::string second = "127.0.0.1:" + std::to_string(ports[1]);
    ChildProcess activator(
        {onPath("systemd-socket-activate"), "-l", first, "-l", second, ZORIVEL_SAYINGS_BINARY});
    int fd = -1;
    for (int attempt = 0; attempt < 200 && fd < 0; ++attempt) {
        fd = connectLoopback(std::stoi(first.substr(first.find(':') + 1)));
        if (fd < 0) {
            ::usleep(25'000);
        }
    }
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The connection was only the trigger, so no answer is read; the refusal shows in the exit
    // status and the message.
    EXPECT_EQ(activator.waitForExit(kPatience), 1);
    const std::string errors = activator.readErrors();
    EXPECT_NE(errors.find("zorivel-sayings: systemd handed in 2 sockets; the server takes "
                          "exactly one\n"),
              std::string::npos)
        << errors;
}

}  // namespace
}  // namespace zorivel::sayings
