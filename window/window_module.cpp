// The window as a module that the program loads only when it shows the
// window: the terminal mode then starts without Qt's GUI libraries, which
// take most of a short run's time to load.
#include <cstdio>
#include <exception>

#include "retrieval/error_line.h"
#include "window/window_main.h"
#include "window/window_module.h"

extern "C" __attribute__((visibility("default"))) int zorivel_window_main(int argc, char** argv,
                                                                          const char* url,
                                                                          int verbose) {
    // Nothing may unwind into the program, which has a C++ runtime of its own.
    try {
        return zorivel::window::runWindow(argc, argv, url, verbose != 0);
    } catch (const std::exception& e) {
        std::fputs(zorivel::errorLine(e.what()).c_str(), stderr);
    } catch (...) {
        std::fputs(zorivel::errorLine("the window failed").c_str(), stderr);
    }
    return 1;
}
