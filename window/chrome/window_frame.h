#pragma once

#include <QObject>

#include "window/skin/skin_palette.h"

class QWidget;

namespace zorivel::chrome {

using skin::SkinPalette;

class TitleBar;

// Turns a top-level window into a frameless one with the skinned title bar on
// top and a thin border around. The window's child widgets move into a client
// area of the window's former size, at the same places, so the client keeps
// its exact size and the window grows by the title bar and the border.
class WindowFrame : public QObject {
    Q_OBJECT
public:
    static constexpr int kBorder = 2;

    // The frame becomes a child of `window`. Install it before the window is
    // first shown; a window that is already shown is shown again.
    static WindowFrame* install(QWidget* window, const SkinPalette& palette);

    // The flags a framed window gets: its own, less every decoration hint,
    // and frameless.
    static Qt::WindowFlags framelessFlags(Qt::WindowFlags flags);

    QWidget* clientArea() const { return client_; }
    TitleBar* titleBar() const { return titleBar_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowFrame(QWidget* window, const SkinPalette& palette);
    static void refuseStates(QWidget* window);

    bool shown_ = false;
    QWidget* client_;
    TitleBar* titleBar_;
};

}  // namespace zorivel::chrome
