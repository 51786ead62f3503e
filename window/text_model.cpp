#include "text_model.h"

#include <algorithm>
#include <cstring>

namespace window {

template <typename Element>
void TextModel::GapBuffer<Element>::move_gap(std::size_t position) {
    if (position < gap_start_) {
        const std::size_t moved = gap_start_ - position;
        std::memmove(data_.data() + gap_end_ - moved, data_.data() + position,
                     moved * sizeof(Element));
        gap_start_ -= moved;
        gap_end_ -= moved;
    } else if (position > gap_start_) {
        const std::size_t moved = position - gap_start_;
        std::memmove(data_.data() + gap_start_, data_.data() + gap_end_, moved * sizeof(Element));
        gap_start_ += moved;
        gap_end_ += moved;
    }
}

template <typename Element>
std::span<Element> TextModel::GapBuffer<Element>::open(std::size_t position, std::size_t count) {
    move_gap(position);
    if (gap_end_ - gap_start_ < count) {
        // Grow by half again, so that typing at one place stays amortised constant.
        const std::size_t tail = data_.size() - gap_end_;
        const std::size_t capacity =
            std::max(data_.size() + count, data_.size() + data_.size() / 2 + 64);
        std::vector<Element> grown(capacity);
        if (!data_.empty()) {
            std::memcpy(grown.data(), data_.data(), gap_start_ * sizeof(Element));
            std::memcpy(grown.data() + capacity - tail, data_.data() + gap_end_,
                        tail * sizeof(Element));
        }
        data_ = std::move(grown);
        gap_end_ = capacity - tail;
    }
    const std::span<Element> room(data_.data() + gap_start_, count);
    gap_start_ += count;
    return room;
}

template <typename Element>
void TextModel::GapBuffer<Element>::erase(std::size_t position, std::size_t count) {
    move_gap(position);
    gap_end_ += count;
}

char32_t TextModel::at(std::size_t position) const {
    return narrow_ ? table_[bytes_.at(position)] : wide_.at(position);
}

std::u32string TextModel::slice(std::size_t position, std::size_t count) const {
    position = std::min(position, size());
    count = std::min(count, size() - position);
    std::u32string text(count, U'\0');
    for (std::size_t i = 0; i < count; ++i) {
        text[i] = at(position + i);
    }
    return text;
}

void TextModel::assign(std::u32string_view text) {
    narrow_ = true;
    table_.clear();
    lookup_.clear();
    bytes_.clear();
    wide_.clear();
    insert(0, text);
}

std::span<std::uint8_t> TextModel::assign_indices(std::u32string_view table, std::size_t count) {
    narrow_ = true;
    wide_.clear();
    // A set may hold a character twice: the indices drawn name positions, and each position
    // names its character; the lookup takes a character's first position.
    table_.assign(table.substr(0, max_table));
    lookup_.clear();
    for (std::size_t i = table_.size(); i-- > 0;) {
        if (table_[i] < 0x10000) {
            if (lookup_.size() <= table_[i]) {
                lookup_.resize(static_cast<std::size_t>(table_[i]) + 1, -1);
            }
            lookup_[table_[i]] = static_cast<std::int16_t>(i);
        }
    }
    return bytes_.reset(count);
}

int TextModel::index_of(char32_t c) {
    if (c < 0x10000 && c < lookup_.size() && lookup_[c] >= 0) {
        return lookup_[c];
    }
    if (const auto found = table_.find(c); found != std::u32string::npos) {
        return static_cast<int>(found);
    }
    if (table_.size() == max_table) {
        return -1;
    }
    if (c < 0x10000) {
        if (lookup_.size() <= c) {
            lookup_.resize(static_cast<std::size_t>(c) + 1, -1);
        }
        lookup_[c] = static_cast<std::int16_t>(table_.size());
    }
    table_ += c;
    return static_cast<int>(table_.size() - 1);
}

void TextModel::widen() {
    const std::span<char32_t> all = wide_.reset(bytes_.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = table_[bytes_.at(i)];
    }
    bytes_.clear();
    narrow_ = false;
}

void TextModel::insert(std::size_t position, std::u32string_view text) {
    position = std::min(position, size());
    if (narrow_) {
        std::vector<std::uint8_t> indices(text.size());
        for (std::size_t i = 0; i < text.size() && narrow_; ++i) {
            const int index = index_of(text[i]);
            if (index < 0) {
                widen();
            } else {
                indices[i] = static_cast<std::uint8_t>(index);
            }
        }
        if (narrow_) {
            std::ranges::copy(indices, bytes_.open(position, text.size()).begin());
            return;
        }
    }
    std::ranges::copy(text, wide_.open(position, text.size()).begin());
}

void TextModel::remove(std::size_t position, std::size_t count) {
    position = std::min(position, size());
    count = std::min(count, size() - position);
    if (narrow_) {
        bytes_.erase(position, count);
    } else {
        wide_.erase(position, count);
    }
}

}  // namespace window
