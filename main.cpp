#include "window/main_window.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
#ifdef NDEBUG
    // Qt's own notices (a missing runtime directory, a font fallback) are no concern of the user's.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
#endif
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("random-text-generator"));
    QApplication::setApplicationVersion(QStringLiteral(RANDOM_TEXT_GENERATOR_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(RANDOM_TEXT_GENERATOR_APP_ID));

    const auto root = window::create_main_window();
    root->show();
    return QApplication::exec();
}
