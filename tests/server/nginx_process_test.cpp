// The nginx fixture's own start-up: a port someone else took between the
// pick and nginx's bind is replaced by a new one; any other failure is
// reported at once, not retried.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_files.h"
#include "tests/support/nginx_process.h"

namespace zorivel::sayings {
namespace {

using zorivel::testing::NginxProcess;

// A listening socket on 127.0.0.1:port, held until closed; -1 if it cannot.
int holdPort(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string staticServer(int port) {
    return "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n    return 204;\n  }\n";
}

TEST(NginxProcess, APortTakenBeforeItsBindIsReplacedByANewOne) {
    const auto dir = testing::freshDirectory("nginx-taken-port");
    std::vector<int> held;
    NginxProcess nginx(dir, 2, [&](const std::vector<int>& ports) {
        // The first pick's second port taken, as another program could.
        if (held.empty()) {
            held.push_back(holdPort(ports[1]));
            held.push_back(ports[1]);
        }
        return staticServer(ports[0]) + staticServer(ports[1]);
    });
    ASSERT_EQ(held.size(), 2u);
    ASSERT_GE(held[0], 0);
    EXPECT_TRUE(nginx.ready()) << nginx.errors();
    EXPECT_EQ(nginx.starts(), 2) << nginx.errors();
    EXPECT_NE(nginx.port(1), held[1]);
    EXPECT_NE(nginx.errors().find("a port was taken"), std::string::npos) << nginx.errors();
    EXPECT_TRUE(nginx.stop());
    ::close(held[0]);
}

TEST(NginxProcess, AConfigurationItRefusesIsReportedWithoutAnotherStart) {
    const auto dir = testing::freshDirectory("nginx-refused");
    NginxProcess nginx(dir, 1, [](const std::vector<int>& ports) {
        return "  server {\n    listen 127.0.0.1:" + std::to_string(ports[0]) +
               ";\n    no_such_directive on;\n  }\n";
    });
    EXPECT_FALSE(nginx.ready());
    EXPECT_EQ(nginx.starts(), 1);
    EXPECT_NE(nginx.errors().find("no_such_directive"), std::string::npos) << nginx.errors();
}

}  // namespace
}  // namespace zorivel::sayings
