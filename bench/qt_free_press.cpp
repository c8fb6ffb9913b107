// One terminal press with no Qt in the process: the same client, press and
// box as `zorivel --print`, linked against retrieval/ alone. Timed next to
// the real program, it shows what loading the window's libraries costs a
// mode that never opens a window.
#include <iostream>
#include <string>

#include "retrieval/http/http_client.h"
#include "retrieval/plain_text_box.h"
#include "retrieval/press.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::cerr << "usage: zorivel_bench_qt_free_press URL\n";
        return 2;
    }
    const std::string url = argv[1];
    zorivel::http::HttpClient client;
    zorivel::PlainTextBox box;
    if (const auto error = zorivel::press(box, [&] { return client.get(url); })) {
        std::cerr << *error << '\n';
        return 1;
    }
    std::cout << box.utf8Text() << std::flush;
    return 0;
}
