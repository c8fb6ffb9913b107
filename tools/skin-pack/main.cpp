// zorivel-skin-pack FOLDER FILE.asz: packs a skin folder into one skin file.
#include <exception>
#include <iostream>

#include "tools/skin-pack/replace_file.h"
#include "window/skin/format/bounded_file.h"
#include "window/skin/format/format_error.h"
#include "window/skin/format/options_format.h"
#include "window/skin/format/packed_format.h"

using namespace zorivel::skin::format;

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::cerr << "usage: zorivel-skin-pack FOLDER FILE.asz\n"
                     "Packs the files of a skin folder (Options.dat and any images) into one "
                     "file.\n";
        return 2;
    }
    try {
        const std::vector<PackedFile> files = readSkinFolderForPacking(argv[1]);
        // A pack that would not load is refused here rather than at start-up.
        skinOptionsOf(files);
        zorivel::tools::replaceFile(argv[2], packSkin(files));
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
