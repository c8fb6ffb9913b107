// The server over TLS, with certificates made for the test by the openssl
// command from test CAs of its own: pages over HTTPS on a kept connection,
// a renewed certificate taken on SIGHUP by new connections while an open one
// goes on, a certificate that cannot be read and a key others may read
// refused in one line, handshakes that never finish closed at the head's
// limit, plain HTTP on the HTTPS port told so, requests read ahead together
// all answered, whose order of cipher suites is taken, and one session
// ticket that a new connection resumes with.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "raw_http.h"
#include "tests/support/child_process.h"

namespace zorivel::sayings {
namespace {

using zorivel::testing::ChildProcess;
using namespace testing;
using Clock = std::chrono::steady_clock;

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

// What a client offers in its ClientHello, when not OpenSSL's defaults.
struct Offer {
    int highest = 0;                // TLS1_2_VERSION: no TLS 1.3
    const char* suites = nullptr;   // TLS 1.3 suites, in the client's order
    const char* ciphers = nullptr;  // TLS 1.2 ciphers, in the client's order
    SSL_SESSION* resume = nullptr;  // a session of an earlier connection
};

// One HTTPS connection that trusts only `ca`, blocking, for the test's few
// requests.
class TlsClient {
public:
    // alsoTrusted: a second CA, for a server that changes certificates.
    TlsClient(int port, const std::filesystem::path& ca,
              const std::filesystem::path& alsoTrusted = {}, const Offer& offer = {})
        : context_(SSL_CTX_new(TLS_client_method()), SSL_CTX_free), fd_(connectLoopback(port)) {
        SSL_CTX_set_max_proto_version(context_.get(), offer.highest);
        if (offer.suites != nullptr) {
            SSL_CTX_set_ciphersuites(context_.get(), offer.suites);
        }
        if (offer.ciphers != nullptr) {
            SSL_CTX_set_cipher_list(context_.get(), offer.ciphers);
        }
        SSL_CTX_load_verify_locations(context_.get(), ca.c_str(), nullptr);
        if (!alsoTrusted.empty()) {
            SSL_CTX_load_verify_locations(context_.get(), alsoTrusted.c_str(), nullptr);
        }
        SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, nullptr);
        ssl_.reset(SSL_new(context_.get()));
        SSL_set1_host(ssl_.get(), "127.0.0.1");
        SSL_set_fd(ssl_.get(), fd_);
        if (offer.resume != nullptr) {
            SSL_set_session(ssl_.get(), offer.resume);
        }
        // Counts the session tickets the server sends; OpenSSL keeps none.
        SSL_CTX_set_session_cache_mode(context_.get(),
                                       SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        SSL_CTX_sess_set_new_cb(context_.get(), [](SSL* ssl, SSL_SESSION*) {
            ++static_cast<TlsClient*>(SSL_get_app_data(ssl))->tickets_;
            return 0;
        });
        SSL_set_app_data(ssl_.get(), this);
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
    // After an answer that ends the connection: whether the server said so
    // with close_notify before it closed, rather than closing the socket
    // under TLS.
    bool endsWithCloseNotify() {
        char buffer[256];
        std::size_t got = 0;
        while (SSL_read_ex(ssl_.get(), buffer, sizeof buffer, &got) == 1) {
        }
        const int why = SSL_get_error(ssl_.get(), 0);
        ERR_clear_error();
        return why == SSL_ERROR_ZERO_RETURN;
    }
    bool send(const std::string& bytes) {
        return SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size())) > 0;
    }
    // GETs of the paths, each in a TLS record of its own and all of them
    // in one TCP segment, so that the server reads them in one go; the
    // answers, until as many have come.
    std::vector<Answer> getAtOnce(const std::vector<std::string>& paths) {
        int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
        for (const std::string& path : paths) {
            if (!send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) {
                return {};
            }
        }
        on = 0;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
        // An answer held back fails the test in seconds, not at the idle limit.
        const timeval patience{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        std::string bytes;
        char buffer[4096];
        for (std::size_t ends = 0; ends < paths.size();) {
            const int got = SSL_read(ssl_.get(), buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(got));
            ends = 0;
            for (auto at = bytes.find("</html>\n"); at != std::string::npos;
                 at = bytes.find("</html>\n", at + 1)) {
                ++ends;
            }
        }
        return parseAnswers(bytes);
    }
    std::string cipher() const { return SSL_get_cipher_name(ssl_.get()); }
    int tickets() const { return tickets_; }
    bool resumed() const { return SSL_session_reused(ssl_.get()) == 1; }
    // The session of the newest ticket, for a connection to come.
    std::unique_ptr<SSL_SESSION, decltype(&SSL_SESSION_free)> session() const {
        return {SSL_get1_session(ssl_.get()), SSL_SESSION_free};
    }

private:
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_;
    struct Free {
        void operator()(SSL* ssl) const { SSL_free(ssl); }
    };
    std::unique_ptr<SSL, Free> ssl_;
    int fd_;
    bool connected_ = false;
    int tickets_ = 0;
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

// Read ahead, several requests come out of one read of the socket: each is
// answered, none left waiting in TLS's buffer for a socket that stays quiet.
TEST_F(TlsTest, RequestsThatArriveTogetherAreAllAnswered) {
    ChildProcess server(serverArgs());
    const int port = waitForHttps(server);
    ASSERT_GT(port, 0);
    TlsClient client(port, first_.ca);
    ASSERT_TRUE(client.connected());
    const std::vector<std::string> paths{"/saying/", "/elsewhere", "/saying/", "/saying/"};
    const auto answers = client.getAtOnce(paths);
    ASSERT_EQ(answers.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(answers[i].statusLine,
                  paths[i] == "/saying/" ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found")
            << i;
    }
    EXPECT_TRUE(client.get("/saying/")) << "the connection goes on";
}

// TLS 1.3 offers only strong suites: the client's first choice is taken (as
// nginx does). TLS 1.2 keeps the server's order, which puts AEAD before
// whatever a client lists first.
TEST_F(TlsTest, Tls13TakesTheClientsFirstSuiteAndTls12TheServersOrder) {
    ChildProcess server(serverArgs());
    const int port = waitForHttps(server);
    ASSERT_GT(port, 0);
    struct Row {
        const char* name;
        Offer offer;
        const char* chosen;
    };
    const Row rows[] = {
        {"TLS 1.3, AES-128 first",
         {.suites = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384"},
         "TLS_AES_128_GCM_SHA256"},
        {"TLS 1.3, ChaCha20 first",
         {.suites = "TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256"},
         "TLS_CHACHA20_POLY1305_SHA256"},
        {"TLS 1.3, AES-256 first",
         {.suites = "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256"},
         "TLS_AES_256_GCM_SHA384"},
        {"TLS 1.2, CBC before GCM",
         {.highest = TLS1_2_VERSION,
          .ciphers = "ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES128-GCM-SHA256"},
         "ECDHE-ECDSA-AES128-GCM-SHA256"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TlsClient client(port, first_.ca, {}, row.offer);
        ASSERT_TRUE(client.connected());
        EXPECT_EQ(client.cipher(), row.chosen);
        EXPECT_TRUE(client.get("/saying/"));
    }
}

// One session ticket after a full handshake (OpenSSL's default is two; the
// clients of this server keep one), and a new connection resumes with it.
TEST_F(TlsTest, OneTicketAfterAHandshakeAndANewConnectionResumesWithIt) {
    ChildProcess server(serverArgs());
    const int port = waitForHttps(server);
    ASSERT_GT(port, 0);
    TlsClient first(port, first_.ca);
    ASSERT_TRUE(first.connected());
    ASSERT_TRUE(first.get("/saying/"));  // tickets come after the handshake
    EXPECT_EQ(first.tickets(), 1);
    const auto session = first.session();
    ASSERT_TRUE(session);
    TlsClient again(port, first_.ca, {}, {.resume = session.get()});
    ASSERT_TRUE(again.connected());
    EXPECT_TRUE(again.resumed());
    EXPECT_TRUE(again.get("/saying/"));
    EXPECT_EQ(again.tickets(), 1);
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

// The first flight of a TLS 1.3 client, as a browser sends it: a ClientHello.
std::string clientHello() {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                              SSL_CTX_free);
    SSL* ssl = SSL_new(context.get());
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out);
    SSL_set_connect_state(ssl);
    SSL_do_handshake(ssl);  // wants the server's answer
    char* bytes = nullptr;
    const long size = BIO_get_mem_data(out, &bytes);
    std::string hello(bytes, static_cast<std::size_t>(size));
    SSL_free(ssl);
    ERR_clear_error();
    return hello;
}

// Whether the server has closed fd (or reset it), looking without waiting.
bool closedByServer(int fd) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0) {
        return false;
    }
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

TEST_F(TlsTest, HandshakesThatNeverFinishAreClosedAtTheHeadLimitFromTheAccept) {
    std::vector<std::string> args = serverArgs();
    args.insert(args.end(), {"--head-timeout", "2", "--idle-timeout", "30"});
    ChildProcess server(args);
    const int port = waitForHttps(server);
    ASSERT_GT(port, 0);
    const std::string hello = clientHello();
    ASSERT_GT(hello.size(), 100u);

    struct Row {
        const char* name;
        std::size_t sentAtOnce;  // of the ClientHello, on connecting
        bool trickle;            // then the rest one byte a second
    };
    const std::vector<Row> rows{{"silent after the TCP handshake", 0, false},
                                {"half a ClientHello, then silence", hello.size() / 2, false},
                                {"a ClientHello one byte a second", 1, true}};
    struct Open {
        int fd;
        std::size_t sent;
        std::optional<Clock::duration> closedAfter;
    };
    const auto start = Clock::now();
    std::vector<Open> open;
    for (const Row& row : rows) {
        const int fd = connectLoopback(port);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, hello.data(), row.sentAtOnce, MSG_NOSIGNAL),
                  static_cast<ssize_t>(row.sentAtOnce));
        open.push_back({fd, row.sentAtOnce, std::nullopt});
    }
    // Far short of the idle limit, long past the head's.
    auto nextByte = start + 1s;
    while (Clock::now() - start < 10s) {
        bool allClosed = true;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            Open& conn = open[i];
            if (!conn.closedAfter && closedByServer(conn.fd)) {
                conn.closedAfter = Clock::now() - start;
            }
            allClosed = allClosed && conn.closedAfter.has_value();
        }
        if (allClosed) {
            break;
        }
        if (Clock::now() >= nextByte) {
            nextByte += 1s;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (rows[i].trickle && !open[i].closedAfter && open[i].sent < hello.size()) {
                    ::send(open[i].fd, hello.data() + open[i].sent++, 1, MSG_NOSIGNAL);
                }
            }
        }
        std::this_thread::sleep_for(50ms);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        ::close(open[i].fd);
        ASSERT_TRUE(open[i].closedAfter) << "still open after 10 s";
        EXPECT_GE(*open[i].closedAfter, 1900ms);
        EXPECT_LT(*open[i].closedAfter, 5s);
    }
    // A handshake that finishes in time is served as before.
    TlsClient client(port, first_.ca);
    ASSERT_TRUE(client.connected());
    EXPECT_TRUE(client.get("/saying/"));
}

TEST_F(TlsTest, PlainHttpOnTheHttpsPortIsToldSoInPlainHttp) {
    ChildProcess server(serverArgs());
    const int port = waitForHttps(server);
    ASSERT_GT(port, 0);
    // Pipelined and sent again late: the answer is read whole, not reset.
    const int fd = connectLoopback(port);
    ASSERT_GE(fd, 0);
    const std::string pipelined = kGet + kGet;
    ASSERT_EQ(::send(fd, pipelined.data(), pipelined.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(pipelined.size()));
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(::send(fd, kGet.data(), kGet.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(kGet.size()));
    std::this_thread::sleep_for(300ms);
    const Received received = exchange(fd, "", 1500ms);
    ::close(fd);
    const auto answers = parseAnswers(received.bytes);
    ASSERT_EQ(answers.size(), 1u) << received.bytes;
    EXPECT_EQ(answers[0].statusLine, "HTTP/1.1 400 Bad Request");
    EXPECT_NE(answers[0].body.find("This port wants HTTPS"), std::string::npos);
    EXPECT_TRUE(received.closed);
    // HTTPS goes on.
    TlsClient client(port, first_.ca);
    ASSERT_TRUE(client.connected());
    EXPECT_TRUE(client.get("/saying/"));
}

TEST_F(TlsTest, AnAnswerThatEndsTheConnectionIsFollowedByCloseNotify) {
    ChildProcess server(serverArgs());
    const int port = waitForHttps(server);
    ASSERT_GT(port, 0);
    TlsClient client(port, first_.ca);
    ASSERT_TRUE(client.connected());
    // An HTTP/1.0 request without keep-alive ends the connection.
    const std::string last = "GET /saying/ HTTP/1.0\r\n\r\n";
    ASSERT_TRUE(client.send(last));
    EXPECT_TRUE(client.endsWithCloseNotify());
}

// A key its owner's group may read (Debian's ssl-cert group) is taken; a
// key anyone may read is refused at start and on reload, as the deck key is.
TEST_F(TlsTest, AKeyOthersMayReadIsRefusedAtStartAndOnReload) {
    std::filesystem::permissions(served_.key, std::filesystem::perms(0644));
    {
        ChildProcess refused(serverArgs());
        EXPECT_EQ(refused.waitForExit(kPatience), 1);
        EXPECT_NE(refused.readErrors().find("zorivel-sayings: the TLS key " + served_.key.string() +
                                            " is open to other users; make it private"),
                  std::string::npos)
            << refused.readErrors();
    }
    std::filesystem::permissions(served_.key, std::filesystem::perms(0640));
    ChildProcess server(serverArgs());
    const int port = waitForHttps(server);
    ASSERT_GT(port, 0);
    serve(second_);
    std::filesystem::permissions(served_.key, std::filesystem::perms(0604));
    server.sendSignal(SIGHUP);
    ASSERT_TRUE(server.waitForErrorText(
        "TLS reload refused, still serving the previous certificate: the TLS key", kPatience))
        << server.readErrors();
    EXPECT_TRUE(TlsClient(port, first_.ca).connected());
}

// The renewal path of the systemd drop-in: systemd keeps the listening
// socket and the server restarts on it with the new certificate and a new
// key. The test holds the socket as systemd does and hands it in the same
// way (LISTEN_FDS); a client connecting one request at a time throughout
// loses no connection: those that come while no server runs wait in the
// socket's backlog for the next.
TEST_F(TlsTest, ARestartOnAKeptSocketTakesANewKeyAndLosesNoConnection) {
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);  // inherited
    ASSERT_GE(listening, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, SOMAXCONN), 0);
    ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const int port = ntohs(address.sin_port);
    auto start = [&] {
        std::string command =
            "exec 3<&" + std::to_string(listening) + "; export LISTEN_PID=$$ LISTEN_FDS=1; exec";
        for (const std::string& arg : serverArgs()) {
            command += " '" + arg + "'";
        }
        auto server =
            std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sh", "-c", command});
        EXPECT_EQ(waitForHttps(*server), port);
        return server;
    };
    auto server = start();

    std::atomic<bool> stop{false};
    std::atomic<int> answered{0}, lost{0};
    std::thread client([&] {
        // Bounded in count as in time.
        for (int i = 0; i < 5000 && !stop; ++i) {
            TlsClient one(port, first_.ca, second_.ca);
            const auto answer = one.connected() ? one.get("/saying/") : std::nullopt;
            (answer && answer->statusLine == "HTTP/1.1 200 OK" ? answered : lost)++;
        }
    });
    std::this_thread::sleep_for(300ms);
    serve(second_);  // renewed: a new certificate with a new key
    server->sendSignal(SIGTERM);
    EXPECT_EQ(server->waitForExit(kPatience), 0);
    const int beforeRestart = answered;
    server = start();
    std::this_thread::sleep_for(300ms);
    stop = true;
    client.join();
    EXPECT_EQ(lost, 0) << answered << " answered";
    EXPECT_GT(beforeRestart, 0);
    EXPECT_GT(answered, beforeRestart);
    EXPECT_TRUE(TlsClient(port, second_.ca).connected());
    EXPECT_FALSE(TlsClient(port, first_.ca).connected());
    ::close(listening);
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
