#pragma once

#include <cstddef>

namespace window {

// How many code points a grapheme cluster holds at most to rows and moves: a longer one (a base
// with thousands of marks, a long chain of jamo) is cut at every multiple of this in the text, so
// that shaping and stepping cost what a short cluster does. Unicode's stream-safe text format
// allows 30 non-starters in a row, so no text of real use is cut.
constexpr std::size_t cluster_cut = 32;

// The Unicode rules of the row layout and the caret's moves, in one place, as QTextLayout,
// HarfBuzz and QTextBoundaryFinder apply them.

bool is_regional_indicator(char32_t c);

// Marks, format characters and lone surrogates: what never starts a cluster of its own.
bool is_mark_or_format(char32_t c);

// Whether a grapheme cluster may go on past `c` into what follows it (CR before LF, joiners and
// other format characters, the prepended signs of a few scripts), Hangul aside.
bool joins_after(char32_t c);
// Whether `c` may continue the cluster before it (marks, format characters, regional indicators,
// skin tones, kana sound marks), Hangul aside.
bool joins_before(char32_t c);

// Whether a cluster boundary lies between `before` and `after` whatever the text around them,
// so that a boundary finder may start or end there. Exact for Hangul jamo and syllables, controls
// and separators and what the general rules break; false where more context decides (regional
// indicators pair up, an emoji after a joiner) and, to be safe, next to a format character or a
// spacing mark.
bool certain_boundary(char32_t before, char32_t after);

// A character that may take exactly one cell of a monospaced font, alone in its cluster: no
// control, nothing that may join a neighbour, nothing written right to left.
bool may_be_one_cell(char32_t c);

// Whether QTextLayout lets `c`, starting a cluster, hang past the end of a row: a space that is
// not a no-break one.
bool hangs(char32_t c);

// Whether HarfBuzz, shaping as QTextLayout does, takes `c` into the glyph cluster of the
// character before it, `before`: marks, skin tones, joiners and a pictograph after one, kana
// sound marks and tags. QTextLayout breaks rows only between glyph clusters.
bool continues_glyph(char32_t before, char32_t c);

}  // namespace window
