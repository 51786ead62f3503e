#pragma once

namespace window {

// The Unicode rules that the row layout and the caret's moves share, as QTextLayout and
// QTextBoundaryFinder apply them.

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

// A character that may take exactly one cell of a monospaced font, alone in its cluster.
bool may_be_one_cell(char32_t c);

}  // namespace window
