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

    // `segment`: how many characters each part of the storage holds; small only in tests.
    explicit TextModel(std::size_t segment = std::size_t{1} << 22) : segment_(segment) {}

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

    // Replaces the content with `count` characters of `table` (at most 256 positions; a
    // character may stand twice), whose indices the caller writes into the returned runs, in
    // order, before any other call.
    std::vector<std::span<std::uint8_t>> assign_indices(std::u32string_view table,
                                                        std::size_t count);

    void insert(std::size_t position, std::u32string_view text);
    // The first position at or after `from` that holds `c`, else size(); the last before
    // `before` that holds it, else npos. Quick when `c` is not in the table at all.
    std::size_t find(char32_t c, std::size_t from) const;
    std::size_t find_last(char32_t c, std::size_t before) const;
    static constexpr std::size_t npos = std::size_t(-1);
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
        // `count` elements, for the caller to fill, and the gap after them.
        std::span<Element> reset(std::size_t count) {
            data_.clear();
            data_.shrink_to_fit();
            data_.resize(count);
            gap_start_ = gap_end_ = count;
            return {data_.data(), count};
        }
        void insert(std::size_t position, std::span<const Element> elements);
        void erase(std::size_t position, std::size_t count);
        // The elements from `position` on, as one run, valid until the next change.
        std::span<const Element> tail(std::size_t position) {
            move_gap(position);
            return {data_.data() + gap_end_, data_.size() - gap_end_};
        }

    private:
        void move_gap(std::size_t position);
        std::vector<Element> data_;
        std::size_t gap_start_ = 0;
        std::size_t gap_end_ = 0;
    };

    // The text as a run of gap buffers of about `segment` elements each, so that moving a gap
    // never moves more than a segment and an edit stays fast anywhere in a long text.
    template <typename Element>
    class Segments {
    public:
        explicit Segments(std::size_t segment) : segment_(segment) { clear(); }
        std::size_t size() const { return starts_.back() + parts_.back().size(); }
        Element at(std::size_t position) const {
            const std::size_t part = find(position);
            return parts_[part].at(position - starts_[part]);
        }
        // Calls `run` with the elements from `position` on, `count` of them, a part at a time.
        template <typename Run>
        void for_each(std::size_t position, std::size_t count, Run run) const;
        // The first position at or after `from` whose element `is` takes, else size(); the last
        // before `before`, else npos.
        template <typename Is>
        std::size_t find_if(std::size_t from, Is is) const;
        template <typename Is>
        std::size_t find_last_if(std::size_t before, Is is) const;
        void clear() { reset(0); }
        // `count` elements for the caller to fill, in runs of a segment each.
        std::vector<std::span<Element>> reset(std::size_t count);
        void insert(std::size_t position, std::span<const Element> elements);
        void erase(std::size_t position, std::size_t count);

    private:
        std::size_t find(std::size_t position) const;  // the part holding `position`
        void recount(std::size_t from);

        std::size_t segment_;
        std::vector<GapBuffer<Element>> parts_;
        std::vector<std::size_t> starts_;
    };

    // The table index of `c`, adding it while there is room; -1 when the table is full.
    int index_of(char32_t c);
    void widen();

    bool narrow_ = true;
    std::u32string table_;
    std::vector<std::int16_t> lookup_;  // for characters below 0x10000: index, or -1
    std::size_t segment_;
    Segments<std::uint8_t> bytes_{segment_};
    Segments<char32_t> wide_{segment_};
};

}  // namespace window
