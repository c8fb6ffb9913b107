/*
 * Builds a LoadedSkin from packed bytes, a packed file, a skin folder or files already in memory.
 * These ways meet in skinFromPackedFiles, which has the format code read the options and turns
 * them into a palette. Format faults become SkinError on the way, and the two loaders that read
 * from disk put the path in front of faults found in the content.
 */
#include "window/skin/skin_files.h"

#include <QDir>
#include <QFile>
#include <filesystem>

#include "window/skin/format/bounded_file.h"
#include "window/skin/format/options_format.h"
#include "window/skin/skin_error.h"
#include "window/skin/skin_options.h"

namespace zorivel::skin {
namespace {

std::filesystem::path toPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Both values go in with one arg call, so a path that itself holds "%2" stays as it is instead of
// taking the text.
QString withPath(const QString& path, const QString& text) {
    return QStringLiteral("%1: %2").arg(path, text);
}

LoadedSkin skinFromPackedFiles(const QString& name, const std::vector<format::PackedFile>& files) {
    const SkinOptions options =
        toSkinOptions(withSkinErrors([&] { return format::skinOptionsOf(files); }));
    return LoadedSkin{name, options.version, options.palette, fromPackedFiles(files)};
}

}  // namespace

LoadedSkin skinFromFiles(const QString& name, QList<SkinFile> files) {
    return skinFromPackedFiles(name, toPackedFiles(files));
}

LoadedSkin loadPackedSkin(const QString& name, QByteArrayView packed) {
    return skinFromPackedFiles(name,
                               withSkinErrors([&] { return format::unpackSkin(asBytes(packed)); }));
}

QByteArray readBoundedFile(const QString& path, qsizetype maxSize) {
    return QByteArray::fromStdString(
        withSkinErrors([&] { return format::readBoundedFile(toPath(path), maxSize); }));
}

LoadedSkin loadPackedSkinFile(const QString& name, const QString& path) {
    // Read outside the try block, so that only faults found in the content get the path added
    // here.
    const QByteArray packed = readBoundedFile(path, PackLimits::kMaxPackedSize);
    try {
        return loadPackedSkin(name, packed);
    } catch (const SkinError& error) {
        throw SkinError(withPath(path, error.text()));
    }
}

LoadedSkin loadSkinFolder(const QString& name, const QString& folder) {
    const QString optionsPath = QDir(folder).filePath(QLatin1StringView(kOptionsFileName));
    QByteArray options = readBoundedFile(optionsPath, kMaxOptionsSize);
    try {
        return skinFromFiles(name,
                             {SkinFile{QString::fromLatin1(kOptionsFileName), std::move(options)}});
    } catch (const SkinError& error) {
        throw SkinError(withPath(optionsPath, error.text()));
    }
}

QList<SkinFile> readSkinFolderForPacking(const QString& folder) {
    return fromPackedFiles(
        withSkinErrors([&] { return format::readSkinFolderForPacking(toPath(folder)); }));
}

}  // namespace zorivel::skin
