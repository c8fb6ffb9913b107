// Between the floor and the yardstick: the bare window of the window's client
// size with one caption in it. What it takes beyond the bare window is what
// any window that shows text pays on its first frame (fontconfig's set-up,
// the font list, one font opened and shaped); the rest is the controls'.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.setFixedSize(281, 210);
    QLabel caption(QStringLiteral("Сгенерировать"), &window);
    caption.move(8, 8);
    window.show();
    return QApplication::exec();
}
