#include "clipboard_data.h"

#include <QGuiApplication>
#include <QPointer>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <span>

namespace window {

namespace {

// Below this many characters a range is converted right away: cheaper than copying the model.
constexpr std::size_t convert_at_once = std::size_t{1} << 16;
constexpr std::size_t block = std::size_t{1} << 16;

const QString plain = QStringLiteral("text/plain");
const QString plain_utf8 = QStringLiteral("text/plain;charset=utf-8");

// Code points that UTF-8 cannot carry (surrogates, beyond U+10FFFF) become U+FFFD.
char32_t encodable(char32_t c) {
    return (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF ? char32_t{0xFFFD} : c;
}

std::size_t utf8_length(char32_t c) {
    c = encodable(c);
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

char* put_utf8(char* out, char32_t c) {
    c = encodable(c);
    const auto byte = [](char32_t bits) {
        return static_cast<char>(static_cast<unsigned char>(bits));
    };
    if (c < 0x80) {
        *out++ = byte(c);
    } else if (c < 0x800) {
        *out++ = byte(0xC0 | (c >> 6));
        *out++ = byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = byte(0xE0 | (c >> 12));
        *out++ = byte(0x80 | ((c >> 6) & 0x3F));
        *out++ = byte(0x80 | (c & 0x3F));
    } else {
        *out++ = byte(0xF0 | (c >> 18));
        *out++ = byte(0x80 | ((c >> 12) & 0x3F));
        *out++ = byte(0x80 | ((c >> 6) & 0x3F));
        *out++ = byte(0x80 | (c & 0x3F));
    }
    return out;
}

template <typename Visit>
void for_each_block(const TextModel& model, std::size_t start, std::size_t end, Visit visit) {
    for (std::size_t at = start; at < end; at += block) {
        visit(model.slice(at, std::min(block, end - at)));
    }
}

}  // namespace

void put_on_clipboard(QMimeData* data, QClipboard::Mode mode) {
    static std::array<QPointer<QMimeData>, 2> given;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QPointer<QMimeData> replaced = given.at(mode);
    given.at(mode) = data;
    clipboard->setMimeData(data, mode);
    if (replaced && replaced != data && clipboard->mimeData(mode) != replaced) {
        delete replaced.data();
    }
}

bool put_text_on_clipboard(const TextModel& model, std::size_t start, std::size_t end) {
    // Emptied first, so that the previous copy's memory is free for this one.
    put_on_clipboard(nullptr);
    try {
        auto data = std::make_unique<ClipboardData>(model, start, end);
        // Watched before the clipboard owns it: the watch may find no memory too.
        const QPointer<QMimeData> watched = data.get();
        put_on_clipboard(data.release());
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

namespace {

// The table indices of [start, end) of a narrow model, a stored run at a time.
template <typename Visit>
void for_each_index_run(const TextModel& model, std::size_t start, std::size_t end, Visit visit) {
    for (std::size_t at = start; at < end;) {
        const std::span<const std::uint8_t> run = model.indices_from(at);
        if (run.empty()) {
            break;
        }
        const auto part = run.first(std::min(run.size(), end - at));
        visit(part);
        at += part.size();
    }
}

// A narrow model holds table indices: each is encoded once, then copied for every character.
QByteArray narrow_to_utf8(const TextModel& model, std::size_t start, std::size_t end) {
    std::array<std::array<char, 4>, TextModel::max_table> codes{};
    std::array<std::size_t, TextModel::max_table> lengths{};
    for (std::size_t i = 0; i < model.table().size(); ++i) {
        lengths.at(i) = static_cast<std::size_t>(put_utf8(codes.at(i).data(), model.table()[i]) -
                                                 codes.at(i).data());
    }
    // Counted into four tables in turn, so that runs of one index do not wait on one counter.
    std::array<std::array<std::size_t, TextModel::max_table>, 4> counts{};
    for_each_index_run(model, start, end, [&](std::span<const std::uint8_t> run) {
        for (std::size_t i = 0; i < run.size(); ++i) {
            ++counts[i % 4][run[i]];
        }
    });
    std::size_t length = 0;
    for (const auto& table_counts : counts) {
        for (std::size_t i = 0; i < table_counts.size(); ++i) {
            length += table_counts[i] * lengths[i];
        }
    }
    // Each code is stored as four bytes and the end moved by its length: three spare bytes at
    // the end take the last one's overhang.
    QByteArray bytes(static_cast<qsizetype>(length + 3), Qt::Uninitialized);
    char* out = bytes.data();
    for_each_index_run(model, start, end, [&](std::span<const std::uint8_t> run) {
        for (const std::uint8_t index : run) {
            std::memcpy(out, codes[index].data(), 4);
            out += lengths[index];
        }
    });
    bytes.truncate(static_cast<qsizetype>(length));
    return bytes;
}

}  // namespace

QByteArray to_utf8(const TextModel& model, std::size_t start, std::size_t end) {
    end = std::min(end, model.size());
    start = std::min(start, end);
    if (model.is_narrow()) {
        return narrow_to_utf8(model, start, end);
    }
    // Measured first, so that the bytes take one exact allocation and no growing copies.
    std::size_t length = 0;
    for_each_block(model, start, end, [&](const std::u32string& text) {
        for (const char32_t c : text) {
            length += utf8_length(c);
        }
    });
    QByteArray bytes(static_cast<qsizetype>(length), Qt::Uninitialized);
    char* out = bytes.data();
    for_each_block(model, start, end, [&](const std::u32string& text) {
        for (const char32_t c : text) {
            out = put_utf8(out, c);
        }
    });
    return bytes;
}

ClipboardData::ClipboardData(const TextModel& model, std::size_t start, std::size_t end) {
    take(model, start, end);
}

ClipboardData::~ClipboardData() = default;

ClipboardData* ClipboardData::live(const TextModel& model, std::size_t start, std::size_t end) {
    auto* data = new ClipboardData;
    data->live_ = &model;
    data->start_ = start;
    data->end_ = end;
    return data;
}

void ClipboardData::freeze() {
    if (live_ == nullptr) {
        return;
    }
    if (!utf8_) {
        take(*live_, start_, end_);
    }
    live_ = nullptr;
}

void ClipboardData::forget() {
    live_ = nullptr;
    copy_.reset();
    utf8_.reset();
    start_ = end_ = 0;
}

void ClipboardData::take(const TextModel& model, std::size_t start, std::size_t end) {
    end = std::min(end, model.size());
    start = std::min(start, end);
    if (end - start < convert_at_once || !model.is_narrow()) {
        utf8_ = to_utf8(model, start, end);
    } else {
        copy_.emplace(model);
    }
    start_ = start;
    end_ = end;
}

std::optional<std::u32string> ClipboardData::characters() const {
    const TextModel* source = live_ != nullptr ? live_ : copy_ ? &*copy_ : nullptr;
    if (source == nullptr) {
        return std::nullopt;
    }
    return source->slice(start_, end_ - start_);
}

QStringList ClipboardData::formats() const {
    return {plain, plain_utf8};
}

bool ClipboardData::hasFormat(const QString& type) const {
    if ((type != plain && type != plain_utf8) || (live_ == nullptr && !copy_ && !utf8_)) {
        return false;
    }
    // The X plugin asks this right before the text and writes whatever text it gets, an empty
    // one too, as the answer; a type that is not there it leaves unwritten, which readers take
    // as a refusal. So on X the text is converted here, and a conversion that does not fit
    // refuses the type. Elsewhere asking costs nothing.
    static const bool converts = QGuiApplication::platformName() == u"xcb";
    return !converts || utf8() != nullptr;
}

const QByteArray* ClipboardData::utf8() const {
    if (!utf8_) {
        const TextModel* source = live_ != nullptr ? live_ : copy_ ? &*copy_ : nullptr;
        if (source == nullptr) {
            return nullptr;
        }
        // Called from the window system's event handling: a conversion that does not fit
        // refuses this one request, and the program and its clipboard go on.
        try {
            utf8_ = to_utf8(*source, start_, end_);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        copy_.reset();
    }
    return &*utf8_;
}

QVariant ClipboardData::retrieveData(const QString& type, QMetaType) const {
    const QByteArray* bytes = hasFormat(type) ? utf8() : nullptr;
    return bytes != nullptr ? QVariant(*bytes) : QVariant();
}

}  // namespace window
