#include "window/skin/packed_skin.h"

#include <QSet>
#include <QtEndian>

#include "window/skin/skin_error.h"

namespace zorivel::skin {
namespace {

constexpr qsizetype kMagicSize = sizeof kPackedSkinMagic;

// Reads the fixed-size little-endian fields; every read is checked against
// what is left, so damaged sizes end in an error and never in a large copy.
class Reader {
public:
    explicit Reader(QByteArrayView data) : data_(data) {}

    qsizetype position() const { return pos_; }
    qsizetype left() const { return data_.size() - pos_; }

    QByteArrayView take(qsizetype count, const QString& what) {
        if (count > left()) {
            throw SkinError(
                QStringLiteral("Packed skin is cut short: %1 needs %2 bytes at offset %3, %4 left")
                    .arg(what)
                    .arg(count)
                    .arg(pos_)
                    .arg(left()));
        }
        const QByteArrayView part = data_.sliced(pos_, count);
        pos_ += count;
        return part;
    }
    quint16 u16(const QString& what) { return qFromLittleEndian<quint16>(take(2, what).data()); }
    quint32 u32(const QString& what) { return qFromLittleEndian<quint32>(take(4, what).data()); }

private:
    QByteArrayView data_;
    qsizetype pos_ = 0;
};

void appendU16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void appendU32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

}  // namespace

bool isPlainSkinFileName(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u"..") {
        return false;
    }
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control) {
            return false;
        }
    }
    return true;
}

QByteArray packSkin(const QList<SkinFile>& files) {
    if (files.isEmpty() || files.size() > PackLimits::kMaxFiles) {
        throw SkinError(QStringLiteral("A packed skin holds 1 to %1 files, not %2")
                            .arg(PackLimits::kMaxFiles)
                            .arg(files.size()));
    }
    QByteArray out(kPackedSkinMagic, kMagicSize);
    appendU16(out, kPackedSkinFormat);
    appendU16(out, static_cast<quint16>(files.size()));
    for (const SkinFile& file : files) {
        const QByteArray name = file.name.toUtf8();
        if (!isPlainSkinFileName(file.name) || name.size() > PackLimits::kMaxNameBytes) {
            throw SkinError(QStringLiteral("\"%1\" cannot be packed: not a plain file name of "
                                           "at most %2 bytes")
                                .arg(file.name)
                                .arg(PackLimits::kMaxNameBytes));
        }
        if (file.data.size() > PackLimits::kMaxFileSize) {
            throw SkinError(QStringLiteral("\"%1\" cannot be packed: it is larger than %2 bytes")
                                .arg(file.name)
                                .arg(PackLimits::kMaxFileSize));
        }
        appendU16(out, static_cast<quint16>(name.size()));
        out.append(name);
        appendU32(out, static_cast<quint32>(file.data.size()));
        out.append(file.data);
    }
    if (out.size() > PackLimits::kMaxPackedSize) {
        throw SkinError(QStringLiteral("The packed skin would be larger than %1 bytes")
                            .arg(PackLimits::kMaxPackedSize));
    }
    return out;
}

QList<SkinFile> unpackSkin(QByteArrayView packed) {
    if (packed.size() < kMagicSize ||
        packed.first(kMagicSize) != QByteArrayView(kPackedSkinMagic, kMagicSize)) {
        throw SkinError(QString::fromLatin1(kNotPackedSkinText));
    }
    if (packed.size() > PackLimits::kMaxPackedSize) {
        throw SkinError(QStringLiteral("Packed skin is %1 bytes; at most %2 are allowed")
                            .arg(packed.size())
                            .arg(PackLimits::kMaxPackedSize));
    }
    Reader reader(packed);
    reader.take(kMagicSize, QStringLiteral("the header"));
    const quint16 format = reader.u16(QStringLiteral("the format number"));
    if (format != kPackedSkinFormat) {
        throw SkinError(QStringLiteral("Packed skin format %1 is not supported (this program reads "
                                       "format %2)")
                            .arg(format)
                            .arg(kPackedSkinFormat));
    }
    const quint16 count = reader.u16(QStringLiteral("the file count"));
    if (count == 0 || count > PackLimits::kMaxFiles) {
        throw SkinError(QStringLiteral("Packed skin claims %1 files; it may hold 1 to %2")
                            .arg(count)
                            .arg(PackLimits::kMaxFiles));
    }
    QList<SkinFile> files;
    QSet<QString> seen;
    for (int index = 1; index <= count; ++index) {
        const QString entry = QStringLiteral("file %1").arg(index);
        const quint16 nameSize = reader.u16(entry + QStringLiteral("'s name length"));
        if (nameSize == 0 || nameSize > PackLimits::kMaxNameBytes) {
            throw SkinError(QStringLiteral("Packed skin file %1 has a name of %2 bytes; 1 to %3 "
                                           "are allowed")
                                .arg(index)
                                .arg(nameSize)
                                .arg(PackLimits::kMaxNameBytes));
        }
        const QByteArrayView nameBytes = reader.take(nameSize, entry + QStringLiteral("'s name"));
        const QString name = QString::fromUtf8(nameBytes);
        if (!isPlainSkinFileName(name) || name.toUtf8() != nameBytes) {
            throw SkinError(
                QStringLiteral("Packed skin file %1 has a name that is not a plain file name")
                    .arg(index));
        }
        if (seen.contains(name)) {
            throw SkinError(QStringLiteral("Packed skin holds \"%1\" twice").arg(name));
        }
        seen.insert(name);
        const quint32 dataSize = reader.u32(entry + QStringLiteral("'s size"));
        if (dataSize > static_cast<quint32>(PackLimits::kMaxFileSize)) {
            throw SkinError(QStringLiteral("Packed skin file \"%1\" claims %2 bytes; at most %3 "
                                           "are allowed")
                                .arg(name)
                                .arg(dataSize)
                                .arg(PackLimits::kMaxFileSize));
        }
        const QByteArrayView data =
            reader.take(static_cast<qsizetype>(dataSize), QStringLiteral("\"%1\"").arg(name));
        files.append(SkinFile{name, data.toByteArray()});
    }
    if (reader.left() != 0) {
        throw SkinError(QStringLiteral("Packed skin has %1 stray bytes after its last file")
                            .arg(reader.left()));
    }
    return files;
}

}  // namespace zorivel::skin
