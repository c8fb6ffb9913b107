#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorivel::testing {

using std::chrono::milliseconds;

// What the server does on one connection, step by step. When the steps run
// out the server closes the connection.
class Script {
public:
    // Reads until a complete request head has arrived.
    Script& awaitRequest();
    // Sends bytes, in pieces of `piece` bytes (0: all at once) with `gap`
    // between pieces.
    Script& send(std::string bytes, std::size_t piece = 0, milliseconds gap = milliseconds(0));
    Script& pause(milliseconds time);
    // Holds the connection open, sending nothing, until the server stops.
    Script& stall();

    struct Step {
        enum class Kind { awaitRequest, send, pause, stall } kind;
        std::string bytes;
        std::size_t piece = 0;
        milliseconds time{0};
    };
    const std::vector<Step>& steps() const { return steps_; }

private:
    std::vector<Step> steps_;
};

// A loopback HTTP peer that plays scripts: the n-th connection it accepts
// plays the n-th script; connections beyond the scripts are closed at once.
// It records what it received.
class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<Script> scripts);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::uint16_t port() const;
    std::string url(std::string_view path = "/saying/") const;

    int connectionCount() const;
    // Every request head received, in order, over all connections.
    std::vector<std::string> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// An answer with a Content-Length for body.
std::string okResponse(std::string_view body, std::string_view extraHeaders = {});

}  // namespace zorivel::testing
