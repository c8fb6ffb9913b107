/*
 * Flattens text to one line, each control byte becoming one space, so errorLine()'s own final
 * break is the only one in a message.
 */
#include "retrieval/error_line.h"

namespace zorivel {

std::string oneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        // The cast keeps UTF-8 bytes, negative where char is signed, from counting as control
        // characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    return line;
}

std::string errorLine(std::string_view text) {
    std::string line(kProgramName);
    line += ": ";
    line += oneLine(text);
    line += '\n';
    return line;
}

}  // namespace zorivel
