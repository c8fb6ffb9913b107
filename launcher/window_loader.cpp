/*
 * Loads the window module at run time, looks up its entry function and hands it an argument list
 * built from the program's name and Qt's options; the function's result becomes the exit status.
 */
#include "launcher/window_loader.h"

#include <dlfcn.h>

#include <cstdio>

#include "retrieval/error_line.h"
#include "retrieval/http/beside_program.h"
#include "window/window_module.h"

namespace zorivel::app {

int loadAndRunWindow(const std::string& program, const std::vector<std::string>& qtOptions,
                     const std::string& url, bool verbose) {
    const std::string path = http::besideProgram(ZORIVEL_WINDOW_MODULE);
    void* module = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto* run =
        module ? reinterpret_cast<ZorivelWindowMain>(dlsym(module, kWindowMainSymbol)) : nullptr;
    // An empty path, a failed dlopen and a missing symbol all end here. With an empty path dlopen
    // was not called, so dlerror may have nothing to say.
    if (run == nullptr) {
        const char* why = dlerror();
        const std::string line = errorLine("cannot load the window from " + path + ": " +
                                           (why ? why : "no such module"));
        std::fputs(line.c_str(), stderr);
        return 1;
    }
    // QApplication keeps argc and argv for its whole life, which ends
    // inside run(); it may take words out of them.
    std::vector<std::string> words{program};
    words.insert(words.end(), qtOptions.begin(), qtOptions.end());
    std::vector<char*> argv;
    // These pointers reach into the strings of words, which must stay unchanged in number and
    // alive until run returns.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    return run(argc, argv.data(), url.c_str(), verbose ? 1 : 0);
}

}  // namespace zorivel::app
