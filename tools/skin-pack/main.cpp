// zorivel-skin-pack FOLDER FILE.asz: packs a skin folder into one skin file.
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include "window/skin/skin_error.h"
#include "window/skin/skin_files.h"

using namespace zorivel::skin;

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        err << "usage: zorivel-skin-pack FOLDER FILE.asz\n"
               "Packs the files of a skin folder (Options.dat and any images) into one file.\n";
        return 2;
    }
    try {
        const QList<SkinFile> files = readSkinFolderForPacking(args[1]);
        // A pack that would not load is refused here rather than at start-up.
        skinFromFiles(QStringLiteral("check"), files);
        const QByteArray packed = packSkin(files);
        QSaveFile out(args[2]);
        if (!out.open(QIODevice::WriteOnly) || out.write(packed) != packed.size() ||
            !out.commit()) {
            err << args[2] << ": " << out.errorString() << '\n';
            return 1;
        }
    } catch (const SkinError& error) {
        err << error.text() << '\n';
        return 1;
    }
    return 0;
}
