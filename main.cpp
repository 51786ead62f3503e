#include "resources/version.h"
#include "window/main_window.h"

#include <QApplication>
#include <QWidget>

#ifdef NDEBUG
namespace {

QtMessageHandler qt_handler = nullptr;

// Qt's notices (a missing runtime directory, a font fallback) are no concern of the user's; its
// errors, such as no display to open the window on, are, and reach stderr as Qt writes them.
void drop_notices(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        qt_handler(type, context, message);
    }
}

}  // namespace
#endif

int main(int argc, char* argv[]) {
#ifdef NDEBUG
    qt_handler = qInstallMessageHandler(drop_notices);
#endif
    QApplication application(argc, argv);
    window::install_russian_translation(application);
    QApplication::setApplicationName(QString::fromLatin1(resources::window_program));
    QApplication::setApplicationVersion(QString::fromLatin1(resources::version));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(resources::app_id));

    const auto root = window::create_main_window();
    root->show();
    return QApplication::exec();
}
