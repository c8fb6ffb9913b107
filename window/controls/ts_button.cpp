#include "window/controls/ts_button.h"

namespace zorivel::controls {

TsButton::TsButton(QWidget* parent) : QPushButton(parent) {
    // Outside a dialog only an auto-default button answers Enter.
    setAutoDefault(true);
}

}  // namespace zorivel::controls
