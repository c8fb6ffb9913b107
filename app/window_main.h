#pragma once

#include <string>

namespace zorivel::app {

// Runs the window on url until it is closed; the process's exit status.
int runWindow(int argc, char** argv, const std::string& url);

}  // namespace zorivel::app
