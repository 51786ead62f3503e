/*
 * Holds a text as a row of gap buffers in one of two forms: a byte per character, the index of its
 * entry in table_, or a whole char32_t once the table has no room for a new character. TextModel
 * hands the work to bytes_ or wide_, as narrow_ says. Segments finds the part by starts_, and its
 * searches pass over parts whose present_ set rules them out. GapBuffer edits at its gap and keeps
 * count of the elements that take two UTF-16 units, so that offsets convert without reading the
 * whole text. Edits take the memory they need before the content changes.
 */
#include "text_model.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace window {

// The range is in indices of data_, not in positions of the text, and must not touch the gap,
// whose leftover elements would be counted. It reads the elements themselves, so they are tallied
// after being copied in and before the gap takes them over.
template <typename Element>
void TextModel::GapBuffer<Element>::tally(std::size_t from, std::size_t to, bool adding,
                                          const IndexSet& beyond) const {
    if (!may_hold_beyond(beyond)) {
        return;
    }
    // A chunk at a time: a gap moved across a part of emoji recounts megabytes.
    for (std::size_t at = from; at < to;) {
        // An empty beyond_ means that the total is the only count, and the range is one step.
        // Otherwise each step ends at a chunk's end: with chunks of 100, the range 150 to 320 is
        // counted as 150 to 200, 200 to 300 and 300 to 320.
        const std::size_t end = beyond_.empty() ? to : std::min(to, (at / chunk + 1) * chunk);
        const std::size_t found = count_in(at, end, beyond);
        beyond_total_ = adding ? beyond_total_ + found : beyond_total_ - found;
        if (!beyond_.empty()) {
            auto& counted = beyond_[at / chunk];
            counted = adding ? counted + static_cast<std::uint32_t>(found)
                             : counted - static_cast<std::uint32_t>(found);
        }
        at = end;
    }
}

// Has to run before the memmove it accounts for, because it reads the elements where they still
// are.
template <typename Element>
void TextModel::GapBuffer<Element>::tally_move(std::size_t from, std::size_t to, std::size_t onto,
                                               const IndexSet& beyond) const {
    if (!may_hold_beyond(beyond) || beyond_.empty()) {
        return;  // the total stays; a buffer of one chunk keeps no other count
    }
    // Each piece lies in one chunk before the move and in one after: counted once, moved over.
    for (std::size_t at = from; at < to;) {
        // With chunks of 100, moving 150 to 400 onto 30 makes a first piece of 150 to 200, where
        // the source chunk ends, and a second of 200 to 220, where the destination reaches 100.
        const std::size_t moved_to = at - from + onto;
        const std::size_t end = std::min(
            {to, (at / chunk + 1) * chunk, at + ((moved_to / chunk + 1) * chunk - moved_to)});
        const auto found = static_cast<std::uint32_t>(count_in(at, end, beyond));
        beyond_[at / chunk] -= found;
        beyond_[moved_to / chunk] += found;
        at = end;
    }
}

template <typename Element>
std::size_t TextModel::GapBuffer<Element>::count_in(std::size_t from, std::size_t to,
                                                    const IndexSet& beyond) const {
    std::size_t found = 0;
    for (std::size_t i = from; i < to; ++i) {
        found += is_beyond(data_[i], beyond) ? 1 : 0;
    }
    return found;
}

// Counts from nothing only while counted_ is false; from then on tally() and tally_move() keep the
// numbers right through each edit. The gap is left out by counting its two sides apart.
template <typename Element>
void TextModel::GapBuffer<Element>::count(const IndexSet& beyond) const {
    if (counted_) {
        return;
    }
    std::ranges::fill(beyond_, 0);
    beyond_total_ = 0;
    tally(0, gap_start_, true, beyond);
    tally(gap_end_, data_.size(), true, beyond);
    counted_ = true;
}

template <typename Element>
std::size_t TextModel::GapBuffer<Element>::beyond_before(std::size_t position,
                                                         const IndexSet& beyond) const {
    count(beyond);
    if (beyond_total_ == 0) {
        return 0;
    }
    // A position at or after the gap lies further on in data_ by the gap's length. With chunks of
    // 100 and a gap from 120 to 150, position 130 is index 160: chunk 0 comes from its count, then
    // 100 to 120 and 150 to 160 are read.
    const std::size_t at = position < gap_start_ ? position : position + (gap_end_ - gap_start_);
    const std::size_t first = beyond_.empty() ? 0 : at / chunk * chunk;
    std::size_t found = 0;
    for (std::size_t c = 0; c < first / chunk; ++c) {
        found += beyond_[c];
    }
    // The chunk that holds `at` may hold the gap as well.
    return found + count_in(first, std::min(at, std::max(first, gap_start_)), beyond) +
           count_in(std::max(first, gap_end_), at, beyond);
}

// Walks whole chunks by their UTF-16 length, then single elements. A unit in the middle of a pair
// gives the position of the character it belongs to: in a text of one narrow, one beyond and one
// narrow element, units 0, 1, 2 and 3 give positions 0, 1, 1 and 2.
template <typename Element>
std::size_t TextModel::GapBuffer<Element>::position_of_unit(std::size_t units,
                                                            const IndexSet& beyond) const {
    count(beyond);
    if (beyond_total_ == 0) {
        return units;
    }
    const std::size_t step = beyond_.empty() ? data_.size() : chunk;
    std::size_t position = 0;  // of the first element of chunk `c`
    for (std::size_t c = 0; c * step < data_.size(); ++c) {
        const std::size_t from = c * step;
        const std::size_t to = std::min(data_.size(), from + step);
        // The part of the chunk that the gap covers, clamped so that a chunk outside it gets zero.
        // With a gap from 120 to 150, the chunk from 100 to 200 gives 150 - 120 = 30, and the one
        // from 200 to 300 gives 150 - 150 = 0.
        const std::size_t in_gap =
            std::min(to, gap_end_) - std::min(std::max(from, gap_start_), std::min(to, gap_end_));
        const std::size_t held = to - from - in_gap;
        const std::size_t beyond_here = beyond_.empty() ? beyond_total_ : beyond_[c];
        if (units >= held + beyond_here) {
            units -= held + beyond_here;
            position += held;
            continue;
        }
        for (std::size_t i = from; i < to; ++i) {
            if (i >= gap_start_ && i < gap_end_) {
                continue;
            }
            const std::size_t width = is_beyond(data_[i], beyond) ? 2 : 1;
            if (units < width) {
                return position;
            }
            units -= width;
            ++position;
        }
    }
    return position;
}

// Shifts just the elements between the gap and `position` to the gap's other side, so edits near
// each other are cheap. A gap from 5 to 8 moved to 2 takes elements 2 to 4 to indices 5 to 7 and
// becomes 2 to 5. The two ranges can overlap when more moves than the gap is long, hence memmove.
// The text reads the same before and after.
template <typename Element>
void TextModel::GapBuffer<Element>::move_gap(std::size_t position, const IndexSet& beyond) {
    if (gap_start_ == gap_end_) {
        gap_start_ = gap_end_ = position;  // a full buffer: nothing moves
    } else if (position < gap_start_) {
        const std::size_t moved = gap_start_ - position;
        tally_move(position, gap_start_, gap_end_ - moved, beyond);
        std::memmove(data_.data() + gap_end_ - moved, data_.data() + position,
                     moved * sizeof(Element));
        gap_start_ -= moved;
        gap_end_ -= moved;
    } else if (position > gap_start_) {
        const std::size_t moved = position - gap_start_;
        tally_move(gap_end_, gap_end_ + moved, gap_start_, beyond);
        std::memmove(data_.data() + gap_start_, data_.data() + gap_end_, moved * sizeof(Element));
        gap_start_ += moved;
        gap_end_ += moved;
    }
}

// The counts must be settled before the gap moves or the storage grows, as both carry them along
// instead of recounting. Allocation is what can throw here, and it comes before the storage is
// replaced: a failure leaves the gap moved but the text as it was.
template <typename Element>
void TextModel::GapBuffer<Element>::insert(std::size_t position, std::span<const Element> elements,
                                           const IndexSet& beyond) {
    count(beyond);
    const std::size_t count = elements.size();
    move_gap(position, beyond);
    if (gap_end_ - gap_start_ < count) {
        // Grow by half again, so that typing at one place stays amortised constant; where there
        // are counts per chunk, by whole chunks, so that the tail's chunks keep them as it moves.
        const std::size_t tail = data_.size() - gap_end_;
        const bool keep_counts = !beyond_.empty() && may_hold_beyond(beyond);
        // A full buffer of 1000 elements that takes one more grows by 1000 / 2 + 64 = 564; a
        // longer insertion gets at least its own length. When counts are kept, this is then
        // rounded up to whole chunks.
        const std::size_t added = std::max(count, data_.size() / 2 + 64);
        const std::size_t capacity =
            data_.size() + (keep_counts ? (added + chunk - 1) / chunk * chunk : added);
        Storage grown(capacity);
        std::vector<std::uint32_t> counts(chunks(capacity));
        if (keep_counts) {
            // The tail moves up by exactly this many chunks, so each element keeps its place
            // within a chunk and whole chunks hand over their counts unread. Only the two chunks
            // cut by the gap's edges are read again. The total stays, since no element came or
            // went.
            const std::size_t shift = (capacity - data_.size()) / chunk;
            const std::size_t head_whole = gap_start_ / chunk;
            std::copy_n(beyond_.begin(), head_whole, counts.begin());
            counts[head_whole] +=
                static_cast<std::uint32_t>(count_in(head_whole * chunk, gap_start_, beyond));
            const std::size_t tail_whole = (gap_end_ + chunk - 1) / chunk;
            counts[gap_end_ / chunk + shift] += static_cast<std::uint32_t>(
                count_in(gap_end_, std::min(data_.size(), tail_whole * chunk), beyond));
            for (std::size_t c = tail_whole; c < beyond_.size(); ++c) {
                counts[c + shift] += beyond_[c];
            }
        }
        if (!data_.empty()) {
            std::memcpy(grown.data(), data_.data(), gap_start_ * sizeof(Element));
            std::memcpy(grown.data() + capacity - tail, data_.data() + gap_end_,
                        tail * sizeof(Element));
        }
        data_ = std::move(grown);
        beyond_ = std::move(counts);
        gap_end_ = capacity - tail;
        // No per-chunk counts could be carried over, so both sides of the gap are counted anew in
        // the grown storage.
        if (!keep_counts) {
            beyond_total_ = 0;
            tally(0, gap_start_, true, beyond);
            tally(gap_end_, capacity, true, beyond);
        }
    }
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (count > 0) {
        std::memcpy(data_.data() + gap_start_, elements.data(), count * sizeof(Element));
    }
    tally(gap_start_, gap_start_ + count, true, beyond);
    gap_start_ += count;
}

// Widens the gap over the erased elements and allocates nothing, which is what lets callers put a
// removal last, as the step that cannot fail. The range must lie within the buffer.
template <typename Element>
void TextModel::GapBuffer<Element>::erase(std::size_t position, std::size_t count,
                                          const IndexSet& beyond) {
    // Emptying the whole buffer needs no reading and no move: the counts are known to be zero, and
    // the storage becomes one gap, kept for later insertions.
    if (count == size()) {
        std::ranges::fill(beyond_, 0);
        beyond_total_ = 0;
        counted_ = true;
        gap_start_ = 0;
        gap_end_ = data_.size();
        return;
    }
    this->count(beyond);
    move_gap(position, beyond);
    // Subtracted while the elements are still outside the gap; once gap_end_ passes them they no
    // longer belong to the text.
    tally(gap_end_, gap_end_ + count, false, beyond);
    gap_end_ += count;
}

namespace {

// The first element of `elements` that is not `e`, else their count; bytes are compared a block
// at a time, as long runs of one character come from pasted or drawn text.
template <typename Element>
std::size_t first_other(std::span<const Element> elements, Element e) {
    std::size_t i = 0;
    if constexpr (sizeof(Element) == 1) {
        constexpr std::size_t block = 256;
        std::array<Element, block> same;
        same.fill(e);
        while (i + block <= elements.size() &&
               std::memcmp(elements.data() + i, same.data(), block) == 0) {
            i += block;
        }
    }
    // Finds the exact place inside the block that differed, or goes through a remainder shorter
    // than a block.
    while (i < elements.size() && elements[i] == e) {
        ++i;
    }
    return i;
}

// The first element of `elements` in `wanted`, else their count. Past a short look, a few
// wanted values (the rare characters among many that rows and moves look for) are each searched
// by memchr, no further than the nearest found so far.
template <typename Element>
std::size_t first_of(std::span<const Element> elements, const TextModel::IndexSet& wanted) {
    // The bound check matters for char32_t elements, whose values can lie past the end of the set.
    const auto is_wanted = [&](Element e) {
        return e < TextModel::max_table && wanted[static_cast<std::size_t>(e)];
    };
    constexpr std::size_t look = 64;
    constexpr std::size_t few = 4;
    const std::size_t head = std::min(elements.size(), look);
    std::size_t nearest = static_cast<std::size_t>(
        std::find_if(elements.begin(), elements.begin() + head, is_wanted) - elements.begin());
    if (nearest < head || head == elements.size()) {
        return nearest;
    }
    if constexpr (sizeof(Element) == 1) {
        if (wanted.count() <= few) {
            nearest = elements.size();
            // Each hit shortens the stretch left for the next value. If the first value is found
            // at 500, the next is sought from 64 to 499 alone, so a later hit is nearer by
            // construction.
            for (std::size_t value = 0; value < wanted.size(); ++value) {
                const void* found = wanted[value]
                                        ? std::memchr(elements.data() + head,
                                                      static_cast<int>(value), nearest - head)
                                        : nullptr;
                if (found != nullptr) {
                    nearest = static_cast<std::size_t>(static_cast<const Element*>(found) -
                                                       elements.data());
                }
            }
            return nearest;
        }
    }
    return static_cast<std::size_t>(
        std::find_if(elements.begin() + head, elements.end(), is_wanted) - elements.begin());
}

}  // namespace

template <typename Element>
std::size_t TextModel::GapBuffer<Element>::find_other(std::size_t from, Element e) const {
    for (std::size_t at = from; at < size();) {
        const std::span<const Element> run = run_from(at);
        const std::size_t found = first_other(run, e);
        if (found < run.size()) {
            return at + found;
        }
        at += run.size();
    }
    return size();
}

// Tells which byte values occur. For char32_t elements the set stays empty, so searches that skip
// parts by it serve the byte form only, and TextModel::find() and find_last() walk wide content
// themselves.
template <typename Element>
TextModel::IndexSet TextModel::Segments<Element>::presence(std::span<const Element> elements) {
    IndexSet present;
    if constexpr (sizeof(Element) == 1) {
        std::array<bool, max_table> seen{};
        for (const Element e : elements) {
            seen[e] = true;
        }
        for (std::size_t i = 0; i < max_table; ++i) {
            present[i] = seen[i];
        }
    }
    return present;
}

// With starts of 0, 100 and 250, position 99 gives part 0 and position 100 gives part 1: a
// boundary belongs to the later part. The end of the text gives the last part, so that appending
// works. It relies on starts_[0] being 0 and on there being at least one part.
template <typename Element>
std::size_t TextModel::Segments<Element>::find(std::size_t position) const {
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), position);
    return static_cast<std::size_t>(after - starts_.begin()) - 1;
}

// Brings the starts up to date from part `from` on; earlier ones depend only on parts that did not
// change. Where split() and insert_parts() have reserved room in starts_, the resize takes no
// memory and cannot throw after the parts have changed.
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
    while (count > 0 && position < size()) {
        const std::span<const Element> elements = run_from(position);
        const std::size_t take = std::min(count, elements.size());
        for (const Element e : elements.first(take)) {
            run(e);
        }
        position += take;
        count -= take;
    }
}

// Gives size() when nothing is found. A part's present_ set may name values it no longer holds,
// since erasing does not clear them; it can cost a vain search but never hides an element.
template <typename Element>
std::size_t TextModel::Segments<Element>::find_first_of(std::size_t from,
                                                        const IndexSet& wanted) const {
    if (from >= size() || wanted.none()) {
        return size();
    }
    for (std::size_t part = find(from); part < parts_.size(); ++part) {
        if ((present_[part] & wanted).none()) {
            continue;
        }
        const std::size_t offset = from > starts_[part] ? from - starts_[part] : 0;
        // Leaving out values this part lacks makes the quick search likelier: of ten wanted
        // values, two that occur here are few enough for memchr.
        const IndexSet here = present_[part] & wanted;
        for (std::size_t at = offset; at < parts_[part].size();) {
            const std::span<const Element> run = parts_[part].run_from(at);
            const std::size_t found = first_of(run, here);
            if (found < run.size()) {
                return starts_[part] + at + found;
            }
            at += run.size();
        }
    }
    return size();
}

template <typename Element>
std::size_t TextModel::Segments<Element>::run_end(std::size_t from) const {
    if (from >= size()) {
        return size();
    }
    const Element repeated = at(from);
    for (std::size_t part = find(from); part < parts_.size(); ++part) {
        if constexpr (sizeof(Element) == 1) {
            // When the part has held nothing but the repeated value, the run goes through it
            // unread. A stale mark merely leads to the search below.
            IndexSet others = present_[part];
            others.reset(repeated);
            if (others.none()) {
                continue;
            }
        }
        const std::size_t offset = from > starts_[part] ? from - starts_[part] : 0;
        const std::size_t found = parts_[part].find_other(offset, repeated);
        if (found < parts_[part].size()) {
            return starts_[part] + found;
        }
    }
    return size();
}

// Finds how far each element equals the one `period` before it. For abcabcabd from 0 with period
// 3, comparing starts at index 3 and the d at 8 meets the c at 5, so the result is 8. Both spans
// can end at a gap or a part's end, so each step takes the shorter of them.
template <typename Element>
std::size_t TextModel::Segments<Element>::repeat_end(std::size_t from, std::size_t period) const {
    constexpr std::size_t block = 4096;
    std::size_t at = from + period;
    while (at < size()) {
        const std::span<const Element> ahead = run_from(at);
        const std::span<const Element> back = run_from(at - period);
        const std::size_t count = std::min({ahead.size(), back.size(), block});
        // std::equal compares by memcmp; only a block that differs is searched.
        if (!std::equal(ahead.begin(), ahead.begin() + count, back.begin())) {
            return at +
                   static_cast<std::size_t>(
                       std::mismatch(ahead.begin(), ahead.begin() + count, back.begin()).first -
                       ahead.begin());
        }
        at += count;
    }
    return size();
}

// Searches backwards from the element just before `before`, which is itself excluded, and gives
// npos when there is none. The limit cuts into the first part visited alone; the parts before it
// are read whole.
template <typename Element>
std::size_t TextModel::Segments<Element>::find_last_of(std::size_t before,
                                                       const IndexSet& wanted) const {
    before = std::min(before, size());
    if (before == 0 || wanted.none()) {
        return npos;
    }
    for (std::size_t part = find(before - 1) + 1; part-- > 0;) {
        if ((present_[part] & wanted).none()) {
            continue;
        }
        for (std::size_t i = std::min(before - starts_[part], parts_[part].size()); i-- > 0;) {
            const Element e = parts_[part].at(i);
            if (e < max_table && wanted[static_cast<std::size_t>(e)]) {
                return starts_[part] + i;
            }
        }
    }
    return npos;
}

// Lays out `count` elements in parts of at most segment_ and returns their storage for the caller
// to fill, in order. The body runs once even for a count of zero, because find() needs a part to
// exist. The runs are taken before the buffers move into parts_, so moving a buffer must leave its
// elements where they are in memory.
template <typename Element>
std::vector<std::span<Element>> TextModel::Segments<Element>::reset(std::size_t count,
                                                                    const IndexSet& present) {
    std::vector<GapBuffer<Element>> parts;
    std::vector<std::span<Element>> runs;
    do {
        const std::size_t take = std::min(count, segment_);
        runs.push_back(parts.emplace_back().reset(take));
        count -= take;
    } while (count > 0);
    // These are made before the members are touched, so running out of memory leaves the old
    // content whole.
    std::vector<IndexSet> marks(parts.size(), present);
    std::vector<std::size_t> starts(parts.size());
    parts_ = std::move(parts);
    present_ = std::move(marks);
    starts_ = std::move(starts);
    last_ = 0;
    recount(0);
    if constexpr (sizeof(Element) == 1) {
        // Whatever the caller fills in from such a table, nothing is beyond the plane.
        if (beyond_.none()) {
            // The parameter hides the method of the same name. A table with values beyond the
            // plane is not counted here, as the caller has yet to write the indices.
            this->count();
        }
    }
    return runs;
}

template <typename Element>
void TextModel::Segments<Element>::split(std::size_t part) noexcept {
    try {
        const std::size_t half = parts_[part].size() / 2;
        const auto tail = parts_[part].tail(half, beyond_);
        GapBuffer<Element> next;
        std::ranges::copy(tail, next.reset(tail.size()).begin());
        next.count(beyond_);
        // The last steps that can fail. With room reserved, the erase and the insertions below
        // cannot stop halfway and lose the tail, and the caller's recount() has its room too.
        parts_.reserve(parts_.size() + 1);
        present_.reserve(parts_.size() + 1);
        starts_.reserve(parts_.size() + 1);
        parts_[part].erase(half, tail.size(), beyond_);
        const auto at = static_cast<std::ptrdiff_t>(part) + 1;
        parts_.insert(parts_.begin() + at, std::move(next));
        // Both halves keep the full set, which may now name values that only the other half holds;
        // that is allowed, as a set may claim too much but not too little.
        present_.insert(present_.begin() + at, present_[part]);
    } catch (const std::bad_alloc&) {
        // The part stays whole: larger, and as correct.
    }
}

template <typename Element>
void TextModel::Segments<Element>::insert_parts(std::size_t position,
                                                std::span<const Element> elements) {
    // A long text comes as parts of a segment each, between the two halves of the part it
    // goes into: everything is made before anything changes.
    const std::size_t part = find(position);
    // The new pieces follow the part's first `offset` elements, and a copy of its remaining
    // elements comes after them as one more part.
    const std::size_t offset = position - starts_[part];
    std::vector<GapBuffer<Element>> made;
    std::vector<IndexSet> marks;
    for (std::size_t done = 0; done < elements.size(); done += segment_) {
        const auto piece = elements.subspan(done, std::min(segment_, elements.size() - done));
        std::ranges::copy(piece, made.emplace_back().reset(piece.size()).begin());
        made.back().count(beyond_);
        marks.push_back(presence(piece));
    }
    const auto tail = parts_[part].tail(offset, beyond_);
    std::ranges::copy(tail, made.emplace_back().reset(tail.size()).begin());
    made.back().count(beyond_);
    marks.push_back(present_[part]);
    // From here on nothing allocates, so the tail can be cut from its old part knowing that its
    // copy will find a place.
    parts_.reserve(parts_.size() + made.size());
    present_.reserve(parts_.size() + made.size());
    starts_.reserve(parts_.size() + made.size());
    parts_[part].erase(offset, tail.size(), beyond_);
    const auto at = static_cast<std::ptrdiff_t>(part) + 1;
    parts_.insert(parts_.begin() + at, std::make_move_iterator(made.begin()),
                  std::make_move_iterator(made.end()));
    present_.insert(present_.begin() + at, marks.begin(), marks.end());
    // Inserting at a part's start leaves that part empty, and inserting at its end makes an empty
    // tail. Such parts go, but one part is kept. Going backwards keeps the indices still to visit
    // valid.
    for (std::size_t i = parts_.size(); i-- > 0 && parts_.size() > 1;) {
        if (parts_[i].size() == 0) {
            parts_.erase(parts_.begin() + static_cast<std::ptrdiff_t>(i));
            present_.erase(present_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    last_ = 0;
    recount(0);
}

template <typename Element>
void TextModel::Segments<Element>::insert(std::size_t position, std::span<const Element> elements) {
    if (elements.size() > segment_) {
        insert_parts(position, elements);
        return;
    }
    const std::size_t part = find(position);
    parts_[part].insert(position - starts_[part], elements, beyond_);
    // Marked once the insertion has succeeded, with the old values kept.
    present_[part] |= presence(elements);
    // A part grown past two segments gives its second half to a part of its own.
    if (parts_[part].size() > 2 * segment_) {
        split(part);
    }
    recount(part);
}

// Takes what it can from one part per round. With three parts of 100, erasing 200 from 50 takes
// 50, then all of the second part, then 50 of the third. The position stays put while the text
// closes up behind it, so the starts must be right again before the next find(). The range must
// lie within the text: past the end a round would take nothing and the loop would not finish.
template <typename Element>
void TextModel::Segments<Element>::erase(std::size_t position, std::size_t count) {
    while (count > 0) {
        const std::size_t part = find(position);
        const std::size_t offset = position - starts_[part];
        const std::size_t take = std::min(count, parts_[part].size() - offset);
        parts_[part].erase(offset, take, beyond_);
        if (parts_[part].size() == 0 && parts_.size() > 1) {
            parts_.erase(parts_.begin() + static_cast<std::ptrdiff_t>(part));
            present_.erase(present_.begin() + static_cast<std::ptrdiff_t>(part));
        }
        last_ = 0;
        recount(part);
        count -= take;
    }
}

// A position plus one more unit for each beyond element before it: position 3 after one such
// element is offset 4. Whole parts add their totals, and just the part holding the position is
// looked into.
template <typename Element>
std::size_t TextModel::Segments<Element>::utf16_offset(std::size_t position) const {
    position = std::min(position, size());
    const std::size_t part = find(position);
    std::size_t beyond = 0;
    for (std::size_t i = 0; i < part; ++i) {
        beyond += parts_[i].beyond_count(beyond_);
    }
    return position + beyond + parts_[part].beyond_before(position - starts_[part], beyond_);
}

// Takes off each part's UTF-16 length until the unit falls inside one; a unit at or past the end
// gives size().
template <typename Element>
std::size_t TextModel::Segments<Element>::position_of_utf16(std::size_t units) const {
    for (std::size_t part = 0; part < parts_.size(); ++part) {
        const std::size_t held = parts_[part].size() + parts_[part].beyond_count(beyond_);
        if (units < held) {
            return starts_[part] + parts_[part].position_of_unit(units, beyond_);
        }
        units -= held;
    }
    return size();
}

std::size_t TextModel::utf16_offset(std::size_t position) const {
    // While no table entry lies beyond the plane, each character is one unit and the offset is the
    // position.
    if (narrow_ && !table_beyond_) {
        return std::min(position, size());
    }
    return narrow_ ? bytes_.utf16_offset(position) : wide_.utf16_offset(position);
}

std::size_t TextModel::position_of_utf16(std::size_t units) const {
    if (narrow_ && !table_beyond_) {
        return std::min(units, size());
    }
    return narrow_ ? bytes_.position_of_utf16(units) : wide_.position_of_utf16(units);
}

char32_t TextModel::at(std::size_t position) const {
    return narrow_ ? table_[bytes_.at(position)] : wide_.at(position);
}

std::u32string TextModel::slice(std::size_t position, std::size_t count) const {
    position = std::min(position, size());
    // Subtracting after the position is clamped avoids both an underflow and the overflow that
    // position + count could give for a huge count.
    count = std::min(count, size() - position);
    std::u32string text(count, U'\0');
    char32_t* out = text.data();
    if (narrow_) {
        bytes_.for_each(position, count, [&](std::uint8_t index) { *out++ = table_[index]; });
    } else {
        wide_.for_each(position, count, [&](char32_t c) { *out++ = c; });
    }
    return text;
}

// Index sets mean nothing for wide content, which answers as if nothing were found.
std::size_t TextModel::find_first_of(std::size_t from, const IndexSet& indices) const {
    return narrow_ ? bytes_.find_first_of(from, indices) : size();
}

namespace {

// The table positions that hold `c`.
TextModel::IndexSet positions_of(const std::u32string& table, char32_t c) {
    TextModel::IndexSet positions;
    for (std::size_t i = 0; i < table.size(); ++i) {
        positions[i] = table[i] == c;
    }
    return positions;
}

}  // namespace

// Reads the table without adding to it, unlike index_of(). A character the table lacks gives an
// empty set, for which the search returns size() at once.
std::size_t TextModel::find(char32_t c, std::size_t from) const {
    if (narrow_) {
        return find_first_of(from, positions_of(table_, c));
    }
    for (; from < size(); ++from) {
        if (wide_.at(from) == c) {
            return from;
        }
    }
    return size();
}

std::size_t TextModel::find_last(char32_t c, std::size_t before) const {
    before = std::min(before, size());
    if (narrow_) {
        return bytes_.find_last_of(before, positions_of(table_, c));
    }
    while (before-- > 0) {
        if (wide_.at(before) == c) {
            return before;
        }
    }
    return npos;
}

std::size_t TextModel::run_end(std::size_t from) const {
    return narrow_ ? bytes_.run_end(from) : wide_.run_end(from);
}

std::size_t TextModel::repeat_end(std::size_t from, std::size_t period) const {
    // A run of one character repeats itself at any period shorter than it, to its end.
    const std::size_t run = run_end(from);
    // The element at `run` differs from the repeated one, and the one `period` before it still
    // lies in the run, so the repetition ends there too. In aaaaab from 0 with period 2, the run
    // ends at 5, and so does the repetition.
    if (run >= from + period) {
        return run;
    }
    return narrow_ ? bytes_.repeat_end(from, period) : wide_.repeat_end(from, period);
}

std::span<const std::uint8_t> TextModel::indices_from(std::size_t position) const {
    return narrow_ ? bytes_.run_from(position) : std::span<const std::uint8_t>();
}

// Builds the new content apart and moves it in when complete, so a failure leaves the old text.
// Starting from an empty table, it also lets content that had gone wide be narrow again.
void TextModel::assign(std::u32string_view text) {
    TextModel fresh(segment_);
    fresh.insert(0, text);
    *this = std::move(fresh);
}

std::vector<std::span<std::uint8_t>> TextModel::assign_indices(std::u32string_view table,
                                                               std::size_t count) {
    // A set may hold a character twice: the indices drawn name positions, and each position
    // names its character; the lookup takes a character's first position.
    TextModel fresh(segment_);
    fresh.table_.assign(table.substr(0, max_table));
    // Backwards, so that the first of equal characters is remembered last and wins: for aba, a is
    // entered as 2 and then overwritten with 0.
    for (std::size_t i = fresh.table_.size(); i-- > 0;) {
        fresh.remember(fresh.table_[i], i);
    }
    // Nothing has been written yet, so each table position is marked as possibly present. The
    // caller must write only indices below the table's size, since reading looks them up
    // unchecked.
    IndexSet present;
    for (std::size_t i = 0; i < fresh.table_.size(); ++i) {
        present.set(i);
    }
    auto runs = fresh.bytes_.reset(count, present);
    *this = std::move(fresh);
    return runs;
}

// Enters or overwrites the index of a character: directly by code below 0x10000, where -1 means
// absent, and in a list sorted by character above it. U+00E9 is 233, so it makes lookup_ 234
// entries long.
void TextModel::remember(char32_t c, std::size_t index) {
    if (c < 0x10000) {
        if (lookup_.size() <= c) {
            lookup_.resize(static_cast<std::size_t>(c) + 1, -1);
        }
        lookup_[c] = static_cast<std::int16_t>(index);
        return;
    }
    const auto at = std::ranges::lower_bound(lookup_beyond_, c, {},
                                             [](const auto& entry) { return entry.first; });
    if (at != lookup_beyond_.end() && at->first == c) {
        at->second = static_cast<std::uint8_t>(index);
    } else {
        lookup_beyond_.insert(at, {c, static_cast<std::uint8_t>(index)});
    }
    bytes_.mark_beyond(index);
    table_beyond_ = true;
}

// Returns the index of `c`, adding it to the table if it is new, or -1 when the table is full.
int TextModel::index_of(char32_t c) {
    if (c < 0x10000) {
        if (c < lookup_.size() && lookup_[c] >= 0) {
            return lookup_[c];
        }
    } else if (const auto at = std::ranges::lower_bound(
                   lookup_beyond_, c, {}, [](const auto& entry) { return entry.first; });
               at != lookup_beyond_.end() && at->first == c) {
        return at->second;
    }
    if (table_.size() == max_table) {
        return -1;
    }
    // Reserved first, so that the append cannot fail once the lookup names its position; otherwise
    // the lookup would point past the table's end.
    table_.reserve(max_table);
    remember(c, table_.size());
    table_ += c;
    return static_cast<int>(table_.size() - 1);
}

// Turns the bytes into characters in a store of its own and swaps it in at the end, so that a
// failure leaves the narrow content usable. The text reads the same in either form, so an
// insertion that fails afterwards has changed nothing visible.
void TextModel::widen() {
    Segments<char32_t> wide(segment_);
    std::size_t done = 0;
    for (const std::span<char32_t> run : wide.reset(bytes_.size())) {
        bytes_.for_each(done, run.size(), [&, at = run.begin()](std::uint8_t index) mutable {
            *at++ = table_[index];
        });
        done += run.size();
    }
    // Done after the runs are filled, as the count depends on the characters themselves.
    wide.count();
    Segments<std::uint8_t> none(segment_);
    wide_ = std::move(wide);
    bytes_ = std::move(none);
    narrow_ = false;
}

void TextModel::insert(std::size_t position, std::u32string_view text) {
    position = std::min(position, size());
    if (narrow_) {
        std::vector<std::uint8_t> indices(text.size());
        for (std::size_t i = 0; i < text.size() && narrow_; ++i) {
            if (const char32_t c = text[i]; c < lookup_.size() && lookup_[c] >= 0) {
                indices[i] = static_cast<std::uint8_t>(lookup_[c]);  // most characters
                continue;
            }
            const int index = index_of(text[i]);
            if (index < 0) {
                // The table is full. This ends the loop, the indices gathered so far are dropped,
                // and the whole text goes in as characters below.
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

void TextModel::replace(std::size_t position, std::size_t count, std::u32string_view text) {
    position = std::min(position, size());
    count = std::min(count, size() - position);
    // Inserting may fail for memory; removing, done after it, cannot.
    insert(position + count, text);
    // For abcdef, replacing 2 characters at 1 with XY first gives abcXYdef, then aXYdef. As the
    // new text goes in after the old, `position` still names the characters to remove.
    remove(position, count);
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
