// The floor for start-up: a bare Qt Widgets window of the window's client
// size (281 × 210) and nothing in it. What the program takes beyond this is
// its own: the controls, the skin, the fonts of the captions, the icon.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.setFixedSize(281, 210);
    window.show();
    return QApplication::exec();
}
