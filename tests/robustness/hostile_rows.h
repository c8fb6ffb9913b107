#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "retrieval/http/client_options.h"
#include "tests/robustness/hostile_server.h"

// The hostile servers as one table, which the press is played against
// through the client, in the terminal mode and in the window.
namespace zorivel::testing {

// Limits short enough that every row ends within a few seconds.
http::ClientOptions shortLimits();

inline constexpr std::size_t kMiB = 1024 * 1024;

struct Hostile {
    const char* name;
    // The first connection; the second always answers with the second saying.
    HostileServer::Behaviour behaviour;
    // Part of the first press's failure; empty: it shows the first saying.
    std::string error;
    http::ClientOptions limits = shortLimits();
    // How much the process's peak resident size may grow over both presses.
    std::size_t peakGrowth = 32 * kMiB;
    // A point the server reaches before the next press may start.
    std::string markBeforeNextPress;
    // Connections the two presses make: the next press connects anew.
    int connections = 2;
    // Why the terminal mode, which has only the program's own limits and
    // presses back to back, cannot play the row; null when it can.
    const char* notInTerminalMode = nullptr;
    // Whether the failure is the client's, whose messages name the server;
    // the press's own, about a sound answer, do not.
    bool failsInTheClient = true;

    Hostile(const char* n, HostileServer::Behaviour b, std::string e)
        : name(n), behaviour(std::move(b)), error(std::move(e)) {}
    Hostile&& withLimits(http::ClientOptions o) && {
        limits = o;
        return std::move(*this);
    }
    Hostile&& growingBy(std::size_t bytes) && {
        peakGrowth = bytes;
        return std::move(*this);
    }
    Hostile&& keepingTheConnection() && {
        connections = 1;
        return std::move(*this);
    }
    Hostile&& waitingFor(std::string mark) && {
        markBeforeNextPress = std::move(mark);
        return std::move(*this);
    }
    Hostile&& failingAfterASoundAnswer() && {
        failsInTheClient = false;
        return std::move(*this);
    }
    Hostile&& notInTheTerminalMode(const char* why) && {
        notInTerminalMode = why;
        return std::move(*this);
    }
    friend void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }
};

std::vector<Hostile> hostileRows();

// The second connection of every row: a sound answer with the second saying.
void answerWithSecondSaying(HostileServer::Peer& peer);

// The process's peak resident size so far, in bytes.
std::size_t peakRssBytes();

}  // namespace zorivel::testing
