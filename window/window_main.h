#pragma once

#include <string>

namespace zorivel::window {

// Runs the window on url until it is closed; the process's exit status.
// With verbose, the errors the window discards go to standard error.
int runWindow(int argc, char** argv, const std::string& url, bool verbose);

}  // namespace zorivel::window
