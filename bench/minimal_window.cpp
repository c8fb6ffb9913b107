// The yardstick for start-up: the least a Qt Widgets program with the same
// three controls does before its window is painted. Nothing of ours is in it.
#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.setFixedSize(400, 300);
    QTextEdit box(&window);
    box.setGeometry(8, 8, 384, 240);
    QProgressBar bar(&window);
    bar.setGeometry(8, 252, 384, 6);
    bar.setTextVisible(false);
    QPushButton button(QStringLiteral("Сгенерировать"), &window);
    button.setGeometry(150, 264, 100, 28);
    window.show();
    return QApplication::exec();
}
