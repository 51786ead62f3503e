#pragma once

#include <memory>

class QWidget;

class QCoreApplication;

namespace window {

// Makes Qt's own texts (the editing menus, standard shortcuts) Russian, like the rest of the
// window, whatever the locale. Returns whether Qt's Russian translation was found.
bool install_russian_translation(QCoreApplication& application);

// Builds the fixed 762 x 510 window with its icon, its controls and the help text in the output
// area; the caller shows it and runs the event loop. Needs a QApplication.
std::unique_ptr<QWidget> create_main_window();

}  // namespace window
