#pragma once

#include <QColor>

namespace zorivel::skin {

// Every colour the skinned drawing uses. A skin's Options.dat sets them; the
// values below are those of the stored skin "Office2007 Black (internal)" and
// also fill in what a user's skin leaves out.
struct SkinPalette {
    QColor formBackground{83, 83, 83};
    QColor frameBorder{45, 45, 48};

    QColor titleActiveTop{67, 71, 82};
    QColor titleActiveBottom{62, 62, 62};
    QColor titleInactiveTop{155, 157, 162};
    QColor titleInactiveBottom{157, 157, 157};
    QColor titleText{255, 255, 255};
    QColor closeBoxHot{199, 80, 80};

    QColor buttonNormalTop{82, 82, 82};
    QColor buttonNormalBottom{62, 62, 62};
    QColor buttonNormalText{255, 255, 255};
    QColor buttonHotTop{251, 219, 181};
    QColor buttonHotBottom{255, 228, 127};
    QColor buttonHotText{0, 0, 0};
    QColor buttonBorder{40, 40, 40};

    QColor editBackground{255, 255, 255};
    QColor editText{0, 0, 0};
    // The box's frame, and its selection (the desktop's selection colours,
    // which the skin leaves alone: fixed here, so that no desktop theme
    // shows through the skin).
    QColor editBorder{45, 45, 48};
    QColor editSelection{51, 153, 255};
    QColor editSelectionText{255, 255, 255};
    QColor scrollBarTrough{232, 232, 232};
    QColor scrollBarHandle{196, 196, 196};
    QColor scrollBarHandleHot{172, 172, 172};

    QColor gaugeTrough{75, 75, 75};
    QColor gaugeBlockTop{120, 180, 245};
    QColor gaugeBlockBottom{30, 100, 200};

    friend bool operator==(const SkinPalette&, const SkinPalette&) = default;
};

// The look of "Office2007 Black (internal)".
inline SkinPalette office2007BlackPalette() {
    return SkinPalette{};
}

}  // namespace zorivel::skin
