#pragma once

#include <string>
#include <vector>

namespace zorivel::app {

// Loads the window module that lies beside the program (the build tree and
// the installed tree keep the same relative place) and runs the window on
// url. Its QApplication gets the program's name and Qt's options. Without
// the module it writes why to standard error and returns 1. With verbose,
// the window writes the errors it discards to standard error.
int loadAndRunWindow(const std::string& program, const std::vector<std::string>& qtOptions,
                     const std::string& url, bool verbose);

}  // namespace zorivel::app
