#pragma once

// The entry the window module exports, and where the program finds it: a
// plain C function, so the program that loads it needs nothing of Qt or of
// the module's C++. argv is the program's name followed by Qt's options,
// ending with a null pointer; url is the sayings page, already checked;
// verbose is 1 to write the errors the window discards to standard error.
// Returns the process's exit status.
extern "C" {
using ZorivelWindowMain = int (*)(int argc, char** argv, const char* url, int verbose);
}

inline constexpr const char* kWindowMainSymbol = "zorivel_window_main";
