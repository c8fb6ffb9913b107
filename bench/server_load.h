#pragma once

#include <filesystem>
#include <string>

#include "bench/server_peers.h"

namespace zorivel::bench {

enum class LoadTool { wrk, h2load };

const char* toolName(LoadTool tool);

struct LoadOptions {
    int connections = 1;
    // Every request on a connection of its own ("Connection: close").
    bool newConnectionEach = false;
    // A wrk script (-s); none: plain GETs.
    std::filesystem::path script = {};
};

struct Load {
    double requestsPerSecond = 0;
    double p99Ms = 0;  // wrk only: h2load prints no percentiles
    double cpuMicrosecondsPerRequest = 0;
    double failed = 0;  // errors, time-outs and answers other than 2xx
};

// One run of the load tool on the load cores against a server; throws when
// the tool fails or a request went wrong.
Load runLoad(LoadTool tool, const Cores& cores, const Server& server, const LoadOptions& options);

// The medians of interleaved rounds against both servers.
struct Comparison {
    Load ours;
    Load nginx;
};
Comparison compareUnderLoad(LoadTool tool, const Cores& cores, const Server& ours,
                            const Server& nginx, const LoadOptions& options);

// Prints the figures of a comparison and its goals: requests/s at least
// `rateGoal` × nginx's and, from wrk, p99 at most `p99Goal` × nginx's. `at`
// names the load.
void reportComparison(LoadTool tool, const Comparison& comparison, const std::string& at,
                      double rateGoal, double p99Goal);

}  // namespace zorivel::bench
