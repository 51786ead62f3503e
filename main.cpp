#include "resources/version.h"
#include "window/main_window.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
#ifdef NDEBUG
    // Qt's own notices (a missing runtime directory, a font fallback) are no concern of the user's.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
#endif
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(resources::window_program));
    QApplication::setApplicationVersion(QString::fromLatin1(resources::version));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(resources::app_id));

    const auto root = window::create_main_window();
    root->show();
    return QApplication::exec();
}
