#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>

namespace zorivel::skin {

// A skin kept inside the program, as the skin manager lists it.
struct InternalSkin {
    QString name;
    QColor shadow1Color = Qt::black;
    int shadow1Offset = 0;
    int shadow1Transparency = 0;
    QByteArray data;  // a packed skin
};

inline constexpr char kStoredSkinName[] = "Office2007 Black (internal)";

// The skins compiled into the program: "Office2007 Black (internal)".
QList<InternalSkin> storedInternalSkins();

}  // namespace zorivel::skin
