#pragma once

#include "launcher/command_line.h"
#include "launcher/output.h"
#include "retrieval/http/url.h"

namespace zorivel::app {

// Exit statuses of the program.
inline constexpr int kSucceeded = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsageError = 2;

// Help, version and a usage error: writes them and returns the exit status.
// A write that fails makes the status 1, with the reason on err.
int answerWithoutFetching(const CommandLine& commandLine, Output& out, Output& err);

// The presses of --print, one after another with the same client, so its
// connection and cookies carry from one press to the next: each saying on
// one line and its author on the next, made safe for a terminal. Returns 0
// when all went well, 1 when a press failed or the output could not be
// written (which ends the run at once).
int printSayings(const http::Url& url, int count, Output& out, Output& err);

}  // namespace zorivel::app
