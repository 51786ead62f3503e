#include "resources/version.h"
#include "window/main_window.h"

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QWidget>

#ifndef _WIN32
#include <langinfo.h>
#endif

#include <clocale>
#include <string>
#include <string_view>

namespace {

// Qt 6.4 means to switch the character type to UTF-8 when the locale's is not, but does not. Xlib
// encodes the window's title for WM_NAME in it, and a C locale turns the title into mojibake.
void use_utf8_characters() {
#ifndef _WIN32  // Windows titles are UTF-16 whatever the locale
    const std::string_view codeset = nl_langinfo(CODESET);
    if (codeset == "UTF-8" || codeset == "utf8") {
        return;
    }
    std::string name = std::setlocale(LC_CTYPE, nullptr);
    name = name.substr(0, name.find_first_of(".@")) + ".UTF-8";
    if (std::setlocale(LC_CTYPE, name.c_str()) == nullptr) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
#endif
}

#ifdef NDEBUG
QtMessageHandler qt_handler = nullptr;

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
// Qt's messages from before the window is up: should it fail to start, they name the cause (a
// display it cannot connect to, a missing library) that its error alone does not.
QList<HeldMessage> held_messages;
bool window_up = false;

// Qt's notices (a missing runtime directory, a font fallback) are no concern of the user's once
// the window is up; its errors are, and reach stderr as Qt writes them.
void filter_messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const bool error = type == QtCriticalMsg || type == QtFatalMsg;
    if (!window_up) {
        if (!error) {
            held_messages.append({type, context.category, message});
            return;
        }
        for (const auto& held : held_messages) {
            qt_handler(held.type,
                       QMessageLogContext(nullptr, 0, nullptr, held.category.constData()),
                       held.text);
        }
        held_messages.clear();
    }
    if (error) {
        qt_handler(type, context, message);
    }
}
#endif

}  // namespace

int main(int argc, char* argv[]) {
#ifdef NDEBUG
    qt_handler = qInstallMessageHandler(filter_messages);
#endif
    QApplication application(argc, argv);
    use_utf8_characters();  // after Qt and its desktop theme have set the locale
    window::install_russian_translation(application);
    QApplication::setApplicationName(QString::fromLatin1(resources::window_program));
    QApplication::setApplicationVersion(QString::fromLatin1(resources::version));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(resources::app_id));

    const auto root = window::create_main_window();
    root->show();
#ifdef NDEBUG
    window_up = true;
    held_messages.clear();
#endif
    return QApplication::exec();
}
