#pragma once

#include <iosfwd>

#include "launcher/command_line.h"

namespace zorivel::app {

// Runs every action that needs no window: help, version, a usage error and
// the presses of --print. Writes only to the two streams given. Returns the
// exit status: 0 when all went well, 1 when a press failed, 2 for a usage
// error.
int runWithoutWindow(const CommandLine& commandLine, std::ostream& out, std::ostream& err);

// The presses of --print, one after another with the same client, so its
// connection and cookies carry from one press to the next.
int printSayings(const std::string& url, int count, std::ostream& out, std::ostream& err);

}  // namespace zorivel::app
