#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <string_view>
#include <vector>

#include "window/skin/format/packed_format.h"

namespace zorivel::skin {

// One file of a skin: its plain name (no folders) and its bytes.
struct SkinFile {
    QString name;
    QByteArray data;
    friend bool operator==(const SkinFile&, const SkinFile&) = default;
};

// The packed form (.asz) is read and written by format/packed_format.h; these
// take and give the Qt types the window works with.
using format::kNotPackedSkinText;
using format::kPackedSkinFormat;
using format::kPackedSkinMagic;
using format::PackLimits;

// True for a name that may stand for a file inside a skin: non-empty, no
// folder separators, no control characters, not "." or "..".
bool isPlainSkinFileName(const QString& name);

// Throws SkinError when the files break the limits or a name is not plain.
QByteArray packSkin(const QList<SkinFile>& files);

// Throws SkinError: kNotPackedSkinText for data without the header, a text
// naming the fault for damaged data.
QList<SkinFile> unpackSkin(QByteArrayView packed);

std::string_view asBytes(QByteArrayView data);
std::vector<format::PackedFile> toPackedFiles(const QList<SkinFile>& files);
QList<SkinFile> fromPackedFiles(const std::vector<format::PackedFile>& files);

}  // namespace zorivel::skin
