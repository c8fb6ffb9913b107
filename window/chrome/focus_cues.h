#pragma once

#include <QObject>

class QWidget;

namespace zorivel::chrome {

// Focus rectangles stay hidden in a window until the keyboard is used in it
// (Tab, an arrow key, Alt), as on the desktop the window's look comes from;
// from then on they show for as long as the window lives. A mouse user never
// sees a dotted line on a button he has not tabbed to.
class FocusCues : public QObject {
    Q_OBJECT
public:
    // Becomes a child of `window`; watches the keys of every widget in it.
    static FocusCues* install(QWidget* window);

    // Whether `widget` draws its focus rectangle: yes once the keyboard has
    // been used in its window, and always in a window without cues.
    static bool shown(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FocusCues(QWidget* window);
    void show();

    QWidget* window_;
    bool shown_ = false;
};

}  // namespace zorivel::chrome
