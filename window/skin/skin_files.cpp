#include "window/skin/skin_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "window/skin/skin_error.h"
#include "window/skin/skin_options.h"

namespace zorivel::skin {
namespace {

QString withPath(const QString& path, const QString& text) {
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), text);
}

}  // namespace

LoadedSkin skinFromFiles(const QString& name, QList<SkinFile> files) {
    const auto options = std::find_if(files.cbegin(), files.cend(), [](const SkinFile& file) {
        return file.name == QLatin1StringView(kOptionsFileName);
    });
    if (options == files.cend()) {
        throw SkinError(QStringLiteral("The skin holds no %1").arg(kOptionsFileName));
    }
    SkinOptions parsed = parseSkinOptions(options->data);
    return LoadedSkin{name, parsed.version, parsed.palette, std::move(files)};
}

LoadedSkin loadPackedSkin(const QString& name, QByteArrayView packed) {
    return skinFromFiles(name, unpackSkin(packed));
}

QByteArray readBoundedFile(const QString& path, qsizetype maxSize) {
    // A fifo or device would block the read or never end, so only regular
    // files are opened.
    const QFileInfo info(path);
    if (!info.isFile()) {
        throw SkinError(withPath(path, QStringLiteral("not a regular file")));
    }
    if (info.size() > maxSize) {
        throw SkinError(
            withPath(path, QStringLiteral("the file is %1 bytes; at most %2 are allowed")
                               .arg(info.size())
                               .arg(maxSize)));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw SkinError(withPath(path, file.errorString()));
    }
    // The file may grow between the size check and the read.
    QByteArray data = file.read(maxSize + 1);
    if (data.size() > maxSize) {
        throw SkinError(
            withPath(path, QStringLiteral("the file is larger than %1 bytes").arg(maxSize)));
    }
    if (file.error() != QFileDevice::NoError) {
        throw SkinError(withPath(path, file.errorString()));
    }
    return data;
}

LoadedSkin loadPackedSkinFile(const QString& name, const QString& path) {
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
    const QDir dir(folder);
    if (!dir.exists()) {
        throw SkinError(withPath(folder, QStringLiteral("no such folder")));
    }
    QList<SkinFile> files;
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        files.append(SkinFile{entry.fileName(),
                              readBoundedFile(entry.filePath(), PackLimits::kMaxFileSize)});
    }
    return files;
}

}  // namespace zorivel::skin
