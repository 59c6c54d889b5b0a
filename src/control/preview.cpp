// The preview page as cells: a top and a side view of the checked program's
// toolpath in Braille dots, with its time, extents and warnings beside them.
// Nothing here touches the screen; the page copies the cells in.
//
// A Braille cell has 2 x 4 dots and a terminal cell is about half as wide as
// it is tall, so a dot is about square: one scale serves both axes of a
// view and a circle stays round, unless the view's title says its upward
// axis is stretched.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "control/control.h"

namespace {

constexpr int x_axis = 0, y_axis = 1, z_axis = 2;
constexpr int dots_across = 2, dots_down = 4;  // of a cell
constexpr double farthest = 1e12;              // coordinates beyond this are not drawn
constexpr double least_share = 0.01;           // an axis that does not move spans this share of the largest
constexpr double on_travel = 1e-6;             // how far past the travel a dot still counts as inside

// What a dot shows, in rising precedence: a cell takes the colour of the
// highest among its dots.
enum ink : unsigned char { no_ink, travel_ink, rapid_ink, feed_ink, outside_ink };
constexpr unsigned char ink_attr[] = {0x07, 0x03, 0x06, 0x0F, 0x0C};  // -, cyan, brown, white, light red
constexpr unsigned char text_attr = 0x07, title_attr = 0x1F, start_attr = 0x0A, machine_attr = 0x0E;
constexpr unsigned char warning_attr = 0x0E, no_warning_attr = 0x0A;
constexpr unsigned char start_mark = 'o', machine_mark = '+', hole_mark = '*', hole_attr = 0x0D;

// The bit of dot (x, y) of a Braille cell, x 0..1 across, y 0..3 down.
constexpr unsigned char dot_bit[dots_down][dots_across] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
constexpr unsigned char two_dots = 0x12, one_dot = 0x02;  // a stretch of solid and of dotted line

// ---- the page's layout --------------------------------------------------------
constexpr preview_area views_area{1, 2, 50, 24};
constexpr int panel_column = 52, panel_width = video::columns - panel_column + 1;
constexpr int time_row = 2, extents_row = 3, legend_row = 13, warnings_row = 17;
constexpr int legend_second_column = 66;

// ---- cells --------------------------------------------------------------------
bool on_screen(int column, int row) {
    return column >= 1 && column <= video::columns && row >= 1 && row <= video::rows;
}

void blank(preview_grid* grid, const preview_area& area) {
    for (int row = area.row; row < area.row + area.rows; ++row)
        for (int column = area.column; column < area.column + area.columns; ++column) {
            if (!on_screen(column, row)) continue;
            grid->text[row - 1][column - 1] = video::make_cell(' ', text_attr);
            grid->dots[row - 1][column - 1] = 0;
        }
}

void put(preview_grid* grid, int column, int row, unsigned char ch, unsigned char attr) {
    if (!on_screen(column, row)) return;
    grid->text[row - 1][column - 1] = video::make_cell(ch, attr);
    grid->dots[row - 1][column - 1] = 0;
}

void put_braille(preview_grid* grid, int column, int row, unsigned char dots, unsigned char attr) {
    if (!on_screen(column, row)) return;
    grid->text[row - 1][column - 1] = video::make_cell(' ', attr);
    grid->dots[row - 1][column - 1] = video::make_braille(dots);
}

// Writes `text` from (column, row), at most `width` cells of it; a control
// character shows as a blank.
void put_text(preview_grid* grid, int column, int row, const std::string& text, unsigned char attr,
              int width = video::columns) {
    const int shown = std::min(static_cast<int>(text.size()), width);
    for (int i = 0; i < shown; ++i) {
        const auto ch = static_cast<unsigned char>(text[i]);
        put(grid, column + i, row, ch < ' ' ? ' ' : ch, attr);
    }
}

// ---- what the views take in -----------------------------------------------------
bool drawable(const double* p) {
    return std::all_of(p, p + 3, [](double c) { return std::fabs(c) <= farthest; });  // also false for NaN
}

// The box of machine coordinates (X, Y, Z) that the views show.
struct extent {
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool any[3] = {false, false, false};
    bool flat[3] = {false, false, false};  // widened: the program does not move along it

    void take_in(int k, double c) {
        if (!(std::fabs(c) <= farthest)) return;
        lo[k] = any[k] ? std::min(lo[k], c) : c;
        hi[k] = any[k] ? std::max(hi[k], c) : c;
        any[k] = true;
    }
    void take_in(const double* p) {
        if (!drawable(p)) return;
        for (int k = 0; k < 3; ++k) take_in(k, p[k]);
    }
    // An axis without a working length has no end to take in.
    void take_in_travel(const double* lo_end, const double* hi_end) {
        for (int k = 0; k < 3; ++k) {
            take_in(k, lo_end[k]);
            take_in(k, hi_end[k]);
        }
    }
    double span(int k) const { return hi[k] - lo[k]; }
    // An axis that does not move gets a small span about its place, so that
    // the scale stays finite.
    void widen_flat_axes() {
        const double largest = std::max({span(x_axis), span(y_axis), span(z_axis)});
        const double least = largest > 0 ? largest * least_share : 1;
        for (int k = 0; k < 3; ++k)
            if (span(k) < least) {
                const double middle = (lo[k] + hi[k]) / 2;
                lo[k] = middle - least / 2, hi[k] = middle + least / 2;
                flat[k] = true;
            }
    }
};

extent view_extent(const job_check& check, const double machine[4], preview_framing framing) {
    extent e;
    if (framing == preview_framing::travel) e.take_in_travel(check.travel_min, check.travel_max);
    e.take_in(check.start);
    e.take_in(machine);
    for (const check_segment& s : check.path) {
        e.take_in(s.from);
        e.take_in(s.to);
    }
    e.widen_flat_axes();
    return e;
}

// ---- one view -----------------------------------------------------------------------
// X across and `up` (Y or Z) upwards, in the dots of the cells from
// (column, row) on.
struct view {
    int up;
    int column, row;       // top-left cell of the drawing, screen position
    int width, height;     // dots
    double left, top;      // X at dot column 0 (less `offset`), `up` at dot row 0
    double offset;         // dots before X = `left`: the drawing stands in the middle
    double scale;          // dots per unit across
    double up_scale;       // dots per unit upwards: `scale`, or a whole multiple of it (stretched)

    double across_dot(const double* p) const { return offset + (p[x_axis] - left) * scale; }
    double up_dot(const double* p) const { return (top - p[up]) * up_scale; }
};

// The dots and their inks as they are set; a cell's colour is settled at the end.
struct canvas {
    preview_grid* grid;
    ink inks[video::rows][video::columns] = {};

    void set(const view& v, long x, long y, ink kind) {
        if (x < 0 || y < 0 || x >= v.width || y >= v.height) return;
        const int column = v.column + static_cast<int>(x / dots_across), row = v.row + static_cast<int>(y / dots_down);
        if (!on_screen(column, row)) return;
        video::braille& cell = grid->dots[row - 1][column - 1];
        cell = video::make_braille(static_cast<unsigned char>((cell & 0xFF) | dot_bit[y % dots_down][x % dots_across]));
        inks[row - 1][column - 1] = std::max(inks[row - 1][column - 1], kind);
    }
    void settle_colours() {
        for (int r = 0; r < video::rows; ++r)
            for (int c = 0; c < video::columns; ++c)
                if (inks[r][c] != no_ink) grid->text[r][c] = video::make_cell(' ', ink_attr[inks[r][c]]);
    }
    // The cell (column, row) where point `p` is marked; false for none.
    static bool cell_of(const view& v, const double* p, int* column, int* row) {
        if (!drawable(p)) return false;
        const long x = std::clamp(std::lround(v.across_dot(p)), 0L, long(v.width - 1));
        const long y = std::clamp(std::lround(v.up_dot(p)), 0L, long(v.height - 1));
        *column = v.column + int(x / dots_across);
        *row = v.row + int(y / dots_down);
        return true;
    }
    void mark(const view& v, const double* p, unsigned char ch, unsigned char attr) {
        int column, row;
        if (cell_of(v, p, &column, &row)) put(grid, column, row, ch, attr);
    }
};

// The part [t0, t1] of the line from `from` to `to` (`axes` coordinates)
// that lies within the box from `lo` to `hi`; false when none does. An end
// of the box may be infinite.
bool clip(const double* from, const double* to, const double* lo, const double* hi, int axes, double* t0,
          double* t1) {
    *t0 = 0, *t1 = 1;
    for (int k = 0; k < axes; ++k) {
        const double d = to[k] - from[k];
        const double p[2] = {-d, d}, q[2] = {from[k] - lo[k], hi[k] - from[k]};
        for (int i = 0; i < 2; ++i) {
            if (p[i] == 0) {
                if (q[i] < 0) return false;
                continue;
            }
            const double t = q[i] / p[i];
            if (p[i] < 0) *t0 = std::max(*t0, t);
            else *t1 = std::min(*t1, t);
        }
    }
    return *t0 <= *t1;
}

// The part [inside_from, inside_to] of a move that stays within the travel,
// in any axis, the ones a view does not show included: the top view shows
// where a plunge too deep lies, the side view why. Empty (from > to) when
// the whole move lies beyond.
struct travel_part {
    double inside_from = 1, inside_to = 0;
    // Whether the stretch [a, b] of the move leaves the travel.
    bool leaves(double a, double b) const { return inside_from > inside_to || a < inside_from || b > inside_to; }
};

travel_part part_within_travel(const job_check& check, const double* from, const double* to) {
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k) lo[k] = check.travel_min[k] - on_travel, hi[k] = check.travel_max[k] + on_travel;
    travel_part part;
    if (!clip(from, to, lo, hi, 3, &part.inside_from, &part.inside_to)) part = travel_part{};
    return part;
}

// A straight line, every dot of it, or every other one for a rapid; a dot
// that stands for a stretch of the move beyond the travel is red. Zoomed
// in on the program, the travel's frame may reach far beyond the view: only
// the part within it is drawn.
void draw_line(canvas& cv, const view& v, const double* from, const double* to, ink kind, const job_check* check) {
    if (!drawable(from) || !drawable(to)) return;
    const double a[2] = {v.across_dot(from), v.up_dot(from)}, b[2] = {v.across_dot(to), v.up_dot(to)};
    const double lo[2] = {-0.5, -0.5}, hi[2] = {v.width - 0.5, v.height - 0.5};
    double t0, t1;
    if (!clip(a, b, lo, hi, 2, &t0, &t1)) return;
    const travel_part travel = check ? part_within_travel(*check, from, to) : travel_part{0, 1};
    const long steps = std::lround(std::ceil(std::max(std::fabs(b[0] - a[0]), std::fabs(b[1] - a[1])) * (t1 - t0)));
    const double half = steps == 0 ? (t1 - t0) / 2 : (t1 - t0) / double(steps) / 2;  // of a dot's stretch
    for (long i = 0; i <= steps; ++i) {
        if (kind == rapid_ink && i % 2 == 1) continue;
        const double f = steps == 0 ? (t0 + t1) / 2 : t0 + (t1 - t0) * double(i) / double(steps);
        const ink shown = travel.leaves(std::max(t0, f - half), std::min(t1, f + half)) ? outside_ink : kind;
        cv.set(v, std::lround(a[0] + (b[0] - a[0]) * f), std::lround(a[1] + (b[1] - a[1]) * f), shown);
    }
}

// The frame of the travel: an edge at each end that the axis has; one
// without a working length leaves its edges out and the others run across
// the whole view.
void draw_travel(canvas& cv, const view& v, const job_check& check, const extent& e) {
    const int axes[2] = {x_axis, v.up};
    for (int i = 0; i < 2; ++i) {
        const int along = axes[i], across = axes[1 - i];
        const bool bounded = std::isfinite(check.travel_min[across]) && std::isfinite(check.travel_max[across]);
        const double from = bounded ? check.travel_min[across] : e.lo[across];
        const double to = bounded ? check.travel_max[across] : e.hi[across];
        for (double at : {check.travel_min[along], check.travel_max[along]}) {
            double a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
            a[along] = b[along] = at;
            a[across] = from, b[across] = to;
            draw_line(cv, v, a, b, travel_ink, nullptr);
        }
    }
}

void draw_moves(canvas& cv, const view& v, const job_check& check, const extent& e) {
    draw_travel(cv, v, check, e);
    for (const check_segment& s : check.path) draw_line(cv, v, s.from, s.to, s.rapid ? rapid_ink : feed_ink, &check);
}

// The drilled holes, then the start, then the machine position: it is the
// one the operator looks for. Where the start and the machine fall in one
// cell, the start stands in the cell beside it, so that both show.
void draw_marks(canvas& cv, const view& v, const job_check& check, const double machine[4]) {
    for (const std::array<double, 3>& hole : check.holes) cv.mark(v, hole.data(), hole_mark, hole_attr);
    int start_column, start_row, machine_column, machine_row;
    const bool start_shown = canvas::cell_of(v, check.start, &start_column, &start_row);
    const bool machine_shown = canvas::cell_of(v, machine, &machine_column, &machine_row);
    if (start_shown && machine_shown && start_column == machine_column && start_row == machine_row)
        start_column += start_column > v.column ? -1 : 1;
    if (start_shown) put(cv.grid, start_column, start_row, start_mark, start_attr);
    if (machine_shown) put(cv.grid, machine_column, machine_row, machine_mark, machine_attr);
}

// The scale at which both views fit one above the other in `area` under
// their title rows, the rows parted between them at their best; 0 when the
// area is too small. When that leaves half the rows or more blank, they go
// to the views whose upward axis the program moves along, which are
// stretched upwards by a whole factor (1: not stretched) to fill them: a
// long thin program is not drawn as two lines over a blank page.
struct views_layout {
    double scale = 0;
    int top_rows = 0, side_rows = 0;
    int top_stretch = 1, side_stretch = 1;
};

// The whole factor by which a view of `rows` rows stretches `span` upwards
// beyond `scale`; 1 when it would be less than two.
int stretch_to_fill(int rows, double span, double scale) {
    const double factor = std::floor((rows * dots_down - 1) / (span * scale));
    return factor >= 2 && factor < 1e6 ? int(factor) : 1;
}

views_layout lay_out(const extent& e, const preview_area& area) {
    views_layout best;
    const int drawing_rows = area.rows - 2, width = area.columns * dots_across;
    const double across = (width - 1) / e.span(x_axis);
    for (int top = 1; top < drawing_rows; ++top) {
        const double scale = std::min({across, (top * dots_down - 1) / e.span(y_axis),
                                       ((drawing_rows - top) * dots_down - 1) / e.span(z_axis)});
        if (scale > best.scale) best.scale = scale;
    }
    if (best.scale <= 0) return best;
    auto rows_for = [&](int axis) { return int(std::ceil((e.span(axis) * best.scale + 1) / dots_down - 1e-9)); };
    best.top_rows = rows_for(y_axis);
    best.side_rows = rows_for(z_axis);
    // stretched only when one scale would leave half the rows or more blank
    const int spare = drawing_rows - best.top_rows - best.side_rows;
    const bool top_needs = !e.flat[y_axis], side_needs = !e.flat[z_axis];
    if (2 * spare < drawing_rows || !(top_needs || side_needs)) return best;
    const int to_top = top_needs && side_needs ? spare / 2 : top_needs ? spare : 0, to_side = spare - to_top;
    if (to_top > 0) best.top_stretch = stretch_to_fill(best.top_rows + to_top, e.span(y_axis), best.scale);
    if (to_side > 0) best.side_stretch = stretch_to_fill(best.side_rows + to_side, e.span(z_axis), best.scale);
    if (best.top_stretch > 1) best.top_rows += to_top;
    if (best.side_stretch > 1) best.side_rows += to_side;
    return best;
}

view make_view(const extent& e, const views_layout& layout, const preview_area& area, int up, int row, int rows,
               int stretch) {
    const int width = area.columns * dots_across;
    return view{up,           area.column, row, width, rows * dots_down, e.lo[x_axis], e.hi[up],
                ((width - 1) - e.span(x_axis) * layout.scale) / 2, layout.scale, layout.scale * stretch};
}

// A view's title, with the stretch of its upward axis when it has one:
// "Top X-Y, Y x25".
std::string view_title(const char* name, char up, int stretch) {
    return stretch > 1 ? std::string(name) + ", " + up + " x" + std::to_string(stretch) : std::string(name);
}

// ---- the panel beside the views ---------------------------------------------------
std::string formatted(const char* format, double a, double b = 0) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::string time_text(double seconds) {
    if (!(seconds >= 0)) return "unknown";
    if (seconds < 60) return formatted("%.1f s", seconds);
    const double whole = std::round(seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%.0f:%02d:%02d", std::floor(whole / 3600), int(std::fmod(whole / 60, 60)),
                  int(std::fmod(whole, 60)));
    return text;
}

bool in_inch(const job_check& check) { return check.units == "inch"; }

void put_extents(preview_grid* grid, int row, const char* label, const double* lo, const double* hi, bool inch) {
    const char* number = inch ? "%9.4f %9.4f" : "%9.3f %9.3f";
    const char axes[] = {'X', 'Y', 'Z'};
    for (int k = 0; k < 3; ++k) {
        std::string line = k == 0 ? label : "";
        line.resize(8, ' ');
        line += axes[k];
        line += ' ';
        const bool ends = std::isfinite(lo[k]) && std::isfinite(hi[k]);
        line += ends ? formatted(number, lo[k], hi[k]) : "no working length";
        put_text(grid, panel_column, row + k, line, text_attr, panel_width);
    }
}

void put_legend_entry(preview_grid* grid, int column, int row, unsigned char dots, ink kind, const char* name) {
    for (int i = 0; i < 2; ++i) put_braille(grid, column + i, row, dots, ink_attr[kind]);
    put_text(grid, column + 3, row, name, text_attr);
}

void put_legend(preview_grid* grid) {
    put_legend_entry(grid, panel_column, legend_row, two_dots, feed_ink, "feed");
    put_legend_entry(grid, legend_second_column, legend_row, one_dot, rapid_ink, "rapid");
    put_legend_entry(grid, panel_column, legend_row + 1, two_dots, travel_ink, "travel");
    put_legend_entry(grid, legend_second_column, legend_row + 1, two_dots, outside_ink, "past travel");
    put(grid, panel_column, legend_row + 2, start_mark, start_attr);
    put_text(grid, panel_column + 3, legend_row + 2, "start", text_attr);
    put(grid, legend_second_column, legend_row + 2, machine_mark, machine_attr);
    put_text(grid, legend_second_column + 3, legend_row + 2, "machine", text_attr);
    put(grid, panel_column, legend_row + 3, hole_mark, hole_attr);
    put_text(grid, panel_column + 3, legend_row + 3, "drilled hole", text_attr);
}

// `text` as the screen can show it: printable ASCII as it is, any other
// byte of a program's text escaped ("\x7f", "\u00e9" for a character of
// UTF-8), never raw.
std::string shown_text(const std::string& text) {
    std::string out;
    char code[16];
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b < 0x7f) {
            out += char(b);
            ++i;
            continue;
        }
        // the length and first bits of a UTF-8 sequence, and whether it is one
        const int length = b >= 0xf0 && b < 0xf5 ? 4 : b >= 0xe0 ? 3 : b >= 0xc2 && b < 0xe0 ? 2 : 1;
        unsigned long point = length == 4 ? b & 0x07u : length == 3 ? b & 0x0fu : b & 0x1fu;
        bool sequence = length > 1 && i + length <= text.size();
        for (int k = 1; sequence && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            sequence = (next & 0xc0) == 0x80;
            point = point << 6 | (next & 0x3fu);
        }
        const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
        sequence = sequence && point >= least[length] && point <= 0x10ffff && !(point >= 0xd800 && point < 0xe000);
        if (sequence) {
            std::snprintf(code, sizeof code, point > 0xffff ? "\\U%08lx" : "\\u%04lx", point);
            i += size_t(length);
        } else {
            std::snprintf(code, sizeof code, "\\x%02x", b);
            ++i;
        }
        out += code;
    }
    return out;
}

std::string warning_text(const check_warning& w) {
    std::string where = w.file.empty() ? "" : w.file + " ";
    if (w.line > 0) where += "Line " + std::to_string(w.line);
    return shown_text(where.empty() ? w.text : where + ": " + w.text);
}

// `text` in rows: the first `width` wide, the others `width - 2` (they are
// indented), each ending at a blank where one lets it; a word longer than
// a row is split. Nothing is left out.
std::vector<std::string> wrapped(const std::string& text, int width) {
    std::vector<std::string> rows;
    size_t at = 0;
    while (at < text.size()) {
        const size_t w = size_t(rows.empty() ? width : width - 2);
        if (text.size() - at <= w) {
            rows.push_back(text.substr(at));
            break;
        }
        const size_t blank = text.rfind(' ', at + w);
        const bool at_word = blank != std::string::npos && blank > at;
        rows.push_back(text.substr(at, at_word ? blank - at : w));
        at = at_word ? blank + 1 : at + w;
    }
    return rows;
}

// The findings under the dry run's words and counts ("Leaves the
// travel: 6", "Warnings: 0"), then the stop, the moves that
// leave the travel and the warnings, each wrapped at words over as many
// rows as it needs, as many as fit; then "and N more".
void put_warnings(preview_grid* grid, const job_check& check) {
    const long travel_total = std::max(check.travel_total, long(check.travel_warnings.size()));
    const long total = long(check.stops) + travel_total + long(check.warnings.size());
    if (total == 0) {
        put_text(grid, panel_column, warnings_row, "No Warnings", no_warning_attr);
        return;
    }
    put_text(grid, panel_column, warnings_row, "Leaves the travel: " + std::to_string(travel_total),
             travel_total > 0 ? ink_attr[outside_ink] : text_attr, panel_width);
    put_text(grid, panel_column, warnings_row + 1, "Warnings: " + std::to_string(check.warnings.size()),
             check.warnings.empty() ? text_attr : warning_attr, panel_width);
    struct entry {
        std::string text;
        unsigned char attr;
    };
    std::vector<entry> entries;
    if (check.stops)
        entries.push_back({"Stops at " + warning_text(check.stop), ink_attr[outside_ink]});
    for (const check_warning& w : check.travel_warnings) entries.push_back({warning_text(w), ink_attr[outside_ink]});
    for (const check_warning& w : check.warnings) entries.push_back({warning_text(w), warning_attr});
    int row = warnings_row + 2;
    long shown = 0;
    for (const entry& e : entries) {
        const std::vector<std::string> rows = wrapped(e.text, panel_width);
        const bool last = shown + 1 == total;
        if (row + int(rows.size()) - 1 > video::rows - (last ? 0 : 1)) break;
        for (size_t k = 0; k < rows.size(); ++k)
            put_text(grid, panel_column + (k ? 2 : 0), row + int(k), rows[k], e.attr, panel_width - (k ? 2 : 0));
        row += int(rows.size());
        ++shown;
    }
    if (shown < total) put_text(grid, panel_column, row, "and " + std::to_string(total - shown) + " more", text_attr);
}

void put_panel(preview_grid* grid, const job_check& check) {
    const bool inch = in_inch(check);
    put_text(grid, panel_column, time_row, "Machine Time  " + time_text(check.machine_time_s), text_attr);
    char heading[64];
    std::snprintf(heading, sizeof heading, "%-10s%9s %9s", inch ? "Extents in" : "Extents mm", "Min", "Max");
    put_text(grid, panel_column, extents_row, heading, text_attr, panel_width);
    put_extents(grid, extents_row + 1, "Program", check.program_min, check.program_max, inch);
    put_extents(grid, extents_row + 4, "Machine", check.machine_min, check.machine_max, inch);
    put_extents(grid, extents_row + 7, "Travel", check.travel_min, check.travel_max, inch);
    put_legend(grid);
    put_warnings(grid, check);
}

std::string state_line(const job_check& check) {
    switch (check.state) {
    case job_check::running: return "Program Check In Progress.";
    case job_check::failed: return "Program Check Failed: " + check.failure;
    default: return "No Program Loaded";
    }
}

}  // namespace

void draw_preview_views(const job_check& check, const double machine[4], preview_framing framing,
                        const preview_area& area, preview_grid* grid) {
    blank(grid, area);
    const extent e = view_extent(check, machine, framing);
    const views_layout layout = lay_out(e, area);
    if (layout.scale <= 0) return;
    const int top_row = area.row + 1, side_row = top_row + layout.top_rows + 1;
    const view top = make_view(e, layout, area, y_axis, top_row, layout.top_rows, layout.top_stretch);
    const view side = make_view(e, layout, area, z_axis, side_row, layout.side_rows, layout.side_stretch);
    put_text(grid, area.column, area.row, view_title("Top X-Y", 'Y', layout.top_stretch), text_attr, area.columns);
    put_text(grid, area.column, side_row - 1, view_title("Side X-Z", 'Z', layout.side_stretch), text_attr,
             area.columns);
    canvas cv{grid};
    draw_moves(cv, top, check, e);
    draw_moves(cv, side, check, e);
    cv.settle_colours();
    draw_marks(cv, top, check, machine);
    draw_marks(cv, side, check, machine);
}

void draw_preview(const job_check& check, const double machine[4], const char* name, preview_framing framing,
                  preview_grid* grid) {
    blank(grid, {1, 1, video::columns, video::rows});
    const bool done = check.state == job_check::done;
    const char* keys = !done ? "<Esc> To Exit  "
                       : framing == preview_framing::travel ? "<Z> Zoom In  <Esc> To Exit  "
                                                            : "<Z> Zoom Out  <Esc> To Exit  ";
    std::string title = std::string(" Preview: ") + name;
    title.resize(video::columns, ' ');
    const size_t keys_length = std::strlen(keys);
    title.replace(video::columns - keys_length, keys_length, keys);
    put_text(grid, 1, 1, title, title_attr);
    if (!done) {
        put_text(grid, 2, 3, state_line(check), text_attr, video::columns - 2);
        return;
    }
    draw_preview_views(check, machine, framing, views_area, grid);
    put_panel(grid, check);
}
