// Checked programs made up for the preview's tests, and the preview's cells
// read back as text.
#pragma once
#include <cmath>
#include <initializer_list>
#include <string>

#include "control/control.h"

namespace preview_drawing {

struct point {
    double x, y, z;
};

inline check_segment move(bool rapid, point from, point to, long line = 0) {
    return check_segment{rapid, line, {from.x, from.y, from.z, 0}, {to.x, to.y, to.z, 0}};
}
inline check_segment feed(point from, point to) { return move(false, from, to); }
inline check_segment rapid(point from, point to) { return move(true, from, to); }

// A done check of the moves `path` from `start`, on a machine whose travel
// is the box from `lo` to `hi`.
inline job_check checked(point lo, point hi, point start, std::initializer_list<check_segment> path = {}) {
    job_check c{};
    c.state = job_check::done;
    const point corners[] = {lo, hi, start};
    double* fields[] = {c.travel_min, c.travel_max, c.start};
    for (int i = 0; i < 3; ++i) {
        fields[i][0] = corners[i].x, fields[i][1] = corners[i].y, fields[i][2] = corners[i].z, fields[i][3] = 0;
    }
    c.path = path;
    return c;
}

// A feed path through `points`, one segment from each to the next.
inline void add_feed(job_check* c, const std::initializer_list<point>& points) {
    const point* previous = nullptr;
    for (const point& p : points) {
        if (previous) c->path.push_back(feed(*previous, p));
        previous = &p;
    }
}

// The UTF-8 text of a cell as a terminal with Unicode shows it (code page
// 437 characters above 127 are not used by the preview and show as '?').
inline std::string glyph(const preview_grid& g, int column, int row) {
    const video::braille b = g.dots[row - 1][column - 1];
    if (b & video::braille_shown) {
        const unsigned code = 0x2800 + (b & 0xFF);
        return {char(0xE0 | code >> 12), char(0x80 | (code >> 6 & 0x3F)), char(0x80 | (code & 0x3F))};
    }
    const unsigned char ch = video::cell_char(g.text[row - 1][column - 1]);
    return std::string(1, ch < 128 ? char(ch) : '?');
}

// The cells of `area` as rows of text.
inline std::string glyphs(const preview_grid& g, const preview_area& a) {
    std::string out;
    for (int r = a.row; r < a.row + a.rows; ++r) {
        for (int c = a.column; c < a.column + a.columns; ++c) out += glyph(g, c, r);
        out += '\n';
    }
    return out;
}

// What colours the cells of `area`: per cell a letter for the colour of its
// dots (f feed, r rapid, t travel, x past the travel) or of its mark (s
// start, m machine), else '.'.
inline std::string colours(const preview_grid& g, const preview_area& a) {
    std::string out;
    for (int r = a.row; r < a.row + a.rows; ++r) {
        for (int c = a.column; c < a.column + a.columns; ++c) {
            const video::cell cell = g.text[r - 1][c - 1];
            const bool dots = g.dots[r - 1][c - 1] & video::braille_shown;
            char letter = '.';
            switch (video::cell_attr(cell)) {
            case 0x0F: letter = dots ? 'f' : '.'; break;
            case 0x06: letter = 'r'; break;
            case 0x03: letter = 't'; break;
            case 0x0C: letter = 'x'; break;
            case 0x0A: letter = 's'; break;
            case 0x0E: letter = 'm'; break;
            default: break;
            }
            out += letter;
        }
        out += '\n';
    }
    return out;
}

// The characters of a row of the page from `column`, `length` of them.
inline std::string text_at(const preview_grid& g, int column, int row, int length) {
    std::string out;
    for (int c = column; c < column + length; ++c) out += glyph(g, c, row);
    return out;
}

}  // namespace preview_drawing
