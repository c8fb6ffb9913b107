// https:// against real TLS servers: nginx-light with certificates made at
// test time from a test root (tests/support/make_test_pki.sh), and a
// scripted OpenSSL peer for what nginx will not do. Each row runs through
// the client and through `zorivel --print`, which must say the same in one
// line.
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "retrieval/http/http_client.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_client.h"
#include "tests/support/nginx_process.h"
#include "tests/support/saying_page.h"
#include "tests/support/scripted_server.h"
#include "tests/support/tls_scripted_server.h"

namespace zorivel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using http::HttpClient;
using http::HttpError;

// The text is not ASCII, so the comparisons of pages and printed output also check that its bytes
// come through unchanged.
const std::string kSaying = "Тише едешь — дальше будешь.";
const std::string kAuthor = "Пословица";

// Limits that loopback stays well within, yet which end a hung test in seconds. Tests about one
// timeout start from these and change only the fields they need.
http::ClientOptions shortLimits() {
    http::ClientOptions o;
    o.connectTimeout = 5s;
    o.readTimeout = 5s;
    o.requestTimeout = 20s;
    return o;
}

// Waits until ready() holds, for at most 10 s.
template <typename Ready>
bool eventually(Ready ready) {
    // The steady clock keeps the wait at 10 s even if the system time is set meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!ready()) {
        // The deadline is looked at only after ready() has said no, so the condition is tested at
        // least once.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The error text of a failed get, or "" when it returned a page.
std::string failure(HttpClient& client, const std::string& url) {
    // Only HttpError is turned into text. Any other exception leaves the function, so a wrong kind
    // of failure cannot pass for an expected message.
    try {
        client.get(url);
        return "";
    } catch (const HttpError& e) {
        return e.what();
    }
}

// Tells whether ::1 can be used by binding to it. Making the socket is not proof enough, since a
// kernel may offer IPv6 sockets while the loopback address is not configured.
bool ipv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the kernel picks a free one; the probe cannot fail because some
    // port is taken.
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}

// The certificates nginx serves, one server each, all on loopback.
const char* const kCertificates[] = {"rsa",         "ecdsa",      "expired",
                                     "future",      "other-name", "no-ip",
                                     "self-signed", "unknown-ca", "missing-intermediate",
                                     "cn-only"};

// One nginx for the whole suite: a server per certificate, each serving the
// saying page and a 64 MiB file.
class TlsFront {
public:
    // The process id in the path keeps test programs that run side by side out of each other's
    // files.
    TlsFront() : dir_(fs::temp_directory_path() / ("zorivel-tls-" + std::to_string(::getpid()))) {
        const fs::path& pki = testPki();
        // Without certificates nothing is started: nginx_ stays empty, ready() is false and
        // errors() gives the reason.
        if (pki.empty())
            return;
        // Process ids come round again, so a directory of the same name may be left from an
        // earlier run.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "www/saying");
        writeFile(dir_ / "www/saying/index.html", sayingPage(kSaying, kAuthor));

        // Set before the configuration is built, because the lambda below reads it to decide on
        // the [::1] listener.
        ipv6_ = ipv6Loopback();
        // Each certificate over TLS 1.3, and the RSA one over TLS 1.2 too;
        // a server per label, on the port of the same index.
        std::vector<std::pair<std::string, std::string>> servers;  // label, certificate
        for (const char* name : kCertificates)
            servers.emplace_back(name, name);
        // Label and certificate differ only here. The label keys the port and the protocol choice,
        // the certificate names the files, so one key pair can serve two set-ups.
        servers.emplace_back("rsa-tls12", "rsa");
        // Builds the server blocks once the ports are known, taking ports[i] for servers[i]. It
        // refers to locals of this constructor, so it must not be called after the constructor has
        // returned.
        auto http = [&](const std::vector<int>& ports) {
            std::string block;
            for (std::size_t i = 0; i < servers.size(); ++i) {
                const auto& [label, name] = servers[i];
                const std::string port = std::to_string(ports[i]);
                const char* protocols = label == "rsa-tls12" ? "TLSv1.2" : "TLSv1.2 TLSv1.3";
                const std::string chain = (pki / (name + ".chain.pem")).string();
                const std::string key = (pki / (name + ".key")).string();
                // Only the RSA server gets the second listener, on the same port number as its
                // IPv4 one, so that url() works for both hosts. On a machine without ::1 the line
                // is left out, as nginx does not start when it cannot bind an address.
                const std::string v6 =
                    ipv6_ && label == "rsa" ? "    listen [::1]:" + port + " ssl;\n" : "";
                block += "  server {\n    listen 127.0.0.1:" + port + " ssl;\n" + v6 +
                         "    ssl_protocols " + protocols + ";\n" + "    ssl_certificate " + chain +
                         ";\n    ssl_certificate_key " + key + ";\n    root " +
                         (dir_ / "www").string() + ";\n  }\n";
            }
            return block;
        };
        // One port is asked for per server: ten certificates and the TLS 1.2 entry make eleven.
        nginx_.emplace(dir_ / "nginx", static_cast<int>(servers.size()), http);
        for (std::size_t i = 0; i < servers.size(); ++i)
            ports_[servers[i].first] = nginx_->port(i);
    }
    ~TlsFront() {
        // nginx goes before the tree is deleted, because both its own directory and the root it
        // serves lie under dir_.
        nginx_.reset();
        fs::remove_all(dir_);
    }

    // False as well when there were no certificates and nginx_ was never filled.
    bool ready() const { return nginx_ && nginx_->ready(); }
    // Whether the RSA server listens on [::1] too: the machine has IPv6.
    bool ipv6() const { return ipv6_; }
    std::string errors() const { return nginx_ ? nginx_->errors() : "no test certificates"; }
    // Takes a label from the server list, "rsa-tls12" included; an unknown one throws from at().
    // An IPv6 host must come with its brackets, as "[::1]", since it is put into the URL as given.
    std::string url(const std::string& certificate, const std::string& host,
                    const std::string& path = "/saying/") const {
        return "https://" + host + ":" + std::to_string(ports_.at(certificate)) + path;
    }
    // A 64 MiB file beside the page, written for the one test that asks.
    std::string bigFile() {
        // A size of 0 means the file is not written yet, so later calls only return the path.
        if (bigSize_ == 0) {
            std::string big(64 * 1024 * 1024, '\0');
            // Letters step by 7 within the alphabet, with one more step for each 4096 bytes: index
            // 0 gives 'a', 1 gives 'h', and 4096 gives 28673 % 26 = 21, 'v'. Bytes lost or moved
            // on the way therefore show up as wrong letters. The 64 MiB test repeats this formula,
            // so both must change together.
            for (std::size_t i = 0; i < big.size(); ++i)
                big[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
            writeFile(dir_ / "www/big", big);
            bigSize_ = big.size();
        }
        return "/big";
    }
    std::size_t bigSize() const { return bigSize_; }

private:
    fs::path dir_;
    std::map<std::string, int> ports_;
    std::optional<NginxProcess> nginx_;
    std::size_t bigSize_ = 0;
    bool ipv6_ = false;
};

// Fixture for the tests that need the test root and the nginx front. TlsCertificates derives from
// it and is a suite of its own to gtest, so the set-up and tear-down run once for each of the two,
// one after the other, sharing front_.
class Tls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        front_ = new TlsFront();
        // Makes the test root the trusted file for this whole process. Tests that change the
        // variable have to put it back, as the tests after them rely on it.
        if (!testPki().empty())
            ::setenv("SSL_CERT_FILE", (testPki() / "ca.pem").c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete front_;
        // Cleared so that the next suite with this fixture starts from an empty pointer.
        front_ = nullptr;
    }
    // A fatal failure here keeps gtest from running the test's body, so the bodies may use front_
    // without checking it. Missing certificates thus fail the tests rather than skip them.
    void SetUp() override { ASSERT_TRUE(front_->ready()) << front_->errors(); }

    static TlsFront* front_;
};

TlsFront* Tls::front_ = nullptr;

std::string pkiFile(const std::string& name) {
    return (testPki() / name).string();
}

struct CertificateRow {
    const char* name;
    // A label of TlsFront, not always a certificate's file name: "rsa-tls12" serves the "rsa"
    // certificate.
    const char* certificate;
    // Goes into the URL and is also the name the certificate is checked against, so one
    // certificate can pass under one host and fail under another.
    const char* host;
    // "" for the page; else the one line of the refusal.
    std::string error;
    friend void PrintTo(const CertificateRow& r, std::ostream* os) { *os << r.name; }
};

// Refusals are compared as whole strings, so the dates, names and authorities here must match what
// the script for the test certificates puts into them. MissingIntermediate and UnknownAuthority
// get the same wording: from the client's side both are an issuer it cannot find, and only the
// quoted name differs.
const CertificateRow kCertificateRows[] = {
    {"TrustedRsa", "rsa", "localhost", ""},
    {"TrustedEcdsa", "ecdsa", "localhost", ""},
    {"TrustedOverTls12", "rsa-tls12", "localhost", ""},
    {"IpLiteralWithIpEntry", "rsa", "127.0.0.1", ""},
    {"Ipv6LiteralWithIpEntry", "rsa", "[::1]", ""},
    {"Expired", "expired", "localhost", "certificate of localhost expired on 2026-01-01"},
    {"NotYetValid", "future", "localhost",
     "certificate of localhost is not valid yet (from 2099-01-01 on)"},
    {"WrongName", "other-name", "localhost",
     "certificate of localhost is not valid for that name (it is for other.example)"},
    {"CommonNameOnly", "cn-only", "localhost",
     "certificate of localhost is not valid for that name (it is for no host name at all)"},
    {"IpLiteralWithoutIpEntry", "no-ip", "127.0.0.1",
     "certificate of 127.0.0.1 is not valid for that name (it is for localhost)"},
    {"SelfSigned", "self-signed", "localhost",
     "certificate of localhost is self-signed, and this system does not trust it"},
    {"UnknownAuthority", "unknown-ca", "localhost",
     "certificate of localhost is signed by an authority this system does not trust "
     "(\"Somebody Else's Root\"; if that is an intermediate, the server's chain is incomplete)"},
    {"MissingIntermediate", "missing-intermediate", "localhost",
     "certificate of localhost is signed by an authority this system does not trust "
     "(\"Zorivel Test Intermediate\"; if that is an intermediate, the server's chain is "
     "incomplete)"},
};

class TlsCertificates : public Tls, public ::testing::WithParamInterface<CertificateRow> {};

TEST_P(TlsCertificates, ClientTakesTheTrustedAndRefusesTheRestInOneLine) {
    const CertificateRow& row = GetParam();
    // Only the IPv6 row has a bracket as the host's first character. It is skipped where nginx was
    // given no [::1] listener.
    if (row.host[0] == '[' && !front_->ipv6())
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    HttpClient client(shortLimits());
    const std::string url = front_->url(row.certificate, row.host);
    if (row.error.empty()) {
        EXPECT_EQ(client.get(url), sayingPage(kSaying, kAuthor));
        // The kept connection carries the next press too.
        EXPECT_EQ(client.get(url), sayingPage(kSaying, kAuthor));
    } else {
        // The exact text is compared, so a refusal for some other reason fails the test too.
        EXPECT_EQ(failure(client, url), row.error);
        // A refusal is no state: it refuses again, never half-trusted.
        EXPECT_EQ(failure(client, url), row.error);
    }
}

#ifdef ZORIVEL_PROGRAM
TEST_P(TlsCertificates, PrintSaysTheSame) {
    const CertificateRow& row = GetParam();
    if (row.host[0] == '[' && !front_->ipv6())
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    ChildProcess::Options options;
    // The child gets the test root as its trusted file, while SSL_CERT_DIR is named without a
    // value, so that no directory adds further authorities.
    options.environment = {"SSL_CERT_FILE=" + pkiFile("ca.pem"), "SSL_CERT_DIR"};
    ChildProcess print(
        {ZORIVEL_PROGRAM, "--print", "--url", front_->url(row.certificate, row.host)}, options);
    const auto status = print.waitForExit(20s);
    if (row.error.empty()) {
        EXPECT_EQ(status, 0) << print.err();
        // Standard output holds the saying and its author on a line each and nothing more; the
        // next check wants standard error empty.
        EXPECT_EQ(print.out(), kSaying + "\n" + kAuthor + "\n");
        EXPECT_EQ(print.err(), "");
    } else {
        // A refusal gives exit status 1, nothing on standard output and a single line on standard
        // error: the client's own text after "zorivel: ".
        EXPECT_EQ(status, 1);
        EXPECT_EQ(print.out(), "");
        EXPECT_EQ(print.err(), "zorivel: " + row.error + "\n");
    }
}
#endif

#ifdef ZORIVEL_PROGRAM
TEST_F(Tls, PrintTrustsAHashedDirectoryInSslCertDir) {
    // A directory as update-ca-certificates leaves /etc/ssl/certs: the
    // authorities under their subject hashes, and no SSL_CERT_FILE.
    const fs::path dir = testPki() / "hashed";
    fs::create_directories(dir);
    // Overwriting lets the test run again on a directory that an earlier run has filled.
    fs::copy_file(testPki() / "ca.pem", dir / "zorivel-test-root.pem",
                  fs::copy_options::overwrite_existing);
    // OpenSSL finds an authority in a directory by a file name made from its subject's hash. The
    // copied name means nothing to it until rehash has added the links.
    ChildProcess rehash({"/usr/bin/openssl", "rehash", dir.string()});
    ASSERT_EQ(rehash.waitForExit(20s), 0) << rehash.readErrors();
    // The second pair is the counter-check: with the same directory, a certificate from another
    // authority must still be refused, so the first pair's success comes from the root being found
    // and not from checks being off.
    for (const auto& [certificate, error] :
         {std::pair{"rsa", std::string()},
          std::pair{"unknown-ca",
                    std::string("zorivel: certificate of localhost is signed by an authority this "
                                "system does not trust (\"Somebody Else's Root\"; if that is an "
                                "intermediate, the server's chain is incomplete)\n")}}) {
        ChildProcess::Options options;
        // SSL_CERT_FILE is named without a value here, leaving the directory as the only source of
        // the test root.
        options.environment = {"SSL_CERT_FILE", "SSL_CERT_DIR=" + dir.string()};
        ChildProcess print(
            {ZORIVEL_PROGRAM, "--print", "--url", front_->url(certificate, "localhost")}, options);
        EXPECT_EQ(print.waitForExit(20s), error.empty() ? 0 : 1) << certificate;
        EXPECT_EQ(print.readErrors(), error) << certificate;
    }
}
#endif

// The row names end up in the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Rows, TlsCertificates, ::testing::ValuesIn(kCertificateRows),
                         [](const auto& row) { return row.param.name; });

TEST_F(Tls, WithoutTheTestRootNothingOfItIsTrusted) {
    // The system's own store knows nothing of the test root.
    ::setenv("SSL_CERT_FILE", "/dev/null", 1);
    // Made after the variable was changed, so nothing this client loads can come from the earlier
    // setting.
    HttpClient client(shortLimits());
    // failure() returns the HttpError as text instead of letting it out, so the line that restores
    // the variable is reached before anything is checked.
    const std::string error = failure(client, front_->url("rsa", "localhost"));
    ::setenv("SSL_CERT_FILE", pkiFile("ca.pem").c_str(), 1);
    // The authority named is the root itself, and the hint about an incomplete chain is absent,
    // unlike in the row where the intermediate is missing.
    EXPECT_EQ(error,
              "certificate of localhost is signed by an authority this system does not trust "
              "(\"Zorivel Test Root\")");
}

TEST_F(Tls, SixtyFourMebibytesArriveWholeAndCountedAsBody) {
    HttpClient client(shortLimits());
    // The -1 shows whether the first handler was called at all. last keeps just the latest count,
    // which is enough because the counts are running totals.
    std::int64_t expected = -1, last = 0;
    client.setWorkHandlers(
        {[&](std::int64_t n) { expected = n; }, [&](std::int64_t n) { last = n; }, nullptr});
    const std::string body = client.get(front_->url("ecdsa", "localhost", front_->bigFile()));
    // Fatal on purpose: the loop below indexes by the received size, and the letters of a cut body
    // would say little.
    ASSERT_EQ(body.size(), front_->bigSize());
    // A stride of 4093 is shorter than the 4096-byte blocks of the pattern, so every block is
    // sampled at least once, at an offset that keeps shifting. About 16400 checks stand in for 67
    // million.
    for (std::size_t i = 0; i < body.size(); i += 4093)
        ASSERT_EQ(body[i], static_cast<char>('a' + (i * 7 + i / 4096) % 26)) << i;
    // Progress counts the body's bytes, never TLS's.
    EXPECT_EQ(expected, static_cast<std::int64_t>(front_->bigSize()));
    EXPECT_EQ(last, static_cast<std::int64_t>(front_->bigSize()));
}

// The scripted peer, with the trusted chain.
TlsScriptedServer::Options peer(int maxVersion = 0) {
    // The default of 0 is for peers without a version cap; tests of old protocols pass
    // TLS1_1_VERSION.
    return {pkiFile("ecdsa.chain.pem"), pkiFile("ecdsa.key"), maxVersion};
}

// Built from kSaying and kAuthor at start-up. It has to stay below them, since globals of one
// source file are initialized in the order they are written.
const std::string kPage = sayingPage(kSaying, kAuthor);

// The chunk sizes are hexadecimal: 12c is 300 and c8 is 200, which gives the 500 bytes of body and
// the two runs in the expected list.
TEST_F(Tls, WorkEventsAreThoseOfThePlainAnswer) {
    // The reader is fed the same plain bytes over TLS: the same runs and
    // counts as over plain http, never TLS's own bytes.
    const std::string answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n12c\r\n" +
                               std::string(300, 'a') + "\r\nc8\r\n" + std::string(200, 'b') +
                               "\r\n0\r\n\r\n";
    // The handlers refer to seen, which lasts only for this call, so a client given to events()
    // must not make another request with them afterwards.
    auto events = [](HttpClient& client, const std::string& url) {
        std::vector<std::string> seen;
        client.setWorkHandlers(
            {[&](std::int64_t n) { seen.push_back("begin " + std::to_string(n)); },
             [&](std::int64_t n) { seen.push_back("work " + std::to_string(n)); },
             [&] { seen.push_back("end"); }});
        EXPECT_EQ(client.get(url).size(), 500u);
        return seen;
    };
    ScriptedServer plain({Script().awaitRequest().send(answer)});
    TlsScriptedServer secure({TlsScript().awaitRequest().send(answer)}, peer());
    HttpClient overPlain(shortLimits()), overTls(shortLimits());
    // The count starts again with each chunk: the second run reports 200, not 500.
    const auto expected =
        std::vector<std::string>{"begin 300", "work 300", "end", "begin 200", "work 200", "end"};
    EXPECT_EQ(events(overPlain, plain.url()), expected);
    EXPECT_EQ(events(overTls, secure.url()), expected);
}

TEST_F(Tls, UntilCloseBodies) {
    // Ended by close_notify: the page is whole.
    {
        // The answer has neither a length nor chunks, so the end of the connection is the only
        // sign that the body is complete. That is why the way TLS ends decides between a page and
        // an error here.
        TlsScriptedServer server(
            {TlsScript().awaitRequest().send("HTTP/1.1 200 OK\r\n\r\n" + kPage).closeNotify()},
            peer());
        HttpClient client(shortLimits());
        EXPECT_EQ(client.get(server.url()), kPage);
    }
    // Cut without close_notify: never a cut saying.
    {
        TlsScriptedServer server({TlsScript()
                                      .awaitRequest()
                                      .send("HTTP/1.1 200 OK\r\n\r\n" + kPage.substr(0, 150))
                                      .cut()},
                                 peer());
        HttpClient client(shortLimits());
        // The message names host and port, so the expected text is put together from the port the
        // server was given.
        EXPECT_EQ(failure(client, server.url()),
                  "localhost:" + std::to_string(server.port()) +
                      " closed the connection without ending TLS (no close_notify): the answer "
                      "may be cut short");
    }
    // A fatal alert in the middle of the body is named as such.
    {
        TlsScriptedServer server({TlsScript()
                                      .awaitRequest()
                                      .send("HTTP/1.1 200 OK\r\n\r\n" + kPage.substr(0, 150))
                                      .alert()},
                                 peer());
        HttpClient client(shortLimits());
        // An alert is reported as itself and not as a cut connection, although the body is just as
        // incomplete.
        EXPECT_EQ(failure(client, server.url()), "localhost sent a TLS alert: bad record mac");
    }
}

TEST_F(Tls, AnswerWithALengthNeedsNoCloseNotify) {
    // The framing says where the answer ends; a close after it is no cut.
    TlsScriptedServer server(
        {TlsScript().awaitRequest().send(okResponse(kPage, "Connection: close\r\n")).cut(),
         TlsScript().awaitRequest().send(okResponse("second"))},
        peer());
    HttpClient client(shortLimits());
    EXPECT_EQ(client.get(server.url()), kPage);
    // The first answer asked for the connection to be closed, so this request needs a new one,
    // which the second script serves. The count of 2 below confirms it.
    EXPECT_EQ(client.get(server.url()), "second");
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(Tls, ChunkedAndInterimAnswers) {
    TlsScriptedServer server(
        {TlsScript().awaitRequest().send(
            "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
            "5\r\nhello\r\n7\r\n, world\r\n0\r\n\r\n")},
        peer());
    HttpClient client(shortLimits());
    // Both interim heads are dropped and the chunks of 5 and 7 bytes joined, with no trace of the
    // framing in the result.
    EXPECT_EQ(client.get(server.url()), "hello, world");
}

// Each row makes two requests with one client and varies what the server does after the first
// answer. The number of connections then shows whether the kept one was used again or replaced.
TEST_F(Tls, KeptConnections) {
    struct Row {
        const char* name;
        TlsScript first;
        int connections;  // over both presses
        // Also chooses what the test waits for: above 0 it is that many tickets sent, at 0 it is
        // the end of the first connection.
        int tickets;      // sent between the presses
    };
    const Row rows[] = {
        // Tickets arriving between presses are TLS's own: the connection stays.
        {"TicketsBetweenPresses",
         TlsScript()
             .awaitRequest()
             .send(okResponse("first"))
             .pause(50ms)
             .sendTicket()
             .sendTicket()
             .awaitRequest()
             .send(okResponse("second")),
         1, 2},
        // The server ends the kept connection between presses: the next press
        // connects anew, and no request is sent twice.
        {"CloseNotifyBetweenPresses",
         TlsScript().awaitRequest().send(okResponse("first")).pause(50ms).closeNotify(), 2, 0},
        // Right behind the answer, in the same flight: read ahead with it,
        // and still seen.
        {"TicketsRightAfterTheAnswer",
         TlsScript()
             .awaitRequest()
             .send(okResponse("first"))
             .sendTicket()
             .sendTicket()
             .awaitRequest()
             .send(okResponse("second")),
         1, 2},
        {"CloseNotifyRightAfterTheAnswer",
         TlsScript().awaitRequest().send(okResponse("first")).closeNotify(), 2, 0},
        {"CutBetweenPresses",
         TlsScript().awaitRequest().send(okResponse("first")).pause(50ms).cut(), 2, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The second script answers only if the client connects again. In the ticket rows it stays
        // unused, because the first script serves both requests.
        TlsScriptedServer server({row.first, TlsScript().awaitRequest().send(okResponse("second"))},
                                 peer());
        HttpClient client(shortLimits());
        EXPECT_EQ(client.get(server.url()), "first");
        // What the server does between the presses has been sent.
        ASSERT_TRUE(eventually([&] {
            // Without this wait the second request could go out before the server had acted, and
            // the row would test an undisturbed connection instead.
            return row.tickets > 0 ? server.ticketsSent() == row.tickets
                                   : server.connectionsEnded() == 1;
        }));
        EXPECT_EQ(client.get(server.url()), "second");
        EXPECT_EQ(server.connectionCount(), row.connections);
        // Two requests in total, in every row: a request written to a dying connection and then
        // repeated would show up as a third.
        EXPECT_EQ(server.requests().size(), 2u);
    }
}

TEST_F(Tls, SecureCookiesTravelBackOverTls) {
    // Both answers come from one script, so the cookie returns on the same kept connection.
    TlsScriptedServer server(
        {TlsScript()
             .awaitRequest()
             .send(okResponse("1", "Set-Cookie: sid=42; Path=/; Secure; HttpOnly\r\n"))
             .awaitRequest()
             .send(okResponse("2"))},
        peer());
    HttpClient client(shortLimits());
    EXPECT_EQ(client.get(server.url()), "1");
    EXPECT_EQ(client.get(server.url()), "2");
    // Fatal, because the checks below index both requests.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].find("Cookie:"), std::string::npos);
    // Only name and value travel back; Path, Secure and HttpOnly stay with the client. The line
    // ends on both sides make this match a whole header line.
    EXPECT_NE(server.requests()[1].find("\r\nCookie: sid=42\r\n"), std::string::npos)
        << server.requests()[1];
    // The whole request otherwise as over plain http, Host without 443.
    EXPECT_TRUE(
        server.requests()[1].starts_with("GET /saying/ HTTP/1.1\r\nContent-Type: text/html\r\n"
                                         "Host: localhost:" +
                                         std::to_string(server.port()) + "\r\n"));
}

TEST_F(Tls, NewConnectionsToTheSameServerResumeTheSession) {
    // "Connection: close" forces a new connection for every request; on a kept one there would be
    // no second handshake in which to resume.
    TlsScriptedServer server(
        {TlsScript().awaitRequest().send(okResponse("1", "Connection: close\r\n")),
         TlsScript().awaitRequest().send(okResponse("2", "Connection: close\r\n")),
         TlsScript().awaitRequest().send(okResponse("3"))},
        peer());
    HttpClient client(shortLimits());
    EXPECT_EQ(client.get(server.url()), "1");
    EXPECT_EQ(client.get(server.url()), "2");
    EXPECT_EQ(client.get(server.url()), "3");
    // The first handshake is a full one. The third must resume as well as the second, so resuming
    // has to work repeatedly and not just once.
    EXPECT_EQ(server.resumed(), (std::vector<bool>{false, true, true}));
    // Another client keeps sessions of its own.
    HttpClient other(shortLimits());
    TlsScriptedServer second({TlsScript().awaitRequest().send(okResponse("x"))}, peer());
    EXPECT_EQ(other.get(second.url()), "x");
    EXPECT_EQ(second.resumed(), (std::vector<bool>{false}));
}

TEST_F(Tls, ServersThatCannotBeTrustedWithTheRequest) {
    {
        // The script's answer is never reached: the handshake has to fail before any request is
        // sent.
        TlsScriptedServer server({TlsScript().awaitRequest().send(okResponse("old"))},
                                 peer(TLS1_1_VERSION));
        HttpClient client(shortLimits());
        EXPECT_EQ(failure(client, server.url()),
                  "localhost offers only TLS older than 1.2, which is no longer safe");
    }
    {
        // Plain HTTP where TLS was asked for.
        ScriptedServer server({Script().send("HTTP/1.1 400 Bad Request\r\n\r\n")});
        HttpClient client(shortLimits());
        // The client meets an HTTP status line where it expects a TLS record, and the message
        // points to the likely mistake in the address.
        EXPECT_EQ(failure(client, "https://localhost:" + std::to_string(server.port()) + "/"),
                  "localhost does not answer in TLS (is the address http://?)");
    }
}

#ifdef ZORIVEL_PROGRAM
TEST_F(Tls, PrintSaysTheSameForPeersThatMisbehave) {
    struct Row {
        const char* name;
        TlsScript script;
        int maxVersion;
        // A leading space marks messages that begin with host and port, which are known only once
        // the server runs; the others already contain the host's name.
        std::string error;  // after "zorivel: " and the peer's name; "" for the page
    };
    // The chunked row writes the page's size through std::hex, since a chunk size in decimal would
    // be read as another number.
    const Row rows[] = {
        {"UntilCloseEndedByCloseNotify",
         TlsScript().awaitRequest().send("HTTP/1.1 200 OK\r\n\r\n" + kPage).closeNotify(), 0, ""},
        {"UntilCloseCut",
         TlsScript().awaitRequest().send("HTTP/1.1 200 OK\r\n\r\n" + kPage.substr(0, 150)).cut(), 0,
         " closed the connection without ending TLS (no close_notify): the answer may be cut "
         "short"},
        {"ChunkedAfterAnInterimAnswer",
         TlsScript().awaitRequest().send("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"
                                         "Transfer-Encoding: chunked\r\n\r\n" +
                                         (std::ostringstream() << std::hex << kPage.size()).str() +
                                         "\r\n" + kPage + "\r\n0\r\n\r\n"),
         0, ""},
        {"OldProtocolOnly", TlsScript().awaitRequest().send(okResponse(kPage)), TLS1_1_VERSION,
         "localhost offers only TLS older than 1.2, which is no longer safe"},
        {"AlertInTheBody",
         TlsScript().awaitRequest().send("HTTP/1.1 200 OK\r\n\r\n" + kPage.substr(0, 150)).alert(),
         0, "localhost sent a TLS alert: bad record mac"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new server for each row, with a single script: the program makes one request and
        // exits, so no second connection is provided for.
        TlsScriptedServer server({row.script}, peer(row.maxVersion));
        ChildProcess::Options options;
        options.environment = {"SSL_CERT_FILE=" + pkiFile("ca.pem")};
        ChildProcess print({ZORIVEL_PROGRAM, "--print", "--url", server.url()}, options);
        const auto status = print.waitForExit(20s);
        const std::string errors = print.readErrors();
        if (row.error.empty()) {
            EXPECT_EQ(status, 0) << errors;
            EXPECT_EQ(print.out(), kSaying + "\n" + kAuthor + "\n");
        } else {
            // For a server on port 4433, " closed the connection..." becomes "localhost:4433
            // closed the connection...", while "localhost sent a TLS alert..." gets nothing in
            // front.
            const std::string peerName =
                row.error.starts_with(" ") ? "localhost:" + std::to_string(server.port()) : "";
            EXPECT_EQ(status, 1);
            EXPECT_EQ(print.out(), "");
            EXPECT_EQ(errors, "zorivel: " + peerName + row.error + "\n");
        }
    }
}
#endif

#ifdef ZORIVEL_PROGRAM
TEST_F(Tls, WithoutItsTlsModuleTheProgramSaysSoInOneLine) {
    // The program alone in a bin/ of its own: plain presses need nothing
    // more, an https press names the module it could not load.
    const fs::path bin = testPki() / "alone/bin";
    fs::create_directories(bin);
    // Only the program is copied, so the module it looks for relative to its own directory is not
    // there.
    fs::copy_file(ZORIVEL_PROGRAM, bin / "zorivel", fs::copy_options::overwrite_existing);
    ChildProcess::Options options;
    options.environment = {"SSL_CERT_FILE=" + pkiFile("ca.pem")};
    ChildProcess print(
        {(bin / "zorivel").string(), "--print", "--url", front_->url("rsa", "localhost")}, options);
    EXPECT_EQ(print.waitForExit(20s), 1);
    const std::string errors = print.readErrors();
    // The path in the message starts from the copied program's directory, which shows that the
    // module is looked up beside the program and not at the place it was built.
    EXPECT_TRUE(errors.starts_with("zorivel: cannot load TLS from " + bin.string() + "/../"))
        << errors;
    EXPECT_NE(errors.find("zorivel-tls.so: "), std::string::npos) << errors;
    // The reason after the module's name comes from outside the test, so it is only required to
    // stay on one line; its wording is not compared.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}
#endif

TEST_F(Tls, HandshakeIsBoundedBySetUpLimitAndCancellable) {
    // A server that takes the connection and never answers the hello.
    ScriptedServer server({Script().stall(), Script().stall(), Script().stall()});
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
    {
        http::ClientOptions o = shortLimits();
        // Well below the 5 s limit on silence, so the limit on the whole set-up runs out first and
        // gives the message.
        o.connectTimeout = 300ms;
        HttpClient client(o);
        EXPECT_EQ(failure(client, url), "connecting to 127.0.0.1:" + std::to_string(server.port()) +
                                            " took longer than 300 ms");
    }
    {
        // TCP connected at once: the silence is the handshake's, bounded by
        // the no-data limit, not the set-up's longer one.
        http::ClientOptions o = shortLimits();
        // The reverse of the block above: 20 s for the set-up and 300 ms of silence, so the
        // message must name the handshake.
        o.connectTimeout = 20s;
        o.readTimeout = 300ms;
        HttpClient client(o);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(failure(client, url), "the TLS handshake with 127.0.0.1 sent nothing for 300 ms");
        // Far from the 20 s set-up limit, so a pass means that the shorter limit ended the wait,
        // with room for a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }
    {
        HttpClient client(shortLimits());
        std::string error;
        // get() blocks its thread, so it runs on one of its own while the test calls cancel() from
        // here.
        std::thread press([&] { error = failure(client, url); });
        // Cancel once the handshake waits; it ends at once however long the
        // set-up limit is.
        ASSERT_TRUE(eventually([&] { return server.connectionCount() == 3; }));
        // Taken just before cancel(), so that the time spent waiting for the connection does not
        // count.
        const auto cancelled = std::chrono::steady_clock::now();
        client.cancel();
        // Has to come before error is read: the other thread writes it, and join() makes that
        // write visible here.
        press.join();
        EXPECT_EQ(error, "request cancelled");
        // Both the set-up and the silence limit are 5 s in this block, so an end within 2 s can be
        // put down to the cancel alone.
        EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 2s);
    }
}

}  // namespace
}  // namespace zorivel::testing
