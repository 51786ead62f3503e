#pragma once

#include "window/main_window.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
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
    std::unique_ptr<QWidget> root = window::create_main_window();
    QComboBox& alphabet_menu = child<QComboBox>("alphabet_menu");
    QLineEdit& num_chars_entry = child<QLineEdit>("num_chars_entry");
    QPushButton& generate_button = child<QPushButton>("generate_button");
    QPushButton& copy_button = child<QPushButton>("copy_button");
    QPushButton& help_button = child<QPushButton>("help_button");
    QPlainTextEdit& text_output = child<QPlainTextEdit>("text_output");

    template <typename Widget>
    Widget& child(const char* name) {
        auto* found = root->findChild<Widget*>(name);
        if (found == nullptr) {
            throw std::runtime_error(std::string("no control named ") + name);
        }
        return *found;
    }

    QString generate(const QString& key, const QString& count) {
        alphabet_menu.setCurrentText(key);
        num_chars_entry.setText(count);
        QTest::mouseClick(&generate_button, Qt::LeftButton);
        return text_output.toPlainText();
    }
};
