#pragma once

// The entry the window module exports, and where the program finds it.
extern "C" {
using ZorivelWindowMain = int (*)(int argc, char** argv, const char* url, int verbose);
}

inline constexpr const char* kWindowMainSymbol = "zorivel_window_main";
