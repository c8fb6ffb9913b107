#pragma once

#include <QPushButton>

namespace zorivel::controls {

// The window's push button: Enter and Space both press it while it has the
// focus, also outside a dialog.
class TsButton : public QPushButton {
    Q_OBJECT

public:
    explicit TsButton(QWidget* parent = nullptr);
};

}  // namespace zorivel::controls
