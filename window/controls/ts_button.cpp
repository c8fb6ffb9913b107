#include "window/controls/ts_button.h"

TsButton::TsButton(QWidget* parent) : QPushButton(parent) {
    // Outside a dialog only an auto-default button answers Enter.
    setAutoDefault(true);
}
