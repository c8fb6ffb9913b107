#pragma once

#include <QAbstractButton>

#include "window/skin/skin_palette.h"

namespace zorivel::chrome {

using skin::SkinPalette;

// The close box at the right of the skinned title bar: a white cross, on a
// red square while the mouse is over it.
class TitleCloseBox : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSize = 18;

    TitleCloseBox(const SkinPalette& palette, QWidget* parent);

    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SkinPalette palette_;
};

}  // namespace zorivel::chrome
