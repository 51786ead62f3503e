/*
 * Lays out a row of controls beside the Help button, working on plain rectangles first and
 * touching the widgets only at the end. A one-row placement is tried first, and its first box
 * doubles as the signal: if it was pushed left of its place, the row did not fit and the boxes are
 * computed afresh on several lines. The row must not be empty, and its first control's x is read
 * as a left edge.
 */
#include "control_row.h"

#include <QRect>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace window {

namespace {

constexpr int min_gap = 4;
constexpr int unit_gap = 10;  // between a field and the next label or button, once flowed
constexpr int line_gap = 5;

// The boxes of the one-row placement; the first may be pushed left of its place, even off the
// window, when the row is too long.
std::vector<QRect> one_row(std::span<const Placement> row, std::size_t narrowable, int min_width,
                           int right_limit) {
    std::vector<QRect> boxes;
    // Starts one gap below zero because n controls have n - 1 gaps: widths 50, 60 and 70 need -4 +
    // 54 + 64 + 74 = 188.
    int needed = -min_gap;
    for (const auto& place : row) {
        const double left = place.centred ? place.x - place.size.width() / 2.0 : place.x;
        const double top = place.centred ? place.y - place.size.height() / 2.0 : place.y;
        boxes.emplace_back(QPoint(qRound(left), qRound(top)), place.size);
        needed += place.size.width() + min_gap;
    }
    // Measured as if the controls were packed at the smallest gaps, so wide gaps are used up
    // before anything narrows.
    const int overflow = boxes.front().left() + needed - right_limit;
    if (overflow > 0) {
        QRect& box = boxes[narrowable];
        box.setWidth(std::max(min_width, box.width() - overflow));
    }
    // Pushes overlapping boxes right. QRect::right() is the last pixel inside, hence the + 1:
    // after a box covering 0 to 49, the next starts at 54 or later.
    for (std::size_t i = 1; i < boxes.size(); ++i) {
        boxes[i].moveLeft(std::max(boxes[i].left(), boxes[i - 1].right() + 1 + min_gap));
    }
    // Then back from the right limit, which is exclusive, pushing boxes left only as far as
    // needed. This pass alone can move the first box.
    boxes.back().moveRight(std::min(boxes.back().right(), right_limit - 1));
    for (std::size_t i = boxes.size() - 1; i > 0; --i) {
        boxes[i - 1].moveRight(std::min(boxes[i - 1].right(), boxes[i].left() - 1 - min_gap));
    }
    return boxes;
}

// The boxes flowed onto as many lines as they need, each line's controls centred on its middle.
std::vector<QRect> flowed(std::span<const Placement> row, std::size_t narrowable, int min_width,
                          const RowLimits& limits) {
    const int left = qRound(row.front().x);
    int line_top = static_cast<int>(std::ranges::min(row, {}, &Placement::y).y);
    int line_height = 0;
    int x = left;
    std::vector<QRect> boxes(row.size());
    std::vector<std::size_t> line;  // the controls of the current line
    // Vertical centring waits until the line is complete, since a later control may be taller.
    const auto finish_line = [&] {
        for (const std::size_t i : line) {
            boxes[i].moveTop(line_top + (line_height - boxes[i].height()) / 2);
        }
        line.clear();
    };
    for (std::size_t start = 0; start < row.size();) {
        std::size_t end = start + 1;
        while (end < row.size() && row[end].joins_previous) {
            ++end;
        }
        int width = -min_gap;
        for (std::size_t i = start; i < end; ++i) {
            width += row[i].size.width() + min_gap;
        }
        // Read anew at each call because `line_top` changes: a line starting level with Help stops
        // short of it, a lower one runs to a right margin equal to the left one.
        const auto right_limit = [&] {
            return line_top < limits.help_bottom + min_gap ? limits.help_left - min_gap
                                                           : limits.window_width - left;
        };
        // A group too wide for an empty line stays there; wrapping again would gain nothing.
        if (!line.empty() && x + width > right_limit()) {
            finish_line();
            line_top += line_height + line_gap;
            line_height = 0;
            x = left;
        }
        const int overflow = x + width - right_limit();
        for (std::size_t i = start; i < end; ++i) {
            QSize size = row[i].size;
            if (i == narrowable && overflow > 0) {
                size.setWidth(std::max(min_width, size.width() - overflow));
            }
            boxes[i] = QRect(QPoint(x, line_top), size);
            x += size.width() + min_gap;
            line_height = std::max(line_height, size.height());
            line.push_back(i);
        }
        // The loop has already added `min_gap`, so this makes the space between groups `unit_gap`
        // in total.
        x += unit_gap - min_gap;
        start = end;
    }
    finish_line();
    return boxes;
}

}  // namespace

int place_row(std::span<const Placement> row, std::size_t narrowable, int min_width,
              const RowLimits& limits) {
    std::vector<QRect> boxes = one_row(row, narrowable, min_width, limits.help_left - min_gap);
    if (boxes.front().left() < qRound(row.front().x)) {
        boxes = flowed(row, narrowable, min_width, limits);
    }
    int bottom = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        row[i].control->setGeometry(boxes[i]);
        bottom = std::max(bottom, boxes[i].bottom() + 1);
    }
    return bottom;
}

}  // namespace window
