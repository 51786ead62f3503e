#pragma once

#include <QLineEdit>

class QLabel;
class QMimeData;

namespace window {

// The most characters (code points) the count field holds: room for any count with its sign,
// separators, leading zeros and spaces, while QLineEdit, which lays its whole text out again at
// every key, still answers a key within a millisecond or two.
inline constexpr int count_field_capacity = 1000;

// What the count field's note says when an edit is refused.
QString count_field_refusal();

// A one-line field that takes any text, unfiltered, up to count_field_capacity characters. An
// edit that would make it longer is refused whole and announced by inputRejected: typed, pasted
// by keys, by the menu or with the middle button, or dropped, it is refused before the field or
// a screen reader sees its text; any other way in, a screen reader's own insertion too, is undone.
class CountField : public QLineEdit {
    Q_OBJECT

public:
    explicit CountField(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Whether `inserted` fits, put in place of the selection or, when `replaces_selection` is
    // false, beside it; emits inputRejected when it does not.
    bool fits(const QString& inserted, bool replaces_selection);
    // Whether the text of `data` (a clipboard's, or a drop's) fits, as fits() tells.
    bool data_fits(const QMimeData* data, bool replaces_selection);
    void paste_if_it_fits();

    QString accepted_;  // the last text that fitted
};

// Adds to `window` a note that shows count_field_refusal() under `field` whenever the field
// refuses an edit, until the next key, click or edit in the program. Screen readers hear it as a
// notification.
QLabel* add_refusal_note(CountField& field, QWidget& window);

}  // namespace window
