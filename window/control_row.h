#pragma once

#include <QSize>

#include <cstddef>
#include <span>

class QWidget;

namespace window {

struct Placement {
    QWidget* control;
    QSize size;  // natural size
    double x;    // left edge, or the centre when `centred`
    double y;
    bool centred;
    bool joins_previous;  // a field stays on the line of its label
};

// What the row must keep clear of: the Help button in the top-right corner, and the window's
// right edge.
struct RowLimits {
    int help_left;
    int help_bottom;
    int window_width;
};

// Puts the controls at their given positions where one row holds them all, moving them only as
// far as keeps every gap at least a few pixels and the row clear of Help; control `narrowable`
// narrows, down to `min_width`, only when the row cannot fit otherwise. Where even that pushes
// the first control off its place, the controls flow onto further lines, in order, labels with
// their fields. Returns the bottom edge of the lowest control.
int place_row(std::span<const Placement> row, std::size_t narrowable, int min_width,
              const RowLimits& limits);

}  // namespace window
