// Runs the window tests in-process, on Qt's offscreen platform unless told otherwise.
#include "window/main_window.h"

#include <QApplication>
#include <QFont>

#include <gtest/gtest.h>

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    // The same font, style and texts wherever the tests run, whatever the desktop says.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    window::install_russian_translation(application);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
