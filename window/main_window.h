#pragma once

#include <memory>
#include <string_view>

class QComboBox;
class QLineEdit;
class QWidget;

class QCoreApplication;

namespace window {

class TextArea;

// Makes Qt's own texts (the editing menus, standard shortcuts) Russian, like the rest of the
// window, whatever the locale. Returns whether Qt's Russian translation was found.
bool install_russian_translation(QCoreApplication& application);

// Builds the fixed 762 x 510 window with its icon, its controls and the help text in the output
// area; the caller shows it and runs the event loop. Needs a QApplication.
std::unique_ptr<QWidget> create_main_window();

// Makes `text_output` hold exactly `text`, showing its beginning.
void replace_output(TextArea& text_output, std::u32string_view text);

// Fills the output area with the count of characters drawn from the current set, or the error
// message when the count field holds no whole number or one above the largest count.
void generate_text(const QComboBox& alphabet_menu, const QLineEdit& num_chars_entry,
                   TextArea& text_output);

// Puts the output area's whole content on the system clipboard, exactly as the area holds it.
void copy_to_clipboard(TextArea& text_output);

// Brings the help text back into the output area.
void show_help(TextArea& text_output);

}  // namespace window
