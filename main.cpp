#include "resources/version.h"
#include "window/main_window.h"
#include "window/output_font.h"

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

#ifndef _WIN32
#include <langinfo.h>
#endif

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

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

QtMessageHandler qt_handler = nullptr;
bool window_up = false;

// Says that the window has no display to open on, and ends the program.
[[noreturn]] void exit_without_display(const std::string& what) {
    const std::string line = std::string(resources::window_program) +
                             ": нет графического сеанса (" + what +
                             "): окну нужен X11 или Wayland; " +
                             std::string(resources::cli_program) + " работает и без него.\n";
    std::fputs(line.c_str(), stderr);
    std::_Exit(1);
}

#if defined(Q_OS_LINUX)
// Qt would only abort, with its own English advice on reinstalling.
void check_display_is_named() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("QT_QPA_PLATFORM")) {
        exit_without_display("не заданы ни DISPLAY, ни WAYLAND_DISPLAY");
    }
}
#endif

// The display that Qt said it could not connect to, before its fatal end.
std::string unreachable_display;

void notice_unreachable_display(QtMsgType type, const QString& message) {
    static const QString xcb_failure = QStringLiteral("could not connect to display");
    if (message.startsWith(xcb_failure)) {
        unreachable_display =
            "дисплей " + message.mid(xcb_failure.size()).trimmed().toStdString() + " недоступен";
    } else if (message.startsWith(u"Failed to create wl_display")) {
        unreachable_display = "дисплей Wayland недоступен";
    }
    if (type == QtFatalMsg && !unreachable_display.empty()) {
        exit_without_display(unreachable_display);
    }
}

#ifdef NDEBUG
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
// Qt's messages from before the window is up: should it fail to start, they name the cause (a
// missing library) that its error alone does not.
QList<HeldMessage> held_messages;
#endif

// Qt's notices (a missing runtime directory, a font fallback) are no concern of the user's once
// the window is up; its errors are, and reach stderr as Qt writes them. A display that cannot be
// reached is said in one line.
void filter_messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!window_up) {
        notice_unreachable_display(type, message);
    }
#ifdef NDEBUG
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
#else
    qt_handler(type, context, message);
#endif
}

}  // namespace

int main(int argc, char* argv[]) {
#if defined(Q_OS_LINUX)
    check_display_is_named();
#endif
    qt_handler = qInstallMessageHandler(filter_messages);
    std::jthread fonts_read = window::read_fonts_ahead();
    QApplication application(argc, argv);
    if (fonts_read.joinable()) {
        fonts_read.join();
    }
    window::name_default_font_by_face();
    use_utf8_characters();  // after Qt and its desktop theme have set the locale
    window::install_russian_translation(application);
    QApplication::setApplicationName(QString::fromLatin1(resources::window_program));
    QApplication::setApplicationVersion(QString::fromLatin1(resources::version));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(resources::app_id));

    const auto root = window::create_main_window();
    root->show();
    window_up = true;
#ifdef NDEBUG
    held_messages.clear();
#endif
    return QApplication::exec();
}
