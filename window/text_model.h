#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace window {

// The output area's text, as code points in a gap buffer. While every character comes from one
// table of at most 256, each is stored as one byte indexing it; a character the table cannot
// take widens the whole content to code points, until the next assign. Every change either
// completes or, when memory runs out (std::bad_alloc), leaves the content as it was.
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
    using IndexSet = std::bitset<max_table>;
    // While narrow: the first position from `from` on whose table index is in `indices`, else
    // size(). Skips, without reading them, the parts that cannot hold any of them.
    std::size_t find_first_of(std::size_t from, const IndexSet& indices) const;
    // The first position at or after `from` that holds `c`, else size(); the last before
    // `before` that holds it, else npos. Quick when `c` is not in the table at all.
    std::size_t find(char32_t c, std::size_t from) const;
    std::size_t find_last(char32_t c, std::size_t before) const;
    static constexpr std::size_t npos = std::size_t(-1);
    // The end of the run of one character that starts at `from`: the first position after it
    // holding another, else size(). Skips, without reading them, the parts that hold nothing
    // else, and compares the rest a block at a time.
    std::size_t run_end(std::size_t from) const;
    // The end of the text from `from` on that repeats itself `period` characters later: the first
    // position from `from + period` on that holds another character than `period` before it,
    // else size(). Skips a run of one character as `run_end` does, and compares the rest a block
    // at a time.
    std::size_t repeat_end(std::size_t from, std::size_t period) const;
    // While narrow: the table indices stored from `position` on, as far as they run unbroken
    // (never past the end); valid until the next change.
    std::span<const std::uint8_t> indices_from(std::size_t position) const;

    // Replaces the content with `text`.
    void assign(std::u32string_view text);

    // Replaces the content with `count` characters of `table` (at most 256 positions; a
    // character may stand twice), whose indices the caller writes into the returned runs, in
    // order, before any other call.
    std::vector<std::span<std::uint8_t>> assign_indices(std::u32string_view table,
                                                        std::size_t count);

    void insert(std::size_t position, std::u32string_view text);
    void remove(std::size_t position, std::size_t count);  // never throws
    // Replaces `count` characters at `position` with `text`, or changes nothing.
    void replace(std::size_t position, std::size_t count, std::u32string_view text);

    // How many UTF-16 units the characters before `position` take, and the position of the
    // character that holds UTF-16 unit `units` (size() past the end). Constant time while no
    // character of the table is beyond the Basic Multilingual Plane, else a sum over the parts.
    std::size_t utf16_offset(std::size_t position) const;
    std::size_t position_of_utf16(std::size_t units) const;

private:
    // Leaves the elements a vector grows by uninitialised: their writer fills them at once, as
    // the draw does the content it replaces.
    template <typename Element>
    struct uninitialised_allocator : std::allocator<Element> {
        template <typename Made, typename... Arguments>
        void construct(Made* at, Arguments&&... arguments) {
            ::new (static_cast<void*>(at)) Made(std::forward<Arguments>(arguments)...);
        }
        template <typename Made>
        void construct(Made* at) {
            ::new (static_cast<void*>(at)) Made;
        }
    };

    // A gap buffer of one element type: the text is [0, gap_start) then [gap_end, capacity).
    // It counts, for each chunk of its storage, the elements that stand for characters beyond
    // the Basic Multilingual Plane (two UTF-16 units each): code points by their value, table
    // indices by the set marked so. The counts follow every move of the gap, so that a UTF-16
    // offset sums a few of them.
    template <typename Element>
    class GapBuffer {
    public:
        std::size_t size() const { return data_.size() - (gap_end_ - gap_start_); }
        Element at(std::size_t position) const {
            return data_[position < gap_start_ ? position : position + (gap_end_ - gap_start_)];
        }
        // `count` elements, for the caller to fill, and the gap after them; counted when first
        // needed.
        std::span<Element> reset(std::size_t count) {
            data_.clear();
            data_.shrink_to_fit();
            data_.resize(count);
            beyond_.assign(chunks(count), 0);
            beyond_total_ = 0;
            counted_ = false;
            gap_start_ = gap_end_ = count;
            return {data_.data(), count};
        }
        void insert(std::size_t position, std::span<const Element> elements,
                    const IndexSet& beyond);
        void erase(std::size_t position, std::size_t count, const IndexSet& beyond);
        // The elements from `position` on, as far as they run unbroken.
        std::span<const Element> run_from(std::size_t position) const {
            if (position < gap_start_) {
                return {data_.data() + position, gap_start_ - position};
            }
            const std::size_t at = position + (gap_end_ - gap_start_);
            return {data_.data() + at, data_.size() - at};
        }
        // The first position from `from` on holding an element other than `e`, else size().
        std::size_t find_other(std::size_t from, Element e) const;
        // The elements from `position` on, as one run, valid until the next change.
        std::span<const Element> tail(std::size_t position, const IndexSet& beyond) {
            count(beyond);
            move_gap(position, beyond);
            return {data_.data() + gap_end_, data_.size() - gap_end_};
        }
        // How many elements beyond the plane the buffer holds, and how many before `position`.
        std::size_t beyond_count(const IndexSet& beyond) const {
            count(beyond);
            return beyond_total_;
        }
        std::size_t beyond_before(std::size_t position, const IndexSet& beyond) const;
        // The position of the element that holds UTF-16 unit `units` (fewer than the buffer's).
        std::size_t position_of_unit(std::size_t units, const IndexSet& beyond) const;
        // Counts what was filled in since `reset`; does nothing once counted.
        void count(const IndexSet& beyond) const;

    private:
        static constexpr std::size_t chunk = 1024;
        // A buffer of one chunk or less counts its whole only, to keep small parts small.
        static std::size_t chunks(std::size_t capacity) {
            return capacity > chunk ? capacity / chunk + 1 : 0;
        }
        static bool is_beyond(Element e, const IndexSet& beyond) {
            if constexpr (sizeof(Element) == 1) {
                return beyond[e];
            } else {
                return e >= 0x10000;
            }
        }
        static bool may_hold_beyond(const IndexSet& beyond) {
            if constexpr (sizeof(Element) == 1) {
                return beyond.any();
            } else {
                return true;
            }
        }
        // Adds to the counts (or takes from them) the storage [from, to), which holds text.
        void tally(std::size_t from, std::size_t to, bool adding, const IndexSet& beyond) const;
        // Moves the counts of the storage [from, to) to where it is about to be copied, `onto`.
        void tally_move(std::size_t from, std::size_t to, std::size_t onto,
                        const IndexSet& beyond) const;
        std::size_t count_in(std::size_t from, std::size_t to, const IndexSet& beyond) const;
        using Storage = std::vector<Element, uninitialised_allocator<Element>>;
        void move_gap(std::size_t position, const IndexSet& beyond);
        Storage data_;
        std::size_t gap_start_ = 0;
        std::size_t gap_end_ = 0;
        // Counted late after a draw, whose caller fills the storage after it is made.
        mutable std::vector<std::uint32_t> beyond_;  // per chunk of `data_`
        mutable std::size_t beyond_total_ = 0;
        mutable bool counted_ = true;
    };

    // The text as a run of gap buffers of about `segment` elements each, so that moving a gap
    // never moves more than a segment and an edit stays fast anywhere in a long text.
    template <typename Element>
    class Segments {
    public:
        explicit Segments(std::size_t segment) : segment_(segment) { clear(); }
        std::size_t size() const { return starts_.back() + parts_.back().size(); }
        Element at(std::size_t position) const {
            // Reads come in runs: the part of the last read is tried first.
            if (position < starts_[last_] || position - starts_[last_] >= parts_[last_].size()) {
                last_ = find(position);
            }
            return parts_[last_].at(position - starts_[last_]);
        }
        std::span<const Element> run_from(std::size_t position) const {
            if (position >= size()) {
                return {};
            }
            if (position < starts_[last_] || position - starts_[last_] >= parts_[last_].size()) {
                last_ = find(position);
            }
            return parts_[last_].run_from(position - starts_[last_]);
        }
        // Which elements each part may hold: every one it was given since it was made.
        const std::vector<IndexSet>& present() const { return present_; }
        // The first position from `from` on holding an element in `wanted`, else size().
        std::size_t find_first_of(std::size_t from, const IndexSet& wanted) const;
        // The last position before `before` holding an element in `wanted`, else npos.
        std::size_t find_last_of(std::size_t before, const IndexSet& wanted) const;
        // The end of the run of `at(from)` that starts at `from`.
        std::size_t run_end(std::size_t from) const;
        // Where the elements from `from` on stop repeating `period` later, else size().
        std::size_t repeat_end(std::size_t from, std::size_t period) const;
        // Calls `run` with the elements from `position` on, `count` of them, read a contiguous
        // run at a time.
        template <typename Run>
        void for_each(std::size_t position, std::size_t count, Run run) const;
        void clear() { reset(0); }
        // `count` elements for the caller to fill, in runs of a segment each, all among
        // `present`.
        std::vector<std::span<Element>> reset(std::size_t count, const IndexSet& present = {});
        void insert(std::size_t position, std::span<const Element> elements);
        void erase(std::size_t position, std::size_t count);
        // Table indices that stand for characters beyond the plane (for bytes; wide elements
        // tell by their value); marked before any element holds them.
        void mark_beyond(std::size_t index) { beyond_.set(index); }
        // Counts the parts' elements beyond the plane, once they are filled in after `reset`.
        void count() const {
            for (const GapBuffer<Element>& part : parts_) {
                part.count(beyond_);
            }
        }
        // UTF-16 units before `position`, and the position whose character holds unit `units`.
        std::size_t utf16_offset(std::size_t position) const;
        std::size_t position_of_utf16(std::size_t units) const;

    private:
        std::size_t find(std::size_t position) const;  // the part holding `position`
        static IndexSet presence(std::span<const Element> elements);
        void recount(std::size_t from);
        // Splits the part over two segments in two; skipped when memory runs short.
        void split(std::size_t part) noexcept;
        void insert_parts(std::size_t position, std::span<const Element> elements);

        std::size_t segment_;
        std::vector<GapBuffer<Element>> parts_;
        std::vector<std::size_t> starts_;
        std::vector<IndexSet> present_;  // for bytes only
        IndexSet beyond_;
        mutable std::size_t last_ = 0;
    };

    // The table index of `c`, adding it while there is room; -1 when the table is full.
    int index_of(char32_t c);
    void remember(char32_t c, std::size_t index);
    void widen();

    bool narrow_ = true;
    bool table_beyond_ = false;  // whether the table holds a character beyond the plane
    std::u32string table_;
    std::vector<std::int16_t> lookup_;  // for characters below 0x10000: index, or -1
    std::vector<std::pair<char32_t, std::uint8_t>> lookup_beyond_;  // the others, sorted
    std::size_t segment_;
    Segments<std::uint8_t> bytes_{segment_};
    Segments<char32_t> wide_{segment_};
};

}  // namespace window
