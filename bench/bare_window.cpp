// What the window's start-up is measured against: Qt Widgets alone, a label of the window's size
// in a window with the same flags, shown at once.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QLabel root(QStringLiteral("Генератор случайного текста"));
    root.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                        Qt::WindowCloseButtonHint);
    root.setFixedSize(762, 510);
    root.show();
    return QApplication::exec();
}
