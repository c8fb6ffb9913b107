/*
 * Carries skin files between the Qt types of the window and the standard-library types of the
 * format code, which does the packing, unpacking and name checks itself. Both directions copy
 * names as UTF-8 and contents byte for byte. Packing and unpacking run inside withSkinErrors, so a
 * FormatError leaves here as a SkinError.
 */
#include "window/skin/packed_skin.h"

#include "window/skin/skin_error.h"

namespace zorivel::skin {

// The result only borrows the bytes, so the array behind `data` must outlive it.
std::string_view asBytes(QByteArrayView data) {
    return {data.data(), static_cast<std::size_t>(data.size())};
}

std::vector<format::PackedFile> toPackedFiles(const QList<SkinFile>& files) {
    std::vector<format::PackedFile> packed;
    packed.reserve(static_cast<std::size_t>(files.size()));
    for (const SkinFile& file : files) {
        packed.push_back(format::PackedFile{file.name.toStdString(), file.data.toStdString()});
    }
    return packed;
}

QList<SkinFile> fromPackedFiles(const std::vector<format::PackedFile>& files) {
    QList<SkinFile> list;
    list.reserve(static_cast<qsizetype>(files.size()));
    for (const format::PackedFile& file : files) {
        list.append(
            SkinFile{QString::fromStdString(file.name), QByteArray::fromStdString(file.data)});
    }
    return list;
}

bool isPlainSkinFileName(const QString& name) {
    return format::isPlainSkinFileName(name.toStdString());
}

QByteArray packSkin(const QList<SkinFile>& files) {
    return QByteArray::fromStdString(
        withSkinErrors([&] { return format::packSkin(toPackedFiles(files)); }));
}

QList<SkinFile> unpackSkin(QByteArrayView packed) {
    return fromPackedFiles(withSkinErrors([&] { return format::unpackSkin(asBytes(packed)); }));
}

}  // namespace zorivel::skin
