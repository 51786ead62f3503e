#pragma once

#include "text_model.h"

#include <QByteArray>
#include <QClipboard>
#include <QMimeData>

#include <cstddef>
#include <optional>
#include <string>

namespace window {

// Text for the clipboard or the X primary selection, offered as text/plain and
// text/plain;charset=utf-8 (the X plugin adds UTF8_STRING, STRING and TEXT). It is converted to
// UTF-8 once, when a program first asks, and every later request of any type gets that copy. A
// request that finds no memory for the conversion is refused (the type is not there), never
// answered with an empty text.
class ClipboardData : public QMimeData {
    Q_OBJECT

public:
    // Characters [start, end) of `model`. A narrow model is copied as it is stored and converted
    // later; a short range or a widened model is converted at once, which costs no more memory.
    ClipboardData(const TextModel& model, std::size_t start, std::size_t end);
    ~ClipboardData() override;

    // Characters [start, end) of `model` as it stands when a program asks, with no copy: the
    // owner of `model` must call freeze() before it changes or goes.
    static ClipboardData* live(const TextModel& model, std::size_t start, std::size_t end);
    // Takes its own copy of a live range; when memory runs out, throws std::bad_alloc and stays
    // live, as it was.
    void freeze();
    // Stops reading a live range and keeps nothing: from then on every request is refused.
    void forget();

    // How many characters the data holds, known without converting them.
    std::size_t length() const { return end_ - start_; }
    // The characters as stored, while no program has had them converted; after that, nothing.
    std::optional<std::u32string> characters() const;

    QStringList formats() const override;
    // Whether `type` is offered and its text can be served now: on X, asking converts.
    bool hasFormat(const QString& type) const override;

protected:
    QVariant retrieveData(const QString& type, QMetaType meta_type) const override;

private:
    ClipboardData() = default;
    void take(const TextModel& model, std::size_t start, std::size_t end);
    // The text as UTF-8, converted on the first call; null when it has none to give.
    const QByteArray* utf8() const;

    const TextModel* live_ = nullptr;
    mutable std::optional<TextModel> copy_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    mutable std::optional<QByteArray> utf8_;
};

// Puts `data` (null: nothing) on the clipboard or the selection, which owns it. Qt 6.4's Wayland
// plugin never deletes what it was given: what it replaced is deleted here once nothing offers it.
void put_on_clipboard(QMimeData* data, QClipboard::Mode mode = QClipboard::Clipboard);

// Puts characters [start, end) of `model` on the clipboard in place of what it held. When their
// copy does not fit in memory, the clipboard is left empty, so that no paste gives an older
// text, and false is returned.
bool put_text_on_clipboard(const TextModel& model, std::size_t start, std::size_t end);

// The UTF-8 bytes of characters [start, end) of `model`, sized exactly, made in one allocation.
QByteArray to_utf8(const TextModel& model, std::size_t start, std::size_t end);

}  // namespace window
