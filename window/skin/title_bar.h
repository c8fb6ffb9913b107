#pragma once

#include <QPoint>
#include <QWidget>

#include "window/skin/skin_palette.h"

class QWindow;

namespace zorivel::skin {

class TitleCloseBox;

// The skinned title bar across the top of a frameless window: the window's
// icon at the left, its caption left-aligned in white, the close box at the
// right, on the active or inactive gradient. Dragging it moves the window.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 24;
    static constexpr int kIconSize = 16;
    static constexpr int kMargin = 4;

    TitleBar(const SkinPalette& palette, QWidget* window);

    TitleCloseBox* closeBox() const { return closeBox_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void endPressTakenByTheMove(QWindow* handle, const QMouseEvent& press);

    SkinPalette palette_;
    TitleCloseBox* closeBox_;
    bool movingByHand_ = false;
    QPoint grabOffset_;  // pointer position relative to the window's corner
};

}  // namespace zorivel::skin
