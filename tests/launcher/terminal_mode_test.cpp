// The program run as a user runs it from a terminal: no display, the
// configuration in directories of the test's own.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/full_listener.h"
#include "tests/support/private_network.h"
#include "tests/support/saying_page.h"
#include "tests/support/sayings_server_process.h"
#include "tests/support/scripted_server.h"

namespace zorivel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Words = std::vector<std::string>;

// What one run left behind. An empty exitCode equals no number, so a run without an exit code
// fails every comparison with an expected one.
struct Outcome {
    std::optional<int> exitCode;
    std::string out;
    std::string err;
};

// A temporary home for the run: the XDG configuration directories point
// into it, so the tester's own files never count.
class TerminalModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A parameterized test's name contains a slash, as in
        // "LostOutputIsAFailureWithItsReason/HelpToAFullDisk". The root is then two levels deep,
        // which is why create_directories is needed below.
        root_ = fs::temp_directory_path() /
                ("zorivel-terminal-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // The directory is "config" for the user's file or "system" for the system's, the two names
    // that run() points the XDG variables at.
    void configure(const std::string& dir, const std::string& text) {
        const fs::path file = root_ / dir / "zorivel" / "zorivel.conf";
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    // Runs the program to its end with the given arguments. Names without "=" in the environment
    // list take the variable away, so a desktop the tests are started from does not lend its
    // display. The options come by value because the list is extended here.
    Outcome run(const Words& words, ChildProcess::Options options = {}) {
        Words argv{ZORIVEL_PROGRAM};
        argv.insert(argv.end(), words.begin(), words.end());
        options.environment.insert(
            options.environment.end(),
            {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "HOME=" + (root_ / "home").string(),
             "XDG_CONFIG_HOME=" + (root_ / "config").string(),
             "XDG_CONFIG_DIRS=" + (root_ / "system").string()});
        ChildProcess child(argv, options);
        Outcome result;
        result.exitCode = child.waitForExit(30s);
        result.out = child.out();
        result.err = child.err();
        return result;
    }

    fs::path root_;
};

Words printFrom(const std::string& url, int count = 1) {
    return {"--print", "--count", std::to_string(count), "--url", url};
}

// The address is copied into the result before the server is destroyed, so by the time the caller
// uses it the port is closed and a connection is refused.
std::string closedPortUrl() {
    ScriptedServer gone({});
    return gone.url();
}

// Counts line breaks, not pieces of text: "a\nb" is 1. A message that lacks its final line break
// is therefore noticed.
int countLines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(TerminalModeTest, PrintsSayingAndAuthorAsLines) {
    const ScriptedServer server(
        {Script().awaitRequest().send(okResponse(sayingPage(kFirstSaying, kFirstAuthor)))});
    const Outcome r = run(printFrom(server.url()));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, shownSaying(kFirstSaying, kFirstAuthor));
    EXPECT_EQ(r.err, "");
}

// The three exchanges belong to one Script, which is one connection. Only the first answer sets
// the cookie, so its presence in the later two requests shows that the program kept it.
TEST_F(TerminalModeTest, PressesShareOneConnectionAndItsCookies) {
    const std::string page = okResponse(sayingPage(kFirstSaying, kFirstAuthor));
    const ScriptedServer server({Script()
                                     .awaitRequest()
                                     .send(okResponse(sayingPage(kFirstSaying, kFirstAuthor),
                                                      "Set-Cookie: session=s1; Path=/\r\n"))
                                     .awaitRequest()
                                     .send(page)
                                     .awaitRequest()
                                     .send(page)});
    const Outcome r = run(printFrom(server.url(), 3));
    EXPECT_EQ(r.exitCode, 0);
    const std::string lines = shownSaying(kFirstSaying, kFirstAuthor);
    EXPECT_EQ(r.out, lines + lines + lines);
    EXPECT_EQ(server.connectionCount(), 1);
    const std::vector<std::string> requests = server.requests();
    // Stops the test here if requests are missing, since the checks below index the vector up to
    // 2.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos);
    for (std::size_t i : {1u, 2u})
        EXPECT_NE(requests[i].find("\r\nCookie: session=s1\r\n"), std::string::npos) << requests[i];
}

// A name whose first address never answers while its second does, as a
// broken IPv6 route leaves a name: the press connects to the second a
// quarter of a second later instead of waiting out the 120 s set-up limit.
// In a network of the test's own, whose /etc/hosts names both addresses.
TEST_F(TerminalModeTest, ADeadFirstAddressDoesNotHoldThePress) {
    // The outcome is folded into one text that comes back as the run's report and is compared
    // outside. An early return gives the cause of a failed start in the same way, and cannot equal
    // the expected text.
    const auto check = [this]() -> std::string {
        const SayingsServerProcess server(ZORIVEL_SAYINGS_BINARY, {}, {"--host", "127.0.0.5"});
        const std::string prefix = "http://127.0.0.5:";
        if (!server.url().starts_with(prefix))
            return "the server did not start on 127.0.0.5: " + server.url() + server.errors();
        const std::string port = server.url().substr(
            prefix.size(), server.url().find('/', prefix.size()) - prefix.size());
        // Both addresses of the name are tried with the port of the one URL, so the dead listener
        // has to sit on the server's port.
        const FullListener dead("127.0.0.1", static_cast<std::uint16_t>(std::stoi(port)));
        const Outcome r = run(printFrom("http://eyeballs.test:" + port + "/saying/"));
        return "exit " + (r.exitCode ? std::to_string(*r.exitCode) : "none") + ", " +
               std::to_string(countLines(r.out)) + " lines out, errors: " + r.err;
    };
    // The hosts text lists the dead address first. The limit of 60 s, like the 30 s in run(), is
    // shorter than the set-up limit of 120 s, so waiting that out would fail the test.
    const PrivateNetworkRun run =
        runInPrivateNetwork("127.0.0.1 eyeballs.test\n127.0.0.5 eyeballs.test\n", check, 60s);
    // Where such a network cannot be made the test is skipped with the reason, not failed.
    if (run.unavailable)
        GTEST_SKIP() << *run.unavailable;
    EXPECT_EQ(run.report, "exit 0, 2 lines out, errors: ");
}

TEST_F(TerminalModeTest, AFailedPressWritesOneErrorLineAndNothingElse) {
    const Outcome r = run(printFrom(closedPortUrl()));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // The port differs from run to run, so the comparison stops at the colon before it.
    EXPECT_TRUE(r.err.starts_with("zorivel: cannot connect to 127.0.0.1:")) << r.err;
    EXPECT_EQ(countLines(r.err), 1);
}

TEST_F(TerminalModeTest, OneFailedPressOfSeveralFailsTheRun) {
    // The failed answer comes first, so the saying printed afterwards shows that the run went on.
    // Content-Length: 0 marks the 503 as complete, which lets the second request follow on the
    // same connection.
    const ScriptedServer server({Script()
                                     .awaitRequest()
                                     .send("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n")
                                     .awaitRequest()
                                     .send(okResponse(sayingPage(kFirstSaying, kFirstAuthor)))});
    const Outcome r = run(printFrom(server.url(), 2));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, shownSaying(kFirstSaying, kFirstAuthor));
    EXPECT_EQ(countLines(r.err), 1);
    EXPECT_TRUE(r.err.starts_with("zorivel: ")) << r.err;
}

// A page without a saying shows nothing in the window; here that is two
// empty lines, and the run succeeds.
TEST_F(TerminalModeTest, APageWithoutASayingIsTwoEmptyLines) {
    const ScriptedServer server(
        {Script().awaitRequest().send(okResponse("<html><body>maintenance</body></html>"))});
    const Outcome r = run(printFrom(server.url()));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "\n\n");
    EXPECT_EQ(r.err, "");
}

// The saying and author go into the served page as they stand; printed is the whole of the
// expected output, both line breaks included.
struct ControlCase {
    const char* name;
    std::string saying, author;
    std::string printed;
    friend void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }
};

// Uses WithParamInterface because TerminalModeTest already derives from ::testing::Test;
// TestWithParam would bring in that base a second time.
class TerminalControlsTest : public TerminalModeTest,
                             public ::testing::WithParamInterface<ControlCase> {};

TEST_P(TerminalControlsTest, WhatThePageSaysCannotSteerTheTerminal) {
    const ControlCase& c = GetParam();
    const ScriptedServer server(
        {Script().awaitRequest().send(okResponse(sayingPage(c.saying, c.author)))});
    const Outcome r = run(printFrom(server.url()));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.printed);
    // Holds for each row whatever its text: a line break let through from the page would make a
    // third line, and scripts that read saying and author by line would lose step.
    EXPECT_EQ(countLines(r.out), 2);
}

// U+FFFD in UTF-8. The rows expect it in place of control characters other than tabs and line
// breaks, which become spaces.
const std::string kFffd = "\xEF\xBF\xBD";

// Each control character is replaced singly: "\r\n" gives two spaces, and after a replaced ESC the
// rest, such as "[2J", is printed as ordinary text. The two bytes C2 9B are one character, U+009B,
// and give one U+FFFD, so the check works on decoded characters and not on bytes. That literal is
// split because a hex escape takes in all hex digits that follow, and "\x9B2" would be read as one
// escape.
INSTANTIATE_TEST_SUITE_P(
    Pages, TerminalControlsTest,
    ::testing::Values(ControlCase{"RetitleTheTerminal", "\x1B]0;owned\x07Saying", "Author",
                                  kFffd + "]0;owned" + kFffd + "Saying\nAuthor\n"},
                      ControlCase{"ClearTheScreen", "Saying", "\x1B[2JAuthor",
                                  "Saying\n" + kFffd + "[2JAuthor\n"},
                      ControlCase{"LineBreaksInTheSaying", "one\ntwo\r\nthree\tfour", "by\nsomeone",
                                  "one two  three four\nby someone\n"},
                      // An overlong two-byte LF decodes to LF and is still no line break.
                      ControlCase{"OverlongLineFeed", "one\xC0\x8Atwo", "A", "one two\nA\n"},
                      ControlCase{"EightBitCsi",
                                  "\xC2\x9B"
                                  "2JSaying",
                                  "A", kFffd + "2JSaying\nA\n"},
                      ControlCase{"Delete", "Saying\x7F", "A", "Saying" + kFffd + "\nA\n"}),
    [](const auto& row) { return row.param.name; });

struct WriteCase {
    const char* name;
    Words words;  // "URL" stands for the scripted server's address
    // Three ways for a write to fail: /dev/full refuses data with ENOSPC, a closed descriptor
    // gives EBADF, and a pipe without a reader gives EPIPE.
    enum class Sink { full, closed, gonePipe } sink;
    std::string reason;
    friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
};

class WriteErrorTest : public TerminalModeTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteErrorTest, LostOutputIsAFailureWithItsReason) {
    const WriteCase& c = GetParam();
    const ScriptedServer server(
        {Script().awaitRequest().send(okResponse(sayingPage(kFirstSaying, kFirstAuthor)))});
    // A copy, as the row is constant and the server's address is not known until it runs. Rows for
    // --help and --version contain no "URL" and leave the server unused.
    Words words = c.words;
    for (std::string& w : words)
        if (w == "URL")
            w = server.url();

    ChildProcess::Options options;
    // Stays -1 for the closed sink, where there is no descriptor to close after the run.
    int fd = -1;
    switch (c.sink) {
        case WriteCase::Sink::full:
            // O_CLOEXEC keeps this descriptor itself from leaking into the child, which is given
            // it as standard output through the options.
            fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0) << "no /dev/full";
            options.standardOutput = fd;
            break;
        case WriteCase::Sink::closed:
            options.standardOutput = ChildProcess::kClosed;
            break;
        // Writing to such a pipe also raises SIGPIPE, which by default kills the process without a
        // word. The expected exit code 1 and message therefore require that the program does not
        // die of the signal.
        case WriteCase::Sink::gonePipe: {
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
            ::close(ends[0]);  // the reader has gone before anything is written
            fd = ends[1];
            options.standardOutput = fd;
            break;
        }
    }
    const Outcome r = run(words, options);
    if (fd >= 0)
        ::close(fd);
    EXPECT_EQ(r.exitCode, 1);
    // Compares all of the error output, so a second message would fail the row. With --count 3
    // this shows that the program stops at the first lost write instead of reporting each press.
    EXPECT_EQ(r.err, "zorivel: cannot write output: " + c.reason + "\n");
}

// The reasons are the system's own texts for ENOSPC, EBADF and EPIPE. Each kind of output,
// sayings, help and version, meets all three sinks.
INSTANTIATE_TEST_SUITE_P(
    Sinks, WriteErrorTest,
    ::testing::Values(
        WriteCase{"PrintToAFullDisk",
                  {"--print", "--url", "URL"},
                  WriteCase::Sink::full,
                  "No space left on device"},
        WriteCase{"PrintToAClosedOutput",
                  {"--print", "--url", "URL"},
                  WriteCase::Sink::closed,
                  "Bad file descriptor"},
        WriteCase{"PrintToAPipeClosedEarly",
                  {"--print", "--url", "URL"},
                  WriteCase::Sink::gonePipe,
                  "Broken pipe"},
        WriteCase{"SeveralPressesStopAtTheFirstLoss",
                  {"--print", "--count", "3", "--url", "URL"},
                  WriteCase::Sink::full,
                  "No space left on device"},
        WriteCase{"HelpToAFullDisk", {"--help"}, WriteCase::Sink::full, "No space left on device"},
        WriteCase{
            "HelpToAClosedOutput", {"--help"}, WriteCase::Sink::closed, "Bad file descriptor"},
        WriteCase{"HelpToAPipeClosedEarly", {"--help"}, WriteCase::Sink::gonePipe, "Broken pipe"},
        WriteCase{
            "VersionToAFullDisk", {"--version"}, WriteCase::Sink::full, "No space left on device"},
        WriteCase{"VersionToAClosedOutput",
                  {"--version"},
                  WriteCase::Sink::closed,
                  "Bad file descriptor"},
        WriteCase{
            "VersionToAPipeClosedEarly", {"--version"}, WriteCase::Sink::gonePipe, "Broken pipe"}),
    [](const auto& row) { return row.param.name; });

// Arguments that are answered without a server. Only the start of each output is given, so the
// rest of a long help text or message can change without touching the table.
struct AnswerCase {
    const char* name;
    Words words;
    int exitCode;
    std::string outStart;  // empty: nothing written
    std::string errStart;  // empty: nothing written
    friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }
};

class AnswerTest : public TerminalModeTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, AnswersWithoutFetching) {
    const AnswerCase& c = GetParam();
    const Outcome r = run(c.words);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_TRUE(r.out.starts_with(c.outStart)) << r.out;
    // Every text starts with "", so the check above says nothing when no output is expected.
    // Comparing the two empty() results closes that gap: an empty start then demands an empty
    // output. The error output is treated alike.
    EXPECT_EQ(r.out.empty(), c.outStart.empty()) << r.out;
    EXPECT_TRUE(r.err.starts_with(c.errStart)) << r.err;
    EXPECT_EQ(r.err.empty(), c.errStart.empty()) << r.err;
}

// Exit code 2 stands for a wrong command line, 1 for a window that cannot open.
// BadAddressForTheWindow has no display either, and its 2 shows that the arguments are judged
// before the display is looked for.
INSTANTIATE_TEST_SUITE_P(
    Words, AnswerTest,
    ::testing::Values(
        AnswerCase{"Help", {"--help"}, 0, "Usage: zorivel [OPTION]...", ""},
        AnswerCase{"Version", {"--version"}, 0, "zorivel 0.1.0\n", ""},
        AnswerCase{"BadAddress",
                   {"--print", "--url", "ftp://127.0.0.1/saying/"},
                   2,
                   "",
                   "zorivel: --url: not an http[s]://host[:port]/path address"},
        AnswerCase{
            "BadAddressForTheWindow", {"--url", "http://127.0.0.1:0/"}, 2, "", "zorivel: --url: "},
        AnswerCase{"BadCount", {"--print", "--count", "-1"}, 2, "", "zorivel: --count needs"},
        AnswerCase{"UnknownOption", {"--colour"}, 2, "", "zorivel: unknown or ambiguous option"},
        AnswerCase{"QtOptionWithoutValue", {"-platform"}, 2, "", "zorivel: option '-platform'"},
        AnswerCase{"WindowWithoutADisplay", {}, 1, "", "zorivel: no display"}),
    [](const auto& row) { return row.param.name; });

// The table above checks how the message begins; here the full text is compared, with the second
// line that leads to the help.
TEST_F(TerminalModeTest, UsageErrorPointsToTheHelp) {
    const Outcome r = run({"--bogus"});
    EXPECT_EQ(r.err,
              "zorivel: unknown or ambiguous option '--bogus'\n"
              "Try 'zorivel --help' for more information.\n");
}

TEST_F(TerminalModeTest, TheConfigurationSetsTheAddressAndTheCommandLineBeatsIt) {
    // The two servers give different sayings, so the printed text tells which address was used.
    // Each has a script for one request, enough for its one run.
    const ScriptedServer configured(
        {Script().awaitRequest().send(okResponse(sayingPage("configured", "A")))});
    const ScriptedServer given(
        {Script().awaitRequest().send(okResponse(sayingPage("given", "B")))});
    // Nothing listens at this address: falling back to the system's file by mistake would print no
    // saying and fail the first comparison.
    configure("system", "url=" + closedPortUrl() + "\n");
    configure("config", "# mine\nurl = " + configured.url() + "\n");

    EXPECT_EQ(run({"--print"}).out, shownSaying("configured", "A"));
    EXPECT_EQ(run({"--print", "--url", given.url()}).out, shownSaying("given", "B"));
}

TEST_F(TerminalModeTest, TheSystemConfigurationCountsWhenTheUserHasNone) {
    const ScriptedServer server(
        {Script().awaitRequest().send(okResponse(sayingPage("system", "S")))});
    // The "config" directory is never created in this test, so the user's file is absent and the
    // search has to go on to the system's.
    configure("system", "url=" + server.url() + "\n");
    EXPECT_EQ(run({"--print"}).out, shownSaying("system", "S"));
}

TEST_F(TerminalModeTest, ABadConfigurationIsOneLineNamingFileAndLine) {
    configure("config", "\nurl=http://[::1/saying/\n");
    const std::string file = (root_ / "config" / "zorivel" / "zorivel.conf").string();
    // The command line's address does not hide a broken file: it is heard of
    // on every run, before anything is fetched.
    const std::string given = "http://127.0.0.1:1/saying/";
    // The runs without --print ask for a window, and there is no display. Exit code 2 and the
    // file's message, not 1 and "no display", show that the configuration is read first.
    for (const Words& words :
         {Words{"--print"}, Words{}, Words{"--print", "--url", given}, Words{"--url", given}}) {
        const Outcome r = run(words);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.starts_with("zorivel: " + file + ":2: url: not an http[s]://")) << r.err;
        EXPECT_EQ(countLines(r.err), 1);
        EXPECT_EQ(r.out, "");
    }
}

// Creating an IPv6 socket can succeed on a machine that has no ::1 address, so the answer comes
// from binding to it. The port stays 0 from the zeroed structure, which lets the system pick a
// free one and avoids a clash with a running server.
bool ipv6LoopbackWorks() {
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// The address the bundled server announces is one the program takes, and
// the press reaches the server over ::1.
TEST_F(TerminalModeTest, FetchesOverIpv6FromTheAddressTheServerAnnounces) {
    if (!ipv6LoopbackWorks())
        GTEST_SKIP() << "::1 is not available here";
    SayingsServerProcess server(ZORIVEL_SAYINGS_BINARY, {}, {"--host", "::1"});
    // An IPv6 address in a URL needs its brackets, or its colons could not be told from the one
    // before the port. The same text is handed to --url unchanged.
    ASSERT_TRUE(server.url().starts_with("http://[::1]:")) << server.url() << server.errors();
    const Outcome r = run({"--print", "--url", server.url()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(countLines(r.out), 2) << r.out;
    EXPECT_EQ(r.err, "");
}

// The bundled server deals from the session cookie the program keeps
// between presses: N presses over a collection of N show each saying once,
// and 2N presses each one twice, once in each half.
TEST_F(TerminalModeTest, PrintsEverySayingOfTheServersCollectionOnceBeforeAnyAgain) {
    constexpr int kSize = 25;
    const fs::path collection = root_ / "sayings.tsv";
    {
        // The enclosing block closes the file, and so writes it out, before the server is started
        // on it. Saying and author carry the same number, which lets a mismatched pair be
        // recognised later.
        std::ofstream file(collection, std::ios::binary);
        for (int i = 0; i < kSize; ++i) {
            file << "Поговорка " << i << "\tАвтор " << i << "\n";
        }
    }
    SayingsServerProcess server(ZORIVEL_SAYINGS_BINARY, collection.string());
    ASSERT_FALSE(server.url().empty()) << server.errors();

    // 25 presses make one deck, 50 make two; both runs talk to the same server process.
    for (const int count : {kSize, 2 * kSize}) {
        const Outcome r = run(printFrom(server.url(), count));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> lines;
        std::istringstream out(r.out);
        for (std::string line; std::getline(out, line);) {
            lines.push_back(line);
        }
        // Two lines per press, so 50 or 100. The test has to stop here on a mismatch, because the
        // loops below index the lines without checking.
        ASSERT_EQ(lines.size(), 2u * static_cast<std::size_t>(count)) << r.out;
        // Each run is a new client: a deck of its own, then the next deck.
        for (int deck = 0; deck < count / kSize; ++deck) {
            std::set<std::string> seen;
            for (int i = deck * kSize; i < (deck + 1) * kSize; ++i) {
                const std::string& saying = lines[2 * static_cast<std::size_t>(i)];
                // Takes what follows the last space, so a saying that ends in " 7" gives "7", and
                // the line after it must be the author with that number.
                const std::string number = saying.substr(saying.rfind(' ') + 1);
                EXPECT_EQ(lines[2 * static_cast<std::size_t>(i) + 1], "Автор " + number);
                seen.insert(saying);
            }
            // A set drops repeats, so 25 entries from 25 presses mean that none came twice and,
            // with 25 sayings in the collection, that none was left out.
            EXPECT_EQ(seen.size(), static_cast<std::size_t>(kSize)) << "deck " << deck;
        }
    }
}

// Qt's options reach the window: with no display at all, -platform
// offscreen alone lets it start, and it runs until it is ended.
TEST_F(TerminalModeTest, QtOptionsPassToTheWindow) {
    // Started directly and not through run(), which waits for the program to end by itself. The
    // address leads to a closed port, so no server is needed.
    Words argv{ZORIVEL_PROGRAM, "-platform", "offscreen", "-style",
               "Fusion",        "-reverse",  "--url",     closedPortUrl()};
    const fs::path runtime = root_ / "runtime";
    fs::create_directory(runtime);
    // Qt complains on the error output when the runtime directory is missing or open to others.
    // Giving it one with mode 0700 keeps such a warning out of the empty-output check at the end.
    fs::permissions(runtime, fs::perms::owner_all);
    ChildProcess window(argv, {.environment = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                               "XDG_CONFIG_HOME=" + root_.string(),
                                               "XDG_RUNTIME_DIR=" + runtime.string()}});
    // A refused option or a missing platform ends the program at once.
    EXPECT_FALSE(window.waitForEnd(2s)) << window.err();
    // The window would stay open for good, so it is ended by force; waiting for the end before
    // reading means that nothing can be added to the error output afterwards.
    window.kill();
    ASSERT_TRUE(window.waitForEnd(10s));
    EXPECT_EQ(window.err(), "");
}

}  // namespace
}  // namespace zorivel::testing
