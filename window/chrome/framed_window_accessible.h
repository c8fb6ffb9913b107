#pragma once

class QWidget;

namespace zorivel::chrome {

// What a screen reader learns of a window the skin frames: it draws its own
// title bar, so Qt would take the window for a plain widget (a "filler").
// The window reads as a frame, named by its title.
namespace FramedWindowAccessible {

// Makes Qt use these roles for every framed window. Safe to call again.
void install();

// Called once the window has its frame: Qt 6.8 makes a window's interface as
// soon as the widget exists, before it is framed, and keeps it; that one is
// dropped so that the next query reads the framed window.
void refresh(QWidget* window);

}  // namespace FramedWindowAccessible

}  // namespace zorivel::chrome
