// The toolpath picture: gathered while the machine moves, thinned to the
// picture's resolution as it comes, and written as SVG at the end.
//
// Both views share one scale, so X lines up between them and the side view
// shows depths in true proportion: the largest extent of the work is
// `view_px` pixels. Until the run ends the extents are only known so far;
// they can only grow, so the tolerance of the thinning taken from them is
// never coarser than the final picture allows. A point that is no number,
// or so far out that the extents would overflow, is not drawn: the tool
// vanishes from the picture there and the line starts afresh where it
// comes back.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "dryrun/dryrun.h"

namespace {

constexpr double view_px = 480;       // largest extent of the work, px
constexpr double tolerance_px = 0.2;  // how far a dropped point may lie from the line drawn, px
constexpr double pad_px = 12;         // free space around the work inside a view's frame, px
constexpr double least_box_px = 40;   // a view of an axis that does not move is this high, px
constexpr double left_px = 70, right_px = 24, above_px = 34, below_px = 44;  // margins of a view, px
constexpr double header_px = 80;      // title, extents and legend, px
constexpr int most_ticks = 10;        // a scale has about five ticks, never more than this
constexpr double same_mm = 1e-6;      // points closer than this are one, mm
constexpr double farthest_mm = 1e300;  // points beyond this are not drawn, mm
constexpr double mm_per_inch = 25.4;
constexpr double pi = 3.14159265358979;

// The picture's scale for extents `span` (mm per axis), px per mm; 0 when
// nothing moved.
double scale_for(const double span[3]) {
    const double largest = std::max({span[0], span[1], span[2]});
    return largest > same_mm ? view_px / largest : 0;
}

bool drawable(const double at[3]) {
    return std::all_of(at, at + 3, [](double c) { return std::fabs(c) <= farthest_mm; });
}

// `value` with `decimals` places, as "%.*f" writes it.
std::string fixed_text(double value, int decimals) {
    char text[400];  // the largest double written out in full, with its places
    return std::string(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr);
}

// The length of the UTF-8 sequence at `at`, 0 when it is not one.
size_t utf8_length(const std::string& text, size_t at) {
    const unsigned char lead = text[at];
    const size_t length = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3 : lead >> 3 == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
    return length;
}

// `text` as XML character data: markup characters escaped, control
// characters (not allowed in XML) dropped, bytes that are no UTF-8 (a file
// name from another encoding) shown as '?'.
std::string escaped(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8_length(text, at);
        const char ch = text[at];
        if (length == 0) out += '?';
        else if (length > 1) out.append(text, at, length);
        else if (ch == '&') out += "&amp;";
        else if (ch == '<') out += "&lt;";
        else if (ch == '>') out += "&gt;";
        else if (ch == '"') out += "&quot;";
        else if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\t') out += ch;
        at += length == 0 ? 1 : length;
    }
    return out;
}

// A pixel coordinate with one decimal, without a trailing ".0".
std::string px(double value) {
    // to_chars is several times faster than printf, for every point
    std::string s = fixed_text(value, 1);
    if (s.ends_with(".0")) s.resize(s.size() - 2);
    if (s == "-0") s = "0";
    return s;
}

// The step of a scale's ticks for a range of `range` units: 1, 2 or 5 times
// a power of ten, about five ticks.
double tick_step(double range) {
    const double raw = range / 5;
    const double power = std::pow(10, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= raw) return m * power;
    return 10 * power;
}

std::string seconds_text(double seconds) {
    if (seconds < 60) return fixed_text(seconds, 1) + " s";
    const double whole = std::round(seconds);
    char minutes[16];
    std::snprintf(minutes, sizeof minutes, ":%02d:%02d", int(std::fmod(std::floor(whole / 60), 60)),
                  int(std::fmod(whole, 60)));
    return fixed_text(std::floor(whole / 3600), 0) + minutes + " (" + fixed_text(seconds, 1) + " s)";
}

// One view of the picture: which axes it shows and where its frame is.
struct view {
    const char* name;   // "top" or "side"
    const char* label;  // its heading
    char across, up;    // axis letters
    int v_axis;         // index of the vertical axis: 1 Y, 2 Z
    double left, top;   // frame corner, px
    double width, height;  // frame size, px
    double centre_u, centre_v;  // machine coordinates at the frame's middle, mm
    double scale;               // px per mm

    double x(double u) const { return left + width / 2 + (u - centre_u) * scale; }
    double y(double v) const { return top + height / 2 - (v - centre_v) * scale; }
};

enum class mark_kind { start, end, hole };

class svg_writer {
public:
    explicit svg_writer(std::FILE* out) : out_(out) {}

    void path(const char* id, const char* style, const std::vector<polyline_thinner::vertex>& vs, const view& w) {
        std::fprintf(out_, "<path id=\"%s\" %s d=\"", id, style);
        int on_row = 0;
        for (const auto& v : vs) {
            if (v.jump) std::fputs(on_row == 0 ? "M" : "\nM", out_), on_row = 0;
            else if (++on_row % 12 == 0) std::fputc('\n', out_);
            std::fprintf(out_, "%s %s ", px(w.x(v.at.u)).c_str(), px(w.y(v.at.v)).c_str());
        }
        std::fputs("\"/>\n", out_);
    }

    // The frame of a view with its heading, grid and the scale along both
    // edges in the picture's units.
    void frame(const view& w, double unit_per_mm, const char* unit) {
        std::fprintf(out_, "<g id=\"%s-axes\">\n", w.name);
        std::fprintf(out_, "<text x=\"%s\" y=\"%s\" class=\"head\">%s</text>\n", px(w.left).c_str(),
                     px(w.top - 10).c_str(), w.label);
        std::fprintf(out_, "<rect x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" class=\"frame\"/>\n",
                     px(w.left).c_str(), px(w.top).c_str(), px(w.width).c_str(), px(w.height).c_str());
        ticks(w, true, unit_per_mm);
        ticks(w, false, unit_per_mm);
        std::fprintf(out_, "<text x=\"%s\" y=\"%s\" class=\"unit\">%c (%s)</text>\n",
                     px(w.left + w.width).c_str(), px(w.top + w.height + 36).c_str(), w.across, unit);
        std::fprintf(out_, "<text x=\"%s\" y=\"%s\" class=\"unit\">%c</text>\n", px(w.left - 8).c_str(),
                     px(w.top - 10).c_str(), w.up);
        std::fputs("</g>\n", out_);
    }

    void mark(mark_kind kind, double x, double y) {
        if (kind == mark_kind::end) {
            std::fprintf(out_, "<rect class=\"end\" x=\"%s\" y=\"%s\" width=\"8\" height=\"8\"/>\n",
                         px(x - 4).c_str(), px(y - 4).c_str());
            return;
        }
        const bool start = kind == mark_kind::start;
        std::fprintf(out_, "<circle class=\"%s\" cx=\"%s\" cy=\"%s\" r=\"%s\"/>\n", start ? "start" : "hole",
                     px(x).c_str(), px(y).c_str(), start ? "7" : "4");
    }

private:
    // Ticks, grid lines and numbers along the bottom edge (`across`) or the
    // left edge of a view.
    void ticks(const view& w, bool across, double unit_per_mm) {
        const double half = (across ? w.width : w.height) / 2 / w.scale;  // mm
        const double centre = across ? w.centre_u : w.centre_v;
        const double low = (centre - half) * unit_per_mm, high = (centre + half) * unit_per_mm;
        const double step = tick_step(high - low);
        const int decimals = std::max(0, int(-std::floor(std::log10(step))));
        const double first = std::ceil(low / step);
        // counted, not stepped: far from zero a step may be lost in the rounding
        for (int i = 0; i <= most_ticks; ++i) {
            const double t = (first + i) * step;
            if (t > high + step * 1e-9) break;
            const double at = t / unit_per_mm;
            const std::string number = fixed_text(std::fabs(t) < step * 1e-9 ? 0.0 : t, decimals);
            if (across) {
                const std::string x = px(w.x(at));
                std::fprintf(out_, "<line class=\"grid\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\"/>", x.c_str(),
                             px(w.top).c_str(), x.c_str(), px(w.top + w.height + 5).c_str());
                std::fprintf(out_, "<text x=\"%s\" y=\"%s\" class=\"tick\">%s</text>\n", x.c_str(),
                             px(w.top + w.height + 18).c_str(), number.c_str());
            } else {
                const std::string y = px(w.y(at));
                std::fprintf(out_, "<line class=\"grid\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\"/>",
                             px(w.left - 5).c_str(), y.c_str(), px(w.left + w.width).c_str(), y.c_str());
                std::fprintf(out_, "<text x=\"%s\" y=\"%s\" class=\"tick up\">%s</text>\n", px(w.left - 8).c_str(),
                             px(w.y(at) + 4).c_str(), number.c_str());
            }
        }
    }

    std::FILE* out_;
};

const char* const styles =
    "<style>\n"
    "text { font-family: sans-serif; font-size: 12px; fill: #222; }\n"
    ".title { font-size: 16px; font-weight: bold; }\n"
    ".head { font-size: 13px; font-weight: bold; }\n"
    ".tick { text-anchor: middle; font-size: 10px; fill: #555; }\n"
    ".tick.up { text-anchor: end; }\n"
    ".unit { text-anchor: end; font-size: 11px; fill: #555; }\n"
    ".legend { font-size: 11px; fill: #555; }\n"
    ".frame { fill: #fcfcfc; stroke: #888; stroke-width: 1; }\n"
    ".grid { stroke: #e4e4e4; stroke-width: 0.5; }\n"
    ".feed { fill: none; stroke: #1f4e9c; stroke-width: 1.2; stroke-linejoin: round; stroke-linecap: round; }\n"
    ".rapid { fill: none; stroke: #e8590c; stroke-width: 0.6; stroke-dasharray: 4 3; }\n"
    ".hole { fill: #fff; fill-opacity: 0.6; stroke: #000; stroke-width: 1; }\n"
    ".start { fill: none; stroke: #2b8a3e; stroke-width: 2; }\n"
    ".end { fill: #c92a2a; stroke: #fff; stroke-width: 1; }\n"
    "</style>\n";

}  // namespace

void toolpath_picture::include(const double at[3]) {
    if (!moved_) {
        std::copy(at, at + 3, first_);
        std::copy(at, at + 3, low_);
        std::copy(at, at + 3, high_);
        moved_ = true;
    }
    for (int k = 0; k < 3; ++k) {
        low_[k] = std::min(low_[k], at[k]);
        high_[k] = std::max(high_[k], at[k]);
    }
    std::copy(at, at + 3, last_);
}

double toolpath_picture::tolerance() const {
    const double span[3] = {high_[0] - low_[0], high_[1] - low_[1], high_[2] - low_[2]};
    const double scale = scale_for(span);
    return scale > 0 ? tolerance_px / scale : 0;
}

void toolpath_picture::begins_at(const double at[3], const drawn_arc* arc) {
    round_ = arc != nullptr;
    if (arc) arc_ = *arc;
    if (!drawable(at)) return vanish();
    // a start within a hair of where the tool stands is the same point
    // seen through another frame's rounding
    const bool stands_there = std::fabs(at[0] - last_[0]) <= same_mm && std::fabs(at[1] - last_[1]) <= same_mm &&
                              std::fabs(at[2] - last_[2]) <= same_mm;
    if (moved_ && !vanished_ && stands_there) return;
    lift_all();
    include(at);
    vanished_ = false;
}

void toolpath_picture::vanish() {
    lift_all();
    vanished_ = true;
}

void toolpath_picture::lift_all() {
    for (polyline_thinner* t : {&top_[0], &top_[1], &side_[0], &side_[1]}) t->lift();
    drawing_ = -1;
}

bool toolpath_picture::on_circle(const double at[3]) const {
    const double r = std::hypot(at[arc_.first] - arc_.centre[arc_.first], at[arc_.second] - arc_.centre[arc_.second]);
    return std::fabs(r - arc_.radius) <= 1e-6 * std::max(1.0, arc_.radius);
}

void toolpath_picture::moved_to(const double at[3], bool rapid) {
    if (!drawable(at)) return vanish();
    if (vanished_) {
        // back from beyond the picture: a line starts here
        include(at);
        vanished_ = false;
        return;
    }
    const double tolerance = this->tolerance();
    const int kind = rapid ? 1 : 0;
    if (kind != drawing_) {
        // a line of the other kind starts where the tool stands
        lift_all();
        top_[kind].add({last_[0], last_[1]}, tolerance);
        side_[kind].add({last_[0], last_[2]}, tolerance);
        drawing_ = kind;
    }
    if (round_ && on_circle(last_) && on_circle(at)) {
        // the chord's ends lie on the circle: the points between follow it
        // closely enough that no chord shows at the picture's resolution
        const double a0 = std::atan2(last_[arc_.second] - arc_.centre[arc_.second],
                                     last_[arc_.first] - arc_.centre[arc_.first]);
        const double a1 = std::atan2(at[arc_.second] - arc_.centre[arc_.second], at[arc_.first] - arc_.centre[arc_.first]);
        double sweep = a1 - a0;
        if (arc_.counter_clockwise && sweep < 0) sweep += 2 * pi;
        if (!arc_.counter_clockwise && sweep > 0) sweep -= 2 * pi;
        const double per_point = tolerance > 0 ? 2 * std::acos(1 - std::min(tolerance / arc_.radius, 1.0)) : 2 * pi / 720;
        const int points = int(std::min(std::ceil(std::fabs(sweep) / per_point), 720.0));
        const double from[3] = {last_[0], last_[1], last_[2]};
        for (int i = 1; i < points; ++i) {
            const double f = double(i) / points, angle = a0 + sweep * f;
            double p[3];
            for (int k = 0; k < 3; ++k) p[k] = from[k] + (at[k] - from[k]) * f;  // the helix's own axis
            p[arc_.first] = arc_.centre[arc_.first] + arc_.radius * std::cos(angle);
            p[arc_.second] = arc_.centre[arc_.second] + arc_.radius * std::sin(angle);
            draw_to(p, kind, tolerance);
        }
    }
    draw_to(at, kind, tolerance);
}

void toolpath_picture::draw_to(const double at[3], int kind, double tolerance) {
    include(at);
    top_[kind].add({at[0], at[1]}, tolerance);
    side_[kind].add({at[0], at[2]}, tolerance);
}

void toolpath_picture::hole(const double at[3]) {
    if (!drawable(at)) return;
    // the pecks of one hole end one above the other: one hole, at its bottom
    if (!holes_.empty() && std::fabs(holes_.back().u - at[0]) <= same_mm &&
        std::fabs(holes_.back().v - at[1]) <= same_mm) {
        hole_depths_.back().v = std::min(hole_depths_.back().v, at[2]);
        return;
    }
    holes_.push_back({at[0], at[1]});
    hole_depths_.push_back({at[0], at[2]});
}

void toolpath_picture::write_svg(std::FILE* out, const std::string& title, double seconds, bool inch) const {
    const double span[3] = {high_[0] - low_[0], high_[1] - low_[1], high_[2] - low_[2]};
    double scale = scale_for(span);
    if (scale == 0) scale = 1;
    const double box_w = std::max(span[0] * scale, least_box_px) + 2 * pad_px;
    const double top_h = std::max(span[1] * scale, least_box_px) + 2 * pad_px;
    const double side_h = std::max(span[2] * scale, least_box_px) + 2 * pad_px;
    const double view_w = left_px + box_w + right_px;
    const double width = 2 * view_w;
    const double height = header_px + above_px + std::max(top_h, side_h) + below_px;
    const double centre[3] = {(low_[0] + high_[0]) / 2, (low_[1] + high_[1]) / 2, (low_[2] + high_[2]) / 2};
    const view top{"top", "Top view (X-Y)", 'X', 'Y', 1, left_px, header_px + above_px, box_w, top_h,
                   centre[0], centre[1], scale};
    const view side{"side", "Side view (X-Z)", 'X', 'Z', 2, view_w + left_px, header_px + above_px, box_w, side_h,
                    centre[0], centre[2], scale};

    const std::string name = escaped(title);
    const std::string time = seconds_text(seconds);
    const char* unit = inch ? "inch" : "mm";
    const double unit_per_mm = inch ? 1 / mm_per_inch : 1;
    std::fprintf(out,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%s\" height=\"%s\" viewBox=\"0 0 %s %s\">\n",
                 px(width).c_str(), px(height).c_str(), px(width).c_str(), px(height).c_str());
    std::fprintf(out, "<title>%s: machine time %s</title>\n%s", name.c_str(), time.c_str(), styles);
    std::fprintf(out, "<rect width=\"100%%\" height=\"100%%\" fill=\"#fff\"/>\n");
    std::fprintf(out, "<text x=\"%s\" y=\"24\" class=\"title\">%s: machine time %s</text>\n", px(left_px).c_str(),
                 name.c_str(), time.c_str());
    const int digits = inch ? 4 : 3;
    std::fprintf(out,
                 "<text id=\"extents\" x=\"%s\" y=\"46\">Extents (%s): X %.*f to %.*f, Y %.*f to %.*f, "
                 "Z %.*f to %.*f</text>\n",
                 px(left_px).c_str(), unit, digits, low_[0] * unit_per_mm, digits, high_[0] * unit_per_mm, digits,
                 low_[1] * unit_per_mm, digits, high_[1] * unit_per_mm, digits, low_[2] * unit_per_mm, digits,
                 high_[2] * unit_per_mm);
    std::fprintf(out,
                 "<text x=\"%s\" y=\"64\" class=\"legend\">feed: solid, rapid: dashed, start: green ring, end: red "
                 "square, hole: black ring</text>\n",
                 px(left_px).c_str());

    svg_writer svg(out);
    for (const view* w : {&top, &side}) {
        svg.frame(*w, unit_per_mm, unit);
        const polyline_thinner* lines = w == &top ? top_ : side_;
        const std::string feed = std::string(w->name) + "-feed", rapid = std::string(w->name) + "-rapid";
        svg.path(rapid.c_str(), "class=\"rapid\"", lines[1].vertices(), *w);
        svg.path(feed.c_str(), "class=\"feed\"", lines[0].vertices(), *w);
        std::fprintf(out, "<g id=\"%s-holes\">\n", w->name);
        for (const view_point& h : w == &top ? holes_ : hole_depths_) svg.mark(mark_kind::hole, w->x(h.u), w->y(h.v));
        std::fputs("</g>\n", out);
        if (moved_) {
            svg.mark(mark_kind::start, w->x(first_[0]), w->y(first_[w->v_axis]));
            svg.mark(mark_kind::end, w->x(last_[0]), w->y(last_[w->v_axis]));
        }
    }
    std::fputs("</svg>\n", out);
}
