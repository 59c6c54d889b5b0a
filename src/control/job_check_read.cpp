// Reading what the check's dry run wrote: its JSON summary and its moves
// log, into the console's record of the check. Both are the public formats
// of `quillon run`; nothing here knows more of the run than they tell.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>

#include "control/control.h"

namespace {

using json = nlohmann::json;

constexpr double mm_per_inch = 25.4;
constexpr double infinity = std::numeric_limits<double>::infinity();
const char* const axis_keys[4] = {"x", "y", "z", "a"};

// The member `key` of `object`; null when `object` is no object or has none.
const json& member(const json& object, const char* key) {
    static const json none;
    if (!object.is_object()) return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

double number_or(const json& object, const char* key, double otherwise) {
    const json& v = member(object, key);
    return v.is_number() ? v.get<double>() : otherwise;
}

// The four coordinates of `point` ({"x": .., "y": .., "z": .., "a": ..});
// a coordinate that is null or missing takes `none`.
void read_point(const json& point, double out[4], double none = 0) {
    for (int axis = 0; axis < 4; ++axis) out[axis] = number_or(point, axis_keys[axis], none);
}

long number_or_zero(const json& object, const char* key) { return long(number_or(object, key, 0)); }

std::string text_or_empty(const json& object, const char* key) {
    const json& v = member(object, key);
    return v.is_string() ? v.get<std::string>() : std::string();
}

// The objects of the array `key` of `object`.
std::vector<json> objects_of(const json& object, const char* key) {
    std::vector<json> items;
    const json& list = member(object, key);
    if (list.is_array())
        for (const json& item : list)
            if (item.is_object()) items.push_back(item);
    return items;
}

// "X+ to 102.5000, 6.5000 past the end of its travel"
std::string travel_text(const json& item) {
    const double at = number_or(item, "at", 0), end = number_or(item, "end", 0);
    char text[120];
    std::snprintf(text, sizeof text, "%s%s to %.4f, %.4f past the end of its travel", text_or_empty(item, "axis").c_str(),
                  text_or_empty(item, "side").c_str(), at, std::fabs(at - end));
    return text;
}

// A warning of the program, in a chained file or its own.
check_warning warning_at(const json& item, const std::string& text) {
    return {number_or_zero(item, "line"), text_or_empty(item, "file"), text};
}

}  // namespace

bool read_check_summary(const std::string& text, const std::string& program, job_check* check, std::string* error) {
    const json s = json::parse(text, nullptr, false);
    const std::string status = text_or_empty(s, "status");
    if (status.empty()) {
        *error = "the check wrote no summary";
        return false;
    }
    const long line = number_or_zero(s, "line");
    const std::string message = text_or_empty(s, "message");
    if (status == "error" && line == 0) {
        *error = message.empty() ? "the check could not run" : message;
        return false;
    }
    job_check& c = *check;
    c.units = text_or_empty(s, "units") == "inch" ? "inch" : "mm";
    c.machine_time_s = number_or(s, "machine_time_s", 0);
    read_point(member(s, "start"), c.start);
    const json& extents = member(s, "extents");
    const json &program_extents = member(extents, "program"), &machine_extents = member(extents, "machine");
    read_point(member(program_extents, "min"), c.program_min);
    read_point(member(program_extents, "max"), c.program_max);
    read_point(member(machine_extents, "min"), c.machine_min);
    read_point(member(machine_extents, "max"), c.machine_max);
    const json& travel = member(s, "travel");
    read_point(member(travel, "min"), c.travel_min, -infinity);
    read_point(member(travel, "max"), c.travel_max, infinity);
    c.travel_warnings.clear();
    for (const json& item : objects_of(s, "leaves_travel")) c.travel_warnings.push_back(warning_at(item, travel_text(item)));
    c.leaves_travel = !c.travel_warnings.empty();
    c.warnings.clear();
    for (const json& item : objects_of(s, "warnings"))
        c.warnings.push_back(warning_at(item, text_or_empty(item, "word") + ": " + text_or_empty(item, "why")));
    // where the run stopped short of its end: a limit, the E-stop, a line it could not run
    if (status != "end" && status != "pause") {
        const std::string file = text_or_empty(s, "file");
        c.warnings.push_back({line, file == program ? std::string() : file, message});
    }
    return true;
}

// ---- the moves log --------------------------------------------------------

namespace {

// One record of the moves log, as far as the check needs it.
struct move_line {
    long line = 0;
    std::string file;
    std::string type;
    bool inch = false;
    double start[4] = {}, end[4] = {}, centre[4] = {};
    bool has_centre = false;
    double sweep = 0;       // rad, signed: positive turns from the plane's first axis towards its second
    double start_time = 0;  // s
};

// Reads one record without building a document of it: the log of a long
// program has a record for every line, and the console reads it while it
// waits for keys.
class move_line_sax final : public json::json_sax_t {
public:
    explicit move_line_sax(move_line* m) : m_(m) {}

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t v) override { return number(double(v)); }
    bool number_unsigned(number_unsigned_t v) override { return number(double(v)); }
    bool number_float(number_float_t v, const string_t&) override { return number(v); }
    bool string(string_t& v) override {
        if (depth_ != 1) return true;
        if (key_ == "file") m_->file = v;
        else if (key_ == "type") m_->type = v;
        else if (key_ == "units") m_->inch = v == "inch";
        return true;
    }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        ++depth_;
        return depth_ <= 2;
    }
    bool key(string_t& k) override {
        (depth_ == 1 ? key_ : member_) = k;
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override { return false; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool number(double v) {
        if (depth_ == 1) {
            if (key_ == "line") m_->line = long(v);
            else if (key_ == "start_time") m_->start_time = v;
            else if (key_ == "sweep") m_->sweep = v;
            return true;
        }
        const int axis = int(std::find(axis_keys, axis_keys + 4, member_) - axis_keys);
        if (axis == 4) return true;
        if (key_ == "start") m_->start[axis] = v;
        else if (key_ == "end") m_->end[axis] = v;
        else if (key_ == "centre") m_->centre[axis] = v, m_->has_centre = true;
        return true;
    }

    move_line* m_;
    int depth_ = 0;
    std::string key_, member_;  // keys at the first and the second level
};

// The plane's first and second axis of an arc record; false for no arc.
bool arc_axes(const std::string& type, int* first, int* second) {
    if (type == "arc-xy") *first = 0, *second = 1;
    else if (type == "arc-yz") *first = 1, *second = 2;
    else if (type == "arc-zx") *first = 2, *second = 0;
    else return false;
    return true;
}

bool is_motion(const std::string& type) { return type == "line" || type == "rapid" || type.rfind("arc-", 0) == 0; }

// Angle step whose chord strays at most `tolerance` from a circle of
// `radius`, never more than an eighth of a turn.
double chord_step(double radius, double tolerance) {
    constexpr double eighth = std::numbers::pi / 4;
    if (!(radius > tolerance)) return eighth;
    return std::min(eighth, 2 * std::acos(1 - tolerance / radius));
}

}  // namespace

check_moves_reader::check_moves_reader(job_check* check) : check_(check) {
    // a thousandth of the program's size is finer than any screen draws it
    double size = 0;
    for (int axis = 0; axis < 3; ++axis) size = std::max(size, check->machine_max[axis] - check->machine_min[axis]);
    chord_tolerance_ = std::isfinite(size) && size > 0 ? size / 1000 : 1e-3;
    check_->path.clear();
    check_->line_reached_s.assign(1, -1);
}

bool check_moves_reader::read(const std::string& text, std::string* error) {
    move_line m;
    move_line_sax sax(&m);
    if (!json::sax_parse(text, &sax) || m.type.empty()) {
        *error = "the check's moves log holds a line that is no record";
        return false;
    }
    const double scale = m.inch == (check_->units == "inch") ? 1 : m.inch ? mm_per_inch : 1 / mm_per_inch;
    for (int axis = 0; axis < 3; ++axis) {
        m.start[axis] *= scale, m.end[axis] *= scale, m.centre[axis] *= scale;
    }
    if (m.file.empty() && m.line > 0) {
        std::vector<double>& reached = check_->line_reached_s;
        if (size_t(m.line) >= reached.size()) reached.resize(m.line + 1, -1);
        if (reached[m.line] < 0) reached[m.line] = m.start_time;
    }
    if (!is_motion(m.type)) return true;
    const bool rapid = m.type == "rapid";
    int first, second;
    if (!arc_axes(m.type, &first, &second) || !m.has_centre || m.sweep == 0) {
        check_segment s{rapid, m.line, {}, {}};
        std::copy(m.start, m.start + 4, s.from);
        std::copy(m.end, m.end + 4, s.to);
        check_->path.push_back(s);
        return true;
    }
    // the arc as chords: round in its plane, even along the other axes
    const double radius = std::hypot(m.start[first] - m.centre[first], m.start[second] - m.centre[second]);
    const double begin = std::atan2(m.start[second] - m.centre[second], m.start[first] - m.centre[first]);
    const int chords = std::max(1, int(std::ceil(std::fabs(m.sweep) / chord_step(radius, chord_tolerance_))));
    double from[4];
    std::copy(m.start, m.start + 4, from);
    for (int k = 1; k <= chords; ++k) {
        check_segment s{false, m.line, {}, {}};
        std::copy(from, from + 4, s.from);
        const double f = double(k) / chords, angle = begin + m.sweep * f;
        for (int axis = 0; axis < 4; ++axis) s.to[axis] = m.start[axis] + (m.end[axis] - m.start[axis]) * f;
        if (k < chords) {
            s.to[first] = m.centre[first] + radius * std::cos(angle);
            s.to[second] = m.centre[second] + radius * std::sin(angle);
        }
        check_->path.push_back(s);
        std::copy(s.to, s.to + 4, from);
    }
    return true;
}

void check_moves_reader::finish() {
    // a line without motion is reached when the next line with one is
    std::vector<double>& reached = check_->line_reached_s;
    double next = check_->machine_time_s;
    for (size_t line = reached.size(); line-- > 1;) {
        if (reached[line] < 0) reached[line] = next;
        else next = reached[line];
    }
}

// ---- what the "Run Program?" step says ------------------------------------

namespace {

std::string warnings_count(size_t n) { return std::to_string(n) + (n == 1 ? " Warning" : " Warnings"); }

}  // namespace

std::string check_confirm_line(const job_check& check, size_t width) {
    std::vector<std::string> candidates;
    switch (check.state) {
    case job_check::none: return {};
    case job_check::running: candidates = {"Check Still Running"}; break;
    case job_check::failed: candidates = {"Check Failed: " + check.failure, "Check Failed"}; break;
    case job_check::done: {
        const size_t w = check.warnings.size();
        if (!check.leaves_travel && w == 0) return {};
        if (!check.leaves_travel) {
            const std::string first = " At Line " + std::to_string(check.warnings.front().line);
            candidates = {"Check: " + warnings_count(w) + (w == 1 ? first : ", First" + first), "Check: " + warnings_count(w)};
            break;
        }
        const check_warning& t = check.travel_warnings.front();
        const std::string leaves = "Leaves " + t.text.substr(0, t.text.find(' ')) + " Travel";
        const std::string line = "Line " + std::to_string(t.line) + " ";
        const std::string more = w == 0 ? "" : "; " + warnings_count(w);
        candidates = {"Check: " + line + leaves + more, line + leaves + more, leaves + more, line + leaves};
        break;
    }
    }
    for (const std::string& text : candidates)
        if (text.size() <= width) return text;
    return candidates.back().substr(0, width);
}
