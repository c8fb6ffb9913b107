#pragma once

#include <QString>
#include <QWidget>

namespace zorivel::window {

// Has a screen reader say a text at once, wherever the focus is: what a press
// brought, said while the focus stays on the button. From Qt 6.8 that is an
// announcement. Qt 6.4 has none, and Orca (43, Debian 12's) speaks no text
// that appears where the focus is not, and takes a new name or description
// of the focused control from Qt 6.4 as the object rather than its text; what
// it does speak is a notification that shows. So this is a notification of
// the window, never drawn (hidden, and of no size), that screen readers are
// told has shown, named by the text.
class ScreenReaderNotice : public QWidget {
    Q_OBJECT
public:
    explicit ScreenReaderNotice(QWidget* window);

    void say(const QString& text);
};

}  // namespace zorivel::window
