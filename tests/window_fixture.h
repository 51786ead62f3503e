/*
 * Gives each test a main window of its own and drives it through its controls as a user would. The
 * controls are looked up once, while the fixture is built, and kept as references into the widget
 * tree that root owns. Tests then set the inputs, click, and read the result back from the output
 * area.
 */
#pragma once

#include "window/main_window.h"
#include "window/text_area.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

inline QString qstring(std::u32string_view text) {
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

// A freshly started main window, with its controls found by their names.
class MainWindow : public testing::Test {
protected:
    // Must stay the first member: members are initialised in the order of declaration, and each
    // child() call below searches root.
    std::unique_ptr<QWidget> root = window::create_main_window();
    QComboBox& alphabet_menu = child<QComboBox>("alphabet_menu");
    QLineEdit& num_chars_entry = child<QLineEdit>("num_chars_entry");
    QPushButton& generate_button = child<QPushButton>("generate_button");
    QPushButton& copy_button = child<QPushButton>("copy_button");
    QPushButton& help_button = child<QPushButton>("help_button");
    window::TextArea& text_output = child<window::TextArea>("text_output");

    template <typename Widget>
    Widget& child(const char* name) {
        auto* found = root->findChild<Widget*>(name);
        if (found == nullptr) {
            throw std::runtime_error(std::string("no control named ") + name);
        }
        return *found;
    }

    // Puts `text` in the output area as if the user had typed it over everything.
    void type_over(const QString& text) {
        text_output.select_all();
        text_output.insert_text(text.toStdU32String());
    }

    QString generate(const QString& key, const QString& count) {
        alphabet_menu.setCurrentText(key);
        num_chars_entry.setText(count);
        QTest::mouseClick(&generate_button, Qt::LeftButton);
        // Read straight after the click, so the text has to be in place by the time mouseClick
        // returns.
        return text_output.text();
    }
};
