#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace window {

// The output area's text, as code points in a gap buffer. While every character comes from one
// table of at most 256, each is stored as one byte indexing it; a character the table cannot
// take widens the whole content to code points, until the next assign.
class TextModel {
public:
    static constexpr std::size_t max_table = 256;

    std::size_t size() const { return narrow_ ? bytes_.size() : wide_.size(); }
    bool empty() const { return size() == 0; }
    char32_t at(std::size_t position) const;

    // The characters from `position`, at most `count` of them.
    std::u32string slice(std::size_t position, std::size_t count) const;

    // Whether the content is stored a byte per character, and the table it indexes.
    bool is_narrow() const { return narrow_; }
    const std::u32string& table() const { return table_; }

    // Replaces the content with `text`.
    void assign(std::u32string_view text);

    // Replaces the content with `count` characters of `table` (at most 256, no repeats
    // needed) whose indices the caller writes into the returned span before any other call.
    std::span<std::uint8_t> assign_indices(std::u32string_view table, std::size_t count);

    void insert(std::size_t position, std::u32string_view text);
    void remove(std::size_t position, std::size_t count);

private:
    // A gap buffer of one element type: the text is [0, gap_start) then [gap_end, capacity).
    template <typename Element>
    class GapBuffer {
    public:
        std::size_t size() const { return data_.size() - (gap_end_ - gap_start_); }
        Element at(std::size_t position) const {
            return data_[position < gap_start_ ? position : position + (gap_end_ - gap_start_)];
        }
        void clear() {
            data_.clear();
            data_.shrink_to_fit();
            gap_start_ = gap_end_ = 0;
        }
        // `count` elements at the start, uninitialised in meaning, the gap after them.
        std::span<Element> reset(std::size_t count) {
            clear();
            data_.resize(count);
            gap_start_ = gap_end_ = count;
            return {data_.data(), count};
        }
        // Makes room for `count` elements at `position` and returns it.
        std::span<Element> open(std::size_t position, std::size_t count);
        void erase(std::size_t position, std::size_t count);

    private:
        void move_gap(std::size_t position);
        std::vector<Element> data_;
        std::size_t gap_start_ = 0;
        std::size_t gap_end_ = 0;
    };

    // The table index of `c`, adding it while there is room; -1 when the table is full.
    int index_of(char32_t c);
    void widen();

    bool narrow_ = true;
    std::u32string table_;
    std::vector<std::int16_t> lookup_;  // for characters below 0x10000: index, or -1
    GapBuffer<std::uint8_t> bytes_;
    GapBuffer<char32_t> wide_;
};

}  // namespace window
