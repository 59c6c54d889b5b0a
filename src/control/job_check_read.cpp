// Reading what the check's dry run wrote: its JSON summary and its moves
// log, into the console's record of the check. Both are the public formats
// of `quillon run`; nothing here knows more of the run than they tell.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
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

// The stop of a run in a few words, from its status and message.
std::string stop_reason(const std::string& status, const std::string& message) {
    if (status == "estop") return "E-Stop";
    if (status == "limit") {
        // "limit switch X+ tripped (...)": the switch's label and side
        const std::string label = message.substr(0, message.find(" tripped"));
        return "Limit " + label.substr(label.rfind(' ') + 1);
    }
    if (message.find("without a feed rate") != std::string::npos) return "No Feed Rate";
    if (message.find("cannot make") != std::string::npos) return "Out Of Reach";
    return "Error";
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
    c.travel_total = long(c.travel_warnings.size()) + std::max(0L, number_or_zero(s, "leaves_travel_left_out"));
    c.warnings.clear();
    for (const json& item : objects_of(s, "warnings"))
        c.warnings.push_back(warning_at(item, text_or_empty(item, "word") + ": " + text_or_empty(item, "why")));
    c.stops = status != "end" && status != "pause";
    if (c.stops) {
        const std::string file = text_or_empty(s, "file");
        c.stop = {line, file == program ? std::string() : file, message};
        c.stop_reason = stop_reason(status, message);
    }
    return true;
}

// ---- the check report -----------------------------------------------------

namespace {

// The numbers after the tag of a report line; false when there are not
// exactly `count` of them, or one is no finite number.
bool numbers_of(const std::string& line, double* out, int count) {
    const char* p = line.c_str() + 1;
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        out[i] = std::strtod(p, &end);
        if (end == p || !std::isfinite(out[i])) return false;
        p = end;
    }
    while (*p == ' ') ++p;
    return *p == '\0';
}

}  // namespace

check_report_reader::check_report_reader(job_check* check)
    : check_(check), scale_(check->units == "inch" ? 1 / mm_per_inch : 1) {
    check_->path.clear();
    check_->holes.clear();
    check_->element_times.clear();
    check_->elements = 0;
}

bool check_report_reader::read(const std::string& line, std::string* error) {
    double v[8];
    const char tag = line.size() > 1 && line[1] == ' ' ? line[0] : '?';
    bool read = false;
    switch (tag) {
    case 'N':
        read = numbers_of(line, v, 2) && v[0] >= 0;
        if (read) check_->elements = static_cast<long long>(v[0]);
        break;
    case 'T':
        read = numbers_of(line, v, 2) && v[0] >= 0 &&
               (check_->element_times.empty() || v[0] > double(check_->element_times.back().first));
        if (read) check_->element_times.push_back({static_cast<long long>(v[0]), v[1]});
        break;
    case 'S':
        read = numbers_of(line, v, 8);
        if (read) {
            check_segment s{v[0] != 0, long(v[1]), {}, {}};
            for (int axis = 0; axis < 3; ++axis) {
                s.from[axis] = v[2 + axis] * scale_;
                s.to[axis] = v[5 + axis] * scale_;
            }
            check_->path.push_back(s);
        }
        break;
    case 'H':
        read = numbers_of(line, v, 3);
        if (read) check_->holes.push_back({v[0] * scale_, v[1] * scale_, v[2] * scale_});
        break;
    default: break;
    }
    if (!read) *error = "the check's report holds a line that is none of its own";
    return read;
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
        if (check.stops) {
            // a run that will stop says so before anything else
            const std::string at = "Stops At Line " + std::to_string(check.stop.line);
            const std::string why = " (" + check.stop_reason + ")";
            candidates = {"Check: " + at + why, at + why, "Check: " + at, at};
            break;
        }
        if (!check.leaves_travel && w == 0) return {};
        if (!check.leaves_travel) {
            const std::string first = " At Line " + std::to_string(check.warnings.front().line);
            const std::string found = warnings_count(w) + (w == 1 ? first : ", First" + first);
            candidates = {"Check: " + found, found, "Check: " + warnings_count(w)};
            break;
        }
        // the first move that leaves the travel, and how many more do
        const check_warning& t = check.travel_warnings.front();
        const long others = std::max(check.travel_total, long(check.travel_warnings.size())) - 1;
        const std::string leaves = "Line " + std::to_string(t.line) + " Leaves " + t.text.substr(0, t.text.find(' ')) +
                                   " Travel";
        const std::string more = others > 0 ? ", " + std::to_string(others) + " More" : "";
        const std::string also = w == 0 ? "" : "; " + warnings_count(w);
        candidates = {"Check: " + leaves + more + also, leaves + more + also, "Check: " + leaves + more,
                      leaves + more, leaves};
        break;
    }
    }
    for (const std::string& text : candidates)
        if (text.size() <= width) return text;
    return candidates.back().substr(0, width);
}
