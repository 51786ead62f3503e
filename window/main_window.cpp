#include "main_window.h"

#include "control_row.h"
#include "count_field.h"
#include "output_font.h"
#include "size_keeper.h"
#include "text_area.h"
#include "text_units.h"
#include "window_actions.h"

#include "core/character_sets.h"
#include "resources/icon_data.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <array>
#include <bit>

namespace window {

namespace {

constexpr int window_width = 762;
constexpr int window_height = 510;
constexpr int help_margin = 7;

QString to_qstring(std::string_view key) {
    return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
}

// What the help text says of `key`: its line "key - ...", less the key and the dash.
QString help_description(const QStringList& help_lines, std::string_view key) {
    const QString prefix = to_qstring(key) + QStringLiteral(" - ");
    for (const QString& line : help_lines) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size());
        }
    }
    return {};
}

// The icon's larger pictures, for a panel at twice the scale or more, wait until the window has
// been painted: decoding them took longer than all the rest the window does before it is shown.
class LargerIcons : public QObject {
public:
    explicit LargerIcons(QWidget& root) : QObject(&root), root_(root) {
        root.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            root_.removeEventFilter(this);
            QTimer::singleShot(0, this, &LargerIcons::add);  // once the painted window is shown
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void add() {
        // The painted window first goes out to the display, which would otherwise wait for this.
        QGuiApplication::sync();
        QIcon icon = root_.windowIcon();
        for (const auto rendering : resources::icon_renderings) {
            QPixmap larger;
            if (larger.loadFromData(rendering.data(), static_cast<uint>(rendering.size()), "PNG")) {
                icon.addPixmap(larger);
            }
        }
        root_.setWindowIcon(icon);
        QApplication::setWindowIcon(icon);
        deleteLater();
    }

    QWidget& root_;
};

// The ICO's one picture, read from its fixed layout (the build checks the file's size) rather
// than by Qt's image reader, whose search of the image plugins takes longer than the reading.
QImage icon_picture() {
    static_assert(std::endian::native == std::endian::little, "BGRA bytes as ARGB32 words");
    constexpr int side = 32;
    constexpr std::size_t pixels_at = 6 + 16 + 40;  // the file's, the entry's, the bitmap's header
    const unsigned char* bgra = resources::icon_data.data() + pixels_at;
    return QImage(bgra, side, side, side * 4, QImage::Format_ARGB32).mirrored();  // rows bottom up
}

void apply_window_icon(QWidget& root) {
    const QIcon icon(QPixmap::fromImage(icon_picture()));
    root.setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
    new LargerIcons(root);
}

// A screen reader says nothing of a new entry in the closed list: Orca ignores a combo box's name
// change, and Qt offers it no selection of the list's entries. It follows focus, so the entry
// takes the reader's focus as it does in the open list, and is read with what it means.
void give_reader_focus_to_current_entry(QComboBox& menu) {
    if (!QAccessible::isActive() || !menu.hasFocus() || menu.view()->isVisible()) {
        return;
    }
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(menu.view());
    if (list == nullptr) {
        return;
    }
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* entry = list->child(i);
        if (entry != nullptr && entry->text(QAccessible::Name) == menu.currentText()) {
            QAccessibleEvent focus(entry, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
            return;
        }
    }
}

// The list box says what its current key means, as its entries do, and follows the closed
// list's entries with the reader's focus. When the open list closes, Qt gives the focus back to
// the list box, which is then read with the chosen entry: the entry in the hidden list must not
// take it again, and the description changes unannounced, since Qt 6.4 sends the change without
// the text, which Orca reads out as such while it follows the list box.
class ListDescription : public QObject {
public:
    explicit ListDescription(QComboBox& menu) : QObject(&menu), menu_(menu) {
        // The open list is made only when first needed, the list box's only widget child.
        menu.installEventFilter(this);
        describe();
        connect(&menu, &QComboBox::currentIndexChanged, this, &ListDescription::follow);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &menu_) {
            if (event->type() == QEvent::ChildAdded) {
                QObject* child = static_cast<QChildEvent*>(event)->child();
                if (child->isWidgetType()) {
                    child->installEventFilter(this);
                }
            }
        } else if (event->type() == QEvent::Hide) {
            closing_ = true;  // until the chosen entry, which follows, has been taken
            QTimer::singleShot(0, this, [this] { closing_ = false; });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void follow() {
        if (closing_) {
            const auto previous = QAccessible::installUpdateHandler([](QAccessibleEvent*) {});
            describe();
            QAccessible::installUpdateHandler(previous);
        } else {
            // First, so that the reader has moved on when the description changes.
            give_reader_focus_to_current_entry(menu_);
            describe();
        }
    }

    void describe() {
        menu_.setAccessibleDescription(
            menu_.itemData(menu_.currentIndex(), Qt::AccessibleDescriptionRole).toString());
    }

    QComboBox& menu_;
    bool closing_ = false;
};

QPushButton* add_button(QWidget& root, const char* name, const QString& label) {
    auto* button = new QPushButton(label, &root);
    button->setObjectName(name);
    button->setAutoDefault(false);  // Enter in the count field must not press anything
    return button;
}

// The count field's width for `characters` average characters, with its frame and margins,
// which its own size hint adds to the width of 17 'x'.
int entry_width(const QLineEdit& entry, int characters) {
    const QFontMetrics metrics = entry.fontMetrics();
    const int frame = entry.sizeHint().width() - 17 * metrics.horizontalAdvance(u'x');
    return characters * metrics.averageCharWidth() + frame;
}

}  // namespace

bool install_russian_translation(QCoreApplication& application) {
    auto* translator = new QTranslator(&application);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

std::unique_ptr<QWidget> create_main_window() {
    auto root = std::make_unique<QWidget>();
    root->setObjectName("root");
    root->setWindowTitle(QStringLiteral("Генератор случайного текста"));
    // A fixed-size window offers no maximize.
    root->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint);
    new SizeKeeper(*root, QSize(window_width, window_height));

    apply_window_icon(*root);

    auto* alphabet_label = new QLabel(QStringLiteral("Набор символов:"), root.get());
    alphabet_label->setObjectName("alphabet_label");
    auto* alphabet_menu = new QComboBox(root.get());
    alphabet_menu->setObjectName("alphabet_menu");
    // A screen reader says what a key means instead of spelling it out.
    alphabet_menu->setAccessibleName(QStringLiteral("Набор символов"));
    const QStringList help_lines = to_qstring(core::help_text()).split(u'\n');
    for (const auto key : core::alphabet_choices) {
        alphabet_menu->addItem(to_qstring(key));
        alphabet_menu->setItemData(alphabet_menu->count() - 1, help_description(help_lines, key),
                                   Qt::AccessibleDescriptionRole);
    }
    alphabet_label->setBuddy(alphabet_menu);
    new ListDescription(*alphabet_menu);

    auto* num_chars_label = new QLabel(QStringLiteral("Количество символов:"), root.get());
    num_chars_label->setObjectName("num_chars_label");
    auto* num_chars_entry = new CountField(root.get());
    num_chars_entry->setObjectName("num_chars_entry");
    num_chars_entry->setAccessibleName(QStringLiteral("Количество символов"));
    num_chars_label->setBuddy(num_chars_entry);

    auto* generate_button = add_button(*root, "generate_button", QStringLiteral("Сгенерировать"));
    auto* copy_button = add_button(*root, "copy_button", QStringLiteral("Копировать в буфер"));
    auto* help_button = add_button(*root, "help_button", QStringLiteral("Справка"));

    auto* text_output = new TextArea(root.get());
    text_output->setObjectName("text_output");
    text_output->setAccessibleName(QStringLiteral("Текст"));
    text_output->setFont(choose_output_font(QFontDatabase::systemFont(QFontDatabase::FixedFont)));

    auto* announcer = new Announcer(*root);
    QObject::connect(generate_button, &QPushButton::clicked, root.get(), [=] {
        generate_text(*alphabet_menu, *num_chars_entry, *text_output, *announcer);
    });
    QObject::connect(copy_button, &QPushButton::clicked, root.get(),
                     [=] { copy_to_clipboard(*text_output, *announcer); });
    QObject::connect(help_button, &QPushButton::clicked, root.get(),
                     [=] { show_help(*text_output, *announcer); });

    // The Help button docks to the top right; the output area fills everything below its strip.
    const QSize help_size = help_button->sizeHint();
    help_button->setGeometry(window_width - help_margin - help_size.width(), help_margin,
                             help_size.width(), help_size.height());
    const int strip_height = help_size.height() + 2 * help_margin;

    const QSize entry_size(entry_width(*num_chars_entry, 20), num_chars_entry->sizeHint().height());
    const int ten_digits =
        num_chars_entry->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) +
        entry_width(*num_chars_entry, 0);
    const std::array<Placement, 6> row = {{
        {alphabet_label, alphabet_label->sizeHint(), 10, 10, false, false},
        {alphabet_menu, alphabet_menu->sizeHint(), 120, 5, false, true},
        {num_chars_label, num_chars_label->sizeHint(), 190, 10, false, false},
        {num_chars_entry, entry_size, 325, 11, false, true},
        {generate_button, generate_button->sizeHint(), 0.665 * window_width,
         0.04019 * window_height, true, false},
        {copy_button, copy_button->sizeHint(), 0.82 * window_width, 0.04019 * window_height, true,
         false},
    }};
    const int row_bottom =
        place_row(row, /*narrowable: the count field*/ 3, ten_digits,
                  {help_button->x(), help_button->geometry().bottom() + 1, window_width});
    // The row sits over the Help button's strip; where it flowed onto more lines, the output
    // area starts below them.
    const int output_top = row_bottom <= strip_height ? strip_height : row_bottom + help_margin;
    text_output->setGeometry(0, output_top, window_width, window_height - output_top);

    add_refusal_note(*num_chars_entry, *root);

    replace_output(*text_output, core::help_text());
    alphabet_menu->setFocus();
    return root;
}

}  // namespace window
