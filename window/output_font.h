#pragma once

#include <QFont>

#include <string_view>
#include <thread>

namespace window {

// Reads the system's font configuration, and matches the generic families that Qt's own theme
// names its fonts by, on a thread of its own, ready when the toolkit first asks for a font:
// started before the QApplication is made, and joined once it is, before any font is named.
std::jthread read_fonts_ahead();

// Names the toolkit's default font by the family of the face it stands for, where it was a
// generic one: Qt then finds the face without sorting every installed font once per script.
void name_default_font_by_face();

// Whether every character of `characters` is in `font`'s face and takes the same advance there,
// read from the face's own advances rather than from what fontconfig says of it.
bool has_one_advance(const QFont& font, std::u32string_view characters);

// The output area's font: `system_fixed` if every character of the nine sets takes one advance in
// it, otherwise the first of the usual monospaced families (on Windows Consolas and Courier New),
// at the same size, that does; named by the family of the face it stands for.
QFont choose_output_font(const QFont& system_fixed);

}  // namespace window
