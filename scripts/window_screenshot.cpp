// Opens the main window on the current X display and saves what the screen shows of it.
#include "window/main_window.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    const auto root = window::create_main_window();
    root->show();
    root->activateWindow();
    for (int i = 0; i < 50 && !root->isActiveWindow(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QApplication::processEvents();
    const QPixmap shot = root->screen()->grabWindow(root->winId());
    return shot.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
