// The moves log: one JSON object per line for every record of a run, in
// the order the machine made them.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "dryrun/dryrun.h"

namespace {

const char* type_name(move_type t) {
    switch (t) {
    case move_type::line: return "line";
    case move_type::rapid: return "rapid";
    case move_type::arc_xy: return "arc-xy";
    case move_type::arc_yz: return "arc-yz";
    case move_type::arc_zx: return "arc-zx";
    case move_type::take_up: return "take-up";
    case move_type::dwell: return "dwell";
    case move_type::pause: return "pause";
    }
    return "";
}

// What stopped an element that did not end as planned.
const char* stop_name(int status) {
    if (status >= status_limit_positive && status < status_limit_free) return "limit";
    switch (status) {
    case status_no_feed: return "no feed";
    case status_limit_free: return "limit free";
    case status_estop: return "estop";
    case status_break: return "break";
    case status_pause: return "pause";
    default: return "";
    }
}

// A number as %.10g writes it: to_chars gives the same digits several
// times faster than printf, which a log of every move needs. JSON has no
// infinity: a value beyond every number is none.
void put_number(std::FILE* out, double value) {
    if (!std::isfinite(value)) {
        std::fputs("null", out);
        return;
    }
    char text[40];
    const char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 10).ptr;
    std::fwrite(text, 1, end - text, out);
}

// `, "key": value`
void put_field(std::FILE* out, const char* key, double value) {
    std::fprintf(out, ", \"%s\": ", key);
    put_number(out, value);
}

void put_point(std::FILE* out, const char* name, const double v[axis_count]) {
    static const char* const keys[axis_count] = {"{\"x\": ", ", \"y\": ", ", \"z\": ", ", \"a\": "};
    std::fprintf(out, ", \"%s\": ", name);
    for (int axis = 0; axis < axis_count; ++axis) {
        std::fputs(keys[axis], out);
        put_number(out, v[axis]);
    }
    std::fputc('}', out);
}

}  // namespace

std::string json_string(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void write_move_record(std::FILE* out, const move_record& r) {
    std::fprintf(out, "{\"line\": %ld", r.line);
    if (!r.file.empty()) std::fprintf(out, ", \"file\": %s", json_string(r.file).c_str());
    std::fprintf(out, ", \"type\": \"%s\", \"units\": \"%s\"", type_name(r.type), r.inch ? "inch" : "mm");
    put_point(out, "start", r.start);
    put_point(out, "end", r.end);
    if (r.type == move_type::take_up) put_point(out, "play", r.play);
    const bool arc = r.type == move_type::arc_xy || r.type == move_type::arc_yz || r.type == move_type::arc_zx;
    if (arc) {
        put_point(out, "centre", r.centre);
        put_field(out, "sweep", r.sweep);
    }
    if (r.feed >= 0)
        put_field(out, "feed", r.feed);
    else
        std::fputs(", \"feed\": null", out);
    put_field(out, "start_speed", r.start_speed);
    put_field(out, "end_speed", r.end_speed);
    put_field(out, "start_time", r.start_time);
    put_field(out, "end_time", r.end_time);
    if (r.status != status_done) std::fprintf(out, ", \"stopped\": \"%s\"", stop_name(r.status));
    std::fputs("}\n", out);
}
