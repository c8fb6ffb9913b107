#pragma once

#include <QAbstractButton>

namespace zorivel::chrome {

// The window's icon at the side of the title bar, as a screen reader finds
// it: a push button named «Системное меню» that opens the system menu. The
// title bar draws the icon and answers the pointer on it; this button only
// stands where the icon is, draws nothing and lets the pointer through.
class TitleMenuIcon : public QAbstractButton {
    Q_OBJECT
public:
    explicit TitleMenuIcon(QWidget* titleBar);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zorivel::chrome
