#pragma once

#include "window/skin/skin_palette.h"

namespace zorivel::skin {

// A control that draws itself from the skin. The skin manager hands it the
// skin's colours when it skins the window; until then it keeps its plain look.
class SkinnedControl {
public:
    virtual ~SkinnedControl() = default;
    virtual void applySkin(const SkinPalette& palette) = 0;

protected:
    SkinnedControl() = default;
    SkinnedControl(const SkinnedControl&) = default;
    SkinnedControl& operator=(const SkinnedControl&) = default;
};

}  // namespace zorivel::skin
