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

// The servers of one row: ours, nginx, and h2o where the release has it.
struct Lineup {
    const Server& ours;
    const Server& nginx;
    const Server* h2o = nullptr;
};

// The medians of interleaved rounds against every server of the lineup, the
// order rotated each round so that none always runs first or last.
struct Comparison {
    Load ours;
    Load nginx;
    Load h2o;  // all 0 without h2o
    bool withH2o = false;
};
Comparison compareUnderLoad(LoadTool tool, const Cores& cores, const Lineup& lineup,
                            const LoadOptions& options);

// The goals of a row: requests/s at least `nginxRate` × nginx's and
// `h2oRate` × h2o's (0: h2o's ratio printed without a goal), and from wrk
// p99 at most `p99` × the better peer's.
struct RowGoals {
    double nginxRate;
    double h2oRate = 0;
    double p99 = 1.2;
};

// Prints the figures of a comparison and its goals. `at` names the load.
void reportComparison(LoadTool tool, const Comparison& comparison, const std::string& at,
                      const RowGoals& goals);

// Reads a duration as the load tools print it ("850us", "1.2ms", "3.01s").
double latencyMs(const std::string& value);

}  // namespace zorivel::bench
