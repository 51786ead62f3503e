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
void TextModel::GapBuffer<Element>::insert(std::size_t position,
                                           std::span<const Element> elements) {
    const std::size_t count = elements.size();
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
    if (count > 0) {
        std::memcpy(data_.data() + gap_start_, elements.data(), count * sizeof(Element));
    }
    gap_start_ += count;
}

template <typename Element>
void TextModel::GapBuffer<Element>::erase(std::size_t position, std::size_t count) {
    move_gap(position);
    gap_end_ += count;
}

template <typename Element>
std::size_t TextModel::Segments<Element>::find(std::size_t position) const {
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), position);
    return static_cast<std::size_t>(after - starts_.begin()) - 1;
}

template <typename Element>
void TextModel::Segments<Element>::recount(std::size_t from) {
    starts_.resize(parts_.size());
    for (std::size_t i = std::max<std::size_t>(from, 1); i < parts_.size(); ++i) {
        starts_[i] = starts_[i - 1] + parts_[i - 1].size();
    }
    starts_[0] = 0;
}

template <typename Element>
template <typename Run>
void TextModel::Segments<Element>::for_each(std::size_t position, std::size_t count,
                                            Run run) const {
    for (std::size_t part = find(position); count > 0 && part < parts_.size(); ++part) {
        const std::size_t offset = position - starts_[part];
        const std::size_t take = std::min(count, parts_[part].size() - offset);
        for (std::size_t i = 0; i < take; ++i) {
            run(parts_[part].at(offset + i));
        }
        position += take;
        count -= take;
    }
}

template <typename Element>
template <typename Is>
std::size_t TextModel::Segments<Element>::find_if(std::size_t from, Is is) const {
    for (std::size_t part = from < size() ? find(from) : parts_.size(); part < parts_.size();
         ++part) {
        for (std::size_t i = from - starts_[part]; i < parts_[part].size(); ++i) {
            if (is(parts_[part].at(i))) {
                return starts_[part] + i;
            }
        }
        from = starts_[part] + parts_[part].size();
    }
    return size();
}

template <typename Element>
template <typename Is>
std::size_t TextModel::Segments<Element>::find_last_if(std::size_t before, Is is) const {
    before = std::min(before, size());
    if (before == 0) {
        return npos;
    }
    for (std::size_t part = find(before - 1) + 1; part-- > 0;) {
        for (std::size_t i = std::min(before - starts_[part], parts_[part].size()); i-- > 0;) {
            if (is(parts_[part].at(i))) {
                return starts_[part] + i;
            }
        }
    }
    return npos;
}

template <typename Element>
std::vector<std::span<Element>> TextModel::Segments<Element>::reset(std::size_t count) {
    parts_.clear();
    std::vector<std::span<Element>> runs;
    do {
        const std::size_t take = std::min(count, segment_);
        runs.push_back(parts_.emplace_back().reset(take));
        count -= take;
    } while (count > 0);
    recount(0);
    return runs;
}

template <typename Element>
void TextModel::Segments<Element>::insert(std::size_t position, std::span<const Element> elements) {
    const std::size_t part = find(position);
    parts_[part].insert(position - starts_[part], elements);
    // A part grown past two segments gives its second half to a part of its own.
    if (parts_[part].size() > 2 * segment_) {
        const std::size_t half = parts_[part].size() / 2;
        const auto tail = parts_[part].tail(half);
        GapBuffer<Element> next;
        std::ranges::copy(tail, next.reset(tail.size()).begin());
        parts_[part].erase(half, tail.size());
        parts_.insert(parts_.begin() + static_cast<std::ptrdiff_t>(part) + 1, std::move(next));
    }
    recount(part);
}

template <typename Element>
void TextModel::Segments<Element>::erase(std::size_t position, std::size_t count) {
    while (count > 0) {
        const std::size_t part = find(position);
        const std::size_t offset = position - starts_[part];
        const std::size_t take = std::min(count, parts_[part].size() - offset);
        parts_[part].erase(offset, take);
        if (parts_[part].size() == 0 && parts_.size() > 1) {
            parts_.erase(parts_.begin() + static_cast<std::ptrdiff_t>(part));
        }
        recount(part);
        count -= take;
    }
}

char32_t TextModel::at(std::size_t position) const {
    return narrow_ ? table_[bytes_.at(position)] : wide_.at(position);
}

std::u32string TextModel::slice(std::size_t position, std::size_t count) const {
    position = std::min(position, size());
    count = std::min(count, size() - position);
    std::u32string text;
    text.reserve(count);
    if (narrow_) {
        bytes_.for_each(position, count, [&](std::uint8_t index) { text += table_[index]; });
    } else {
        wide_.for_each(position, count, [&](char32_t c) { text += c; });
    }
    return text;
}

std::size_t TextModel::find(char32_t c, std::size_t from) const {
    if (!narrow_) {
        return wide_.find_if(from, [c](char32_t e) { return e == c; });
    }
    if (table_.find(c) == std::u32string::npos) {
        return size();
    }
    return bytes_.find_if(from, [&](std::uint8_t index) { return table_[index] == c; });
}

std::size_t TextModel::find_last(char32_t c, std::size_t before) const {
    if (!narrow_) {
        return wide_.find_last_if(before, [c](char32_t e) { return e == c; });
    }
    if (table_.find(c) == std::u32string::npos) {
        return npos;
    }
    return bytes_.find_last_if(before, [&](std::uint8_t index) { return table_[index] == c; });
}

void TextModel::assign(std::u32string_view text) {
    narrow_ = true;
    table_.clear();
    lookup_.clear();
    bytes_.clear();
    wide_.clear();
    insert(0, text);
}

std::vector<std::span<std::uint8_t>> TextModel::assign_indices(std::u32string_view table,
                                                               std::size_t count) {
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
    std::size_t done = 0;
    for (const std::span<char32_t> run : wide_.reset(bytes_.size())) {
        bytes_.for_each(done, run.size(), [&, at = run.begin()](std::uint8_t index) mutable {
            *at++ = table_[index];
        });
        done += run.size();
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
            bytes_.insert(position, indices);
            return;
        }
    }
    wide_.insert(position, std::span<const char32_t>(text.data(), text.size()));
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
