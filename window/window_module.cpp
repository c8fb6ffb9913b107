// The window as a module that the program loads only when it shows the
// window: the terminal mode then starts without Qt's GUI libraries, which
// take most of a short run's time to load.
#include "window/window_module.h"
#include "window/window_main.h"

extern "C" __attribute__((visibility("default"))) int zorivel_window_main(int argc, char** argv,
                                                                          const char* url,
                                                                          int verbose) {
    return zorivel::app::runWindow(argc, argv, url, verbose != 0);
}
