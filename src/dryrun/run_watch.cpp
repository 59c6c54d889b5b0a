// The dry run's observer of the kernel: each element `move` runs becomes a
// record of the moves log and a stretch of the toolpath picture.
//
// Two things the kernel does not know are taken from the run around it:
// - the program line. The runner's file stands just after the last
//   character it read, so the line in progress is the one of that
//   character. The contour look-ahead runs elements blocks late: an
//   element it held back belongs to the line that was in progress when the
//   look-ahead took it, not to the one that set it going (a later block, or
//   a code that flushes it: an output, a dwell, M0, G60).
// - the machine frame. `move` is handed a position record in the frame of
//   the interpreter's choice; the tool's machine position is where the
//   element began (the look-ahead's record of it, or the machine position
//   itself for an element run at once) plus the travel the kernel counted.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "dryrun/dryrun.h"
#include "gcode/gcode.h"
#include "gcode/runner.h"
#include "platform/tick.h"
#include "utilities/utilities.h"

namespace {

constexpr double mm_per_inch = 25.4;

move_type type_of(int kind, float feed) {
    switch (kind) {
    case element_arc_xy: return move_type::arc_xy;
    case element_arc_yz: return move_type::arc_yz;
    case element_arc_zx: return move_type::arc_zx;
    case element_rapid: return move_type::rapid;
    default: return feed < 0 ? move_type::rapid : move_type::line;  // a line at the highest speed is G0 too
    }
}

// The path travel the kernel has counted for every element kind, unit.
double travel_count() {
    double sum = 0;
    for (double t : motion.travel) sum += t;
    return sum;
}

}  // namespace

run_watch::run_watch(const machine_state* c, std::FILE* log, toolpath_picture* picture)
    : c_(c), log_(log), picture_(picture), clock_start_(tick_source().now()), first_file_(runner.path), travel_(c) {
    for (int axis = 0; axis < axis_count; ++axis) last_machine_[axis] = coordinate(c->world, axis);
    last_units_ = c->software.units;
    last_a_units_ = c->software.a_units;
    motion.observer = this;
}

run_watch::~run_watch() { motion.observer = nullptr; }

double run_watch::machine_time() const { return tick_source().now() - clock_start_; }

// The line of the last character the runner read. A repeating line (L)
// has already been wound back to its start when its end is interpreted.
run_watch::source run_watch::current_source() { return source_at(reading_at()); }

run_watch::source run_watch::source_at(long offset) {
    if (!runner.ifp) return {1, {}};
    if (indexed_file_ != runner.path) {
        line_starts_ = line_starts(runner.ifp);
        indexed_file_ = runner.path;
    }
    const long line = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset) - line_starts_.begin();
    return {std::max(line, 1L), runner.path == first_file_ ? std::string() : runner.path};
}

void run_watch::machine_point(const pos& at, double out[axis_count]) const {
    for (int axis = 0; axis < axis_count; ++axis)
        out[axis] = machine_base_[axis] + coordinate(at, axis) - coordinate(record_base_, axis);
}

void run_watch::draw_to(const double machine[axis_count]) {
    std::copy(machine, machine + axis_count, last_machine_);
    last_units_ = c_->software.units;
    last_a_units_ = c_->software.a_units;
    if (!picture_ && !check_) return;
    const double to_mm = c_->software.units == 1 ? mm_per_inch : 1;
    const double at[3] = {machine[0] * to_mm, machine[1] * to_mm, machine[2] * to_mm};
    if (picture_) picture_->moved_to(at, part_.type == move_type::rapid);
    if (check_) check_->moved_to(at);
}

// Where the tool stands, in the units in force: a change of unit (G20,
// G21) since it got there converts it, as it converts the machine position.
void run_watch::follow_units() {
    const soft_setup& now = c_->software;
    if (last_units_ == now.units && last_a_units_ == now.a_units) return;
    soft_setup then = now;
    then.units = last_units_;
    then.a_units = last_a_units_;
    pos at{last_machine_[axis_x], last_machine_[axis_y], last_machine_[axis_z], last_machine_[axis_a], 0, 0, 0, 0};
    change_pt_units(&then, &at, now.units, now.a_units);
    for (int axis = 0; axis < axis_count; ++axis) last_machine_[axis] = coordinate(at, axis);
    last_units_ = now.units;
    last_a_units_ = now.a_units;
}

void run_watch::call_ended() { ended_in_call_ = false; }

run_watch::source run_watch::source_of(int status) {
    if (ended_in_call_ && ended_status_ == status) return {part_.line, part_.file};
    return current_source();
}

void run_watch::element_begins(int kind, const pos& at, const double given[5], float speed, float feed) {
    const long read_at = interpreter.running_read_at;
    const source from = read_at >= 0 ? source_at(read_at) : current_source();
    travel_begun_ = travel_count();

    const pos& begin = interpreter.running_held ? interpreter.world_now : c_->world;
    for (int axis = 0; axis < axis_count; ++axis) machine_base_[axis] = coordinate(begin, axis);
    record_base_ = at;
    drilling_ = interpreter.drilling == 1;

    part_ = move_record{};
    part_.type = type_of(kind, feed);
    part_.line = from.line;
    part_.file = from.file;
    part_.feed = part_.type == move_type::rapid ? -1 : feed;
    in_element_ = true;
    open_part(at, speed);
    travel_.element_begins(part_.line, part_.file, part_.start);
    arc_ = kind >= element_arc_xy && kind <= element_arc_zx;
    if (arc_) {
        plane_ = plane_of(kind);
        std::copy(part_.start, part_.start + axis_count, part_.centre);
        part_.centre[plane_.first] += given[plane_.first];
        part_.centre[plane_.second] += given[plane_.second];
        arc_angle_ = angle_about_centre(part_.start);
    }
    if (picture_) show_start(kind, given);
    if (part_.type != move_type::rapid) note_feed_above_top_speed(kind, given, feed);
    if (check_) {
        const double to_mm = c_->software.units == 1 ? mm_per_inch : 1;
        const double start[3] = {part_.start[0] * to_mm, part_.start[1] * to_mm, part_.start[2] * to_mm};
        check_->element_begins(part_.start_time);
        check_->begins_at(start, part_.type == move_type::rapid, part_.line);
    }
}

// The fastest the axes let an element go: a line as the kernel plans it,
// an arc as its slower plane axis allows, unit/s.
double run_watch::top_speed(int kind, const double given[5]) const {
    const hard_setup* h = &c_->hardware;
    if (kind >= element_arc_xy && kind <= element_arc_zx) {
        const arc_plane plane = plane_of(kind);
        return std::min(axis_of(h, plane.first).vel, axis_of(h, plane.second).vel);
    }
    const double a = c_->software.a_status != 0 ? given[3] : 0;  // a switched-off axis does not move
    const double total = total_vect(given[0], given[1], given[2], a);
    return get_max_speed(h, float(given[0]), float(given[1]), float(given[2]), float(a), float(total));
}

void run_watch::note_feed_above_top_speed(int kind, const double given[5], float feed) {
    const double top = top_speed(kind, given);
    if (!(top > 0) || !(feed > top * 1.0001)) return;
    const soft_setup& s = c_->software;
    const double per_time = s.time == 60 ? 60 : 1;
    const char* unit = s.units == 1 ? (s.time == 60 ? "inch/min" : "inch/s") : (s.time == 60 ? "mm/min" : "mm/s");
    char word[64], why[128];
    std::snprintf(word, sizeof word, "F%.6g", feed * per_time);
    // once for each feed as written: the look-ahead may hand on a feed a hair apart
    if (!feed_warned_.insert(std::strtof(word + 1, nullptr)).second) return;
    std::snprintf(why, sizeof why, "feed above the machine's top speed: cut to %.4g %s", top * per_time, unit);
    feed_warnings_.push_back({part_.line, part_.file, word, why});
}

double run_watch::angle_about_centre(const double at[axis_count]) const {
    return std::atan2(at[plane_.second] - part_.centre[plane_.second], at[plane_.first] - part_.centre[plane_.first]);
}

// Where the element starts in the picture, with its circle when it is an arc.
void run_watch::show_start(int kind, const double given[5]) {
    const double to_mm = c_->software.units == 1 ? mm_per_inch : 1;
    const double start[3] = {part_.start[0] * to_mm, part_.start[1] * to_mm, part_.start[2] * to_mm};
    if (kind < element_arc_xy || kind > element_arc_zx) {
        picture_->begins_at(start, nullptr);
        return;
    }
    const arc_plane plane = plane_of(kind);
    drawn_arc arc{plane.first, plane.second, {start[0], start[1], start[2]}, 0, given[4] > 0};
    arc.centre[plane.first] += given[plane.first] * to_mm;
    arc.centre[plane.second] += given[plane.second] * to_mm;
    arc.radius = std::hypot(given[plane.first], given[plane.second]) * to_mm;
    picture_->begins_at(start, &arc);
}

void run_watch::open_part(const pos& at, float speed) {
    at_ = at;
    speed_ = speed;
    part_.inch = c_->software.units == 1;
    part_.sweep = 0;
    machine_point(at, part_.start);
    part_.start_speed = speed;
    part_.start_time = machine_time();
}

// Ends the part of the element run so far; a part that neither moved nor
// took time is no record.
void run_watch::close_part(int status) {
    machine_point(at_, part_.end);
    part_.end_speed = speed_;
    part_.end_time = machine_time();
    part_.status = status;
    const bool moved = !std::equal(part_.start, part_.start + axis_count, part_.end);
    if (moved || part_.end_time > part_.start_time) emit(part_);
}

void run_watch::piece_ends(const pos& at, float speed) {
    at_ = at;
    speed_ = speed;
    double machine[axis_count];
    machine_point(at, machine);
    draw_to(machine);
    travel_.reached(machine);
    if (arc_) {
        // each chord turns by less than half a turn
        const double angle = angle_about_centre(machine);
        part_.sweep += std::remainder(angle - arc_angle_, 2 * std::numbers::pi);
        arc_angle_ = angle;
    }
}

void run_watch::element_ends(const pos& at, float speed, int status) {
    at_ = at;
    speed_ = speed;
    close_part(status);
    travel_.element_ends();
    in_element_ = false;
    ended_in_call_ = true;
    ended_status_ = status;
    const double made = (travel_count() - travel_begun_) * (c_->software.units == 1 ? mm_per_inch : 1);
    (part_.type == move_type::rapid ? rapid_mm_ : feed_mm_) += made;
    const bool bored = part_.end[axis_z] < part_.start[axis_z];
    if ((picture_ || check_) && drilling_ && part_.type == move_type::line && bored) {
        const double to_mm = c_->software.units == 1 ? mm_per_inch : 1;
        const double bottom[3] = {part_.end[0] * to_mm, part_.end[1] * to_mm, part_.end[2] * to_mm};
        if (picture_) picture_->hole(bottom);
        if (check_) check_->hole(bottom);
    }
}

// A take-up inside an element splits it: the part before, the take-up,
// and the part after, so that the records follow each other in time.
void run_watch::take_up(const double play[axis_count], bool done) {
    if (!done) {
        if (in_element_) close_part(status_done);
        take_up_start_ = machine_time();
        return;
    }
    follow_units();
    move_record r{};
    r.type = move_type::take_up;
    const source from = in_element_ ? source{part_.line, part_.file} : current_source();
    r.line = from.line;
    r.file = from.file;
    r.inch = c_->software.units == 1;
    if (in_element_) machine_point(at_, r.start);
    else std::copy(last_machine_, last_machine_ + axis_count, r.start);
    std::copy(r.start, r.start + axis_count, r.end);
    std::copy(play, play + axis_count, r.play);
    r.feed = -1;
    r.start_time = take_up_start_;
    r.end_time = machine_time();
    r.status = status_done;
    emit(r);
    if (in_element_) open_part(at_, 0);
}

void run_watch::dwell(float, bool done, int status) {
    if (!done) {
        dwell_start_ = machine_time();
        return;
    }
    follow_units();
    move_record r{};
    r.type = move_type::dwell;
    const source from = current_source();
    r.line = from.line;
    r.file = from.file;
    r.inch = c_->software.units == 1;
    std::copy(last_machine_, last_machine_ + axis_count, r.start);
    std::copy(r.start, r.start + axis_count, r.end);
    r.feed = -1;
    r.start_time = dwell_start_;
    r.end_time = machine_time();
    r.status = status;
    emit(r);
}

void run_watch::paused(long line) {
    follow_units();
    move_record r{};
    r.type = move_type::pause;
    r.line = line;
    r.file = runner.path == first_file_ ? std::string() : runner.path;
    r.inch = c_->software.units == 1;
    std::copy(last_machine_, last_machine_ + axis_count, r.start);
    std::copy(r.start, r.start + axis_count, r.end);
    r.feed = -1;
    r.start_time = r.end_time = machine_time();
    r.status = status_done;
    emit(r);
}

void run_watch::emit(const move_record& r) {
    if (log_) write_move_record(log_, r);
}
