#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <string_view>

class QComboBox;
class QLineEdit;

namespace window {

class TextArea;

// Says lines to a screen reader, as notifications of the window it is put in, while nothing
// changes on screen: each is an empty widget, and none is made while no reader listens.
class Announcer : public QObject {
public:
    explicit Announcer(QWidget& window);

    // Never throws: a line that finds no memory goes unsaid.
    void announce(const QString& text) noexcept;

private:
    QWidget& window_;
    QPointer<QWidget> last_;
};

// Makes `text_output` hold exactly `text`, showing its beginning.
void replace_output(TextArea& text_output, std::u32string_view text);

// Each action meets a memory fault in one place, which leaves the area's content as it was and
// says so.

// Fills the output area with the count of characters drawn from the current set, or the error
// message when the count field holds no whole number or one above the largest count; a screen
// reader hears the count drawn, or the error.
void generate_text(const QComboBox& alphabet_menu, const QLineEdit& num_chars_entry,
                   TextArea& text_output, Announcer& announcer);

// Puts the output area's whole content on the system clipboard, exactly as the area holds it; a
// screen reader hears how many characters went.
void copy_to_clipboard(TextArea& text_output, Announcer& announcer);

// Brings the help text back into the output area, and tells a screen reader so.
void show_help(TextArea& text_output, Announcer& announcer);

}  // namespace window
