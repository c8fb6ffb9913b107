#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace zorivel::skin {

// One file of a skin: its plain name (no folders) and its bytes.
struct SkinFile {
    QString name;
    QByteArray data;
    friend bool operator==(const SkinFile&, const SkinFile&) = default;
};

// Bounds of the packed form (.asz), so a broken or hostile file is refused
// before it can make the program allocate much. FORMAT.md gives the layout.
struct PackLimits {
    static constexpr qsizetype kMaxPackedSize = 16 * 1024 * 1024;
    static constexpr qsizetype kMaxFileSize = 8 * 1024 * 1024;
    static constexpr int kMaxFiles = 64;
    static constexpr int kMaxNameBytes = 255;
};

inline constexpr char kPackedSkinMagic[8] = {'Z', 'R', 'V', 'S', 'K', 'I', 'N', '\x1a'};
inline constexpr quint16 kPackedSkinFormat = 1;
inline constexpr char kNotPackedSkinText[] = "Loaded data is not a packed AlphaSkin file";

// True for a name that may stand for a file inside a skin: non-empty, no
// folder separators, no control characters, not "." or "..".
bool isPlainSkinFileName(const QString& name);

// Throws SkinError when the files break the limits or a name is not plain.
QByteArray packSkin(const QList<SkinFile>& files);

// Throws SkinError: kNotPackedSkinText for data without the header, a text
// naming the fault for damaged data.
QList<SkinFile> unpackSkin(QByteArrayView packed);

}  // namespace zorivel::skin
