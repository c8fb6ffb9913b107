// The server over TLS, with certificates made for the test by the openssl
// command from test CAs of its own: pages over HTTPS on a kept connection,
// a renewed certificate taken on SIGHUP by new connections while an open one
// goes on, and a certificate that cannot be read refused in one line.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "raw_http.h"
#include "tests/support/child_process.h"

namespace zorivel::sayings {
namespace {

using zorivel::testing::ChildProcess;
using namespace testing;

void runOpenSsl(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"/usr/bin/openssl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess::Options quiet;
    quiet.discardErrors = true;
    ChildProcess openssl(argv, quiet);
    ASSERT_EQ(openssl.waitForExit(kPatience), 0) << arguments.front();
}

// A CA of its own and a certificate for 127.0.0.1 signed by it, in dir.
struct Authority {
    std::filesystem::path ca, certificate, key;
};

Authority makeAuthority(const std::filesystem::path& dir, const std::string& name) {
    const std::string d = (dir / name).string();
    Authority made{d + "-ca.pem", d + "-cert.pem", d + "-key.pem"};
    const std::vector<std::string> ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                      "-nodes"};
    std::vector<std::string> ca{"req",     "-x509",
                                "-days",   "1",
                                "-subj",   "/CN=" + name + " test CA",
                                "-keyout", d + "-ca.key",
                                "-out",    made.ca.string()};
    ca.insert(ca.begin() + 2, ec.begin(), ec.end());
    runOpenSsl(ca);
    std::vector<std::string> request{
        "req", "-subj", "/CN=127.0.0.1", "-keyout", made.key.string(), "-out", d + ".csr"};
    request.insert(request.begin() + 1, ec.begin(), ec.end());
    runOpenSsl(request);
    std::ofstream(d + ".ext") << "subjectAltName=IP:127.0.0.1\n";
    runOpenSsl({"x509", "-req", "-days", "1", "-in", d + ".csr", "-CA", made.ca.string(), "-CAkey",
                d + "-ca.key", "-CAcreateserial", "-extfile", d + ".ext", "-out",
                made.certificate.string()});
    return made;
}

// One HTTPS connection that trusts only `ca`, blocking, for the test's few
// requests.
class TlsClient {
public:
    TlsClient(int port, const std::filesystem::path& ca)
        : context_(SSL_CTX_new(TLS_client_method()), SSL_CTX_free), fd_(connectLoopback(port)) {
        SSL_CTX_load_verify_locations(context_.get(), ca.c_str(), nullptr);
        SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, nullptr);
        ssl_.reset(SSL_new(context_.get()));
        SSL_set1_host(ssl_.get(), "127.0.0.1");
        SSL_set_fd(ssl_.get(), fd_);
        connected_ = fd_ >= 0 && SSL_connect(ssl_.get()) == 1;
        ERR_clear_error();
    }
    ~TlsClient() {
        ssl_.reset();
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool connected() const { return connected_; }

    // The status line of the answer to one GET, and its body.
    std::optional<Answer> get(const std::string& path) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (SSL_write(ssl_.get(), request.data(), static_cast<int>(request.size())) <= 0) {
            return std::nullopt;
        }
        std::string bytes;
        char buffer[4096];
        while (bytes.find("</html>\n") == std::string::npos) {
            const int got = SSL_read(ssl_.get(), buffer, sizeof buffer);
            if (got <= 0) {
                return std::nullopt;
            }
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        const auto answers = parseAnswers(bytes);
        return answers.size() == 1 ? std::optional(answers[0]) : std::nullopt;
    }

private:
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_;
    struct Free {
        void operator()(SSL* ssl) const { SSL_free(ssl); }
    };
    std::unique_ptr<SSL, Free> ssl_;
    int fd_;
    bool connected_ = false;
};

int waitForHttps(ChildProcess& server) {
    while (const auto line = server.readLine(kPatience)) {
        std::smatch match;
        if (std::regex_match(*line, match,
                             std::regex(R"(listening on https://127\.0\.0\.1:(\d+)/saying/)"))) {
            return std::stoi(match[1]);
        }
    }
    ADD_FAILURE() << "no listening line: " << server.readErrors();
    return -1;
}

class TlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("zorivel-tls-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        first_ = makeAuthority(dir_, "first");
        second_ = makeAuthority(dir_, "second");
        served_ = {dir_ / "served-ca.pem", dir_ / "served-cert.pem", dir_ / "served-key.pem"};
        serve(first_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Puts an authority's certificate and key where the server reads them.
    void serve(const Authority& authority) {
        std::filesystem::copy_file(authority.certificate, served_.certificate,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(authority.key, served_.key,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::vector<std::string> serverArgs() const {
        return {ZORIVEL_SAYINGS_BINARY,
                "--port",
                "0",
                "--tls-cert",
                served_.certificate.string(),
                "--tls-key",
                served_.key.string()};
    }

    std::filesystem::path dir_;
    Authority first_, second_, served_;
};

TEST_F(TlsTest, ServesPagesOverAKeptConnection) {
    ChildProcess server(serverArgs());
    const int port = waitForHttps(server);
    ASSERT_GT(port, 0);
    TlsClient client(port, first_.ca);
    ASSERT_TRUE(client.connected());
    for (const char* path : {"/saying/", "/elsewhere", "/saying/"}) {
        const auto answer = client.get(path);
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->statusLine,
                  std::string(path) == "/saying/" ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found");
    }
    EXPECT_FALSE(TlsClient(port, second_.ca).connected()) << "trusted by the wrong CA";
}

TEST_F(TlsTest, SighupTakesTheRenewedCertificateWithoutDroppingConnections) {
    ChildProcess server(serverArgs());
    const int port = waitForHttps(server);
    ASSERT_GT(port, 0);
    TlsClient kept(port, first_.ca);
    ASSERT_TRUE(kept.connected());
    ASSERT_TRUE(kept.get("/saying/"));

    serve(second_);
    server.sendSignal(SIGHUP);
    ASSERT_TRUE(server.waitForErrorText("reloaded the TLS certificate", kPatience))
        << server.readErrors();
    EXPECT_TRUE(TlsClient(port, second_.ca).connected());
    EXPECT_FALSE(TlsClient(port, first_.ca).connected());
    const auto again = kept.get("/saying/");
    ASSERT_TRUE(again) << "the kept connection was dropped";
    EXPECT_EQ(again->statusLine, "HTTP/1.1 200 OK");

    // A key that does not belong to the certificate leaves the last pair.
    std::filesystem::copy_file(first_.key, served_.key,
                               std::filesystem::copy_options::overwrite_existing);
    server.sendSignal(SIGHUP);
    ASSERT_TRUE(server.waitForErrorText(
        "TLS reload refused, still serving the previous certificate", kPatience))
        << server.readErrors();
    EXPECT_TRUE(TlsClient(port, second_.ca).connected());
}

TEST_F(TlsTest, AnUnreadableCertificateIsRefusedBeforeListening) {
    std::vector<std::string> args = serverArgs();
    args[4] = (dir_ / "missing.pem").string();
    ChildProcess server(args);
    EXPECT_EQ(server.waitForExit(kPatience), 1);
    EXPECT_NE(server.readErrors().find("zorivel-sayings: cannot read the TLS certificate " +
                                       (dir_ / "missing.pem").string()),
              std::string::npos)
        << server.readErrors();
}

}  // namespace
}  // namespace zorivel::sayings
