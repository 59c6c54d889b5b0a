// The moves log: one JSON object per line for every record of a run, in
// the order the machine made them.
#include <string>

#include "control/run_report.h"

namespace {

// The word written as a record's "type"; a move_type this switch does not name gives an empty
// string.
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
    // The statuses from status_limit_positive up to, but not including, status_limit_free all
    // count as a limit. The range test comes before the switch because a case label cannot cover a
    // range.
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

void put_text(std::FILE* out, const std::string& text) {
    std::fputc('"', out);
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\')
            std::fprintf(out, "\\%c", ch);
        else if (ch < 0x20)
            std::fprintf(out, "\\u%04x", ch);
        else
            std::fputc(ch, out);
    }
    std::fputc('"', out);
}

// Writes all four axes as a named object, each number with up to ten significant digits.
void put_point(std::FILE* out, const char* name, const double v[axis_count]) {
    std::fprintf(out, ", \"%s\": {\"x\": %.10g, \"y\": %.10g, \"z\": %.10g, \"a\": %.10g}", name, v[0], v[1], v[2],
                 v[3]);
}

}  // namespace

// Writes one record as one line. "file" appears only when the record names one, and "play" only
// for a take-up. A negative feed is written as null. "stopped" appears only when the status is not
// status_done.
void write_move_record(std::FILE* out, const move_record& r) {
    std::fprintf(out, "{\"line\": %ld", r.line);
    if (!r.file.empty()) {
        std::fputs(", \"file\": ", out);
        put_text(out, r.file);
    }
    std::fprintf(out, ", \"type\": \"%s\", \"units\": \"%s\"", type_name(r.type), r.inch ? "inch" : "mm");
    put_point(out, "start", r.start);
    put_point(out, "end", r.end);
    if (r.type == move_type::take_up) put_point(out, "play", r.play);
    if (r.feed >= 0)
        std::fprintf(out, ", \"feed\": %.10g", r.feed);
    else
        std::fputs(", \"feed\": null", out);
    std::fprintf(out, ", \"start_speed\": %.10g, \"end_speed\": %.10g", r.start_speed, r.end_speed);
    std::fprintf(out, ", \"start_time\": %.10g, \"end_time\": %.10g", r.start_time, r.end_time);
    if (r.status != status_done) std::fprintf(out, ", \"stopped\": \"%s\"", stop_name(r.status));
    std::fputs("}\n", out);
}
