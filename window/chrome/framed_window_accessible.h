#pragma once

namespace zorivel::chrome {

// What a screen reader learns of a window the skin frames: it draws its own
// title bar, so Qt would take the window for a plain widget (a "filler").
// The window reads as a frame, named by its title.
namespace FramedWindowAccessible {

// Makes Qt use these roles for every framed window. Safe to call again.
void install();

}  // namespace FramedWindowAccessible

}  // namespace zorivel::chrome
