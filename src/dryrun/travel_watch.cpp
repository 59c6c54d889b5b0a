// Where the tool of a dry run goes: the extents of the points it moves to,
// and every element that takes an axis beyond the machine's travel.
//
// The travel is that of the carriage, which a tool length offset does not
// move: selecting a tool shifts Z of the machine position record instead.
// So a Z point is judged with the shift of the tool in force at that
// point against the tool in force at the start, and the travel is given in
// the frame of the machine position at the start:
//
//     judged z = z + tool_len[tnum now] - tool_len[tnum at the start]
//
// A point within half a motor step of an end is no exit: no step takes the
// carriage there.
//
// The record's unit may change under way (G20, G21); the watch keeps
// millimetres (the auxiliary axis its own unit) and the summary converts.
#include <algorithm>
#include <cmath>
#include <limits>

#include "dryrun/dryrun.h"
#include "gcode/gcode.h"

namespace {

constexpr double mm_per_inch = 25.4;
constexpr double infinity = std::numeric_limits<double>::infinity();

double mm_per_unit(const soft_setup* s) { return s->units == 1 ? mm_per_inch : 1; }

}  // namespace

machine_travel travel_of(const hard_setup* h, const soft_setup* s) {
    const float lengths[axis_count] = {h->len_x, h->len_y, h->len_z, h->len_a};
    const int homes[axis_count] = {s->home_x, s->home_y, s->home_z, s->home_a};
    machine_travel t{};
    for (int axis = 0; axis < axis_count; ++axis) {
        const bool bounded = lengths[axis] > 0 && (axis != axis_a || s->a_status == 1);
        t.low[axis] = !bounded ? -infinity : homes[axis] == 1 ? -lengths[axis] : 0;
        t.high[axis] = !bounded ? infinity : homes[axis] == 1 ? 0 : lengths[axis];
    }
    return t;
}

travel_watch::travel_watch(const machine_state* c) : c_(c) {
    for (auto& f : farthest_) f.first = -1;
    std::fill(beyond_, beyond_ + 2 * axis_count, std::numeric_limits<double>::quiet_NaN());
    const double to_mm = mm_per_unit(&c->software);
    travel_ = travel_of(&c->hardware, &c->software);
    const hard_setup& h = c->hardware;
    const float per_step[axis_count] = {h.x_per_step, h.y_per_step, h.z_per_step, h.a_per_step};
    for (int axis = 0; axis < axis_count; ++axis) {
        const double scale = axis == axis_a ? 1 : to_mm;
        start_[axis] = coordinate(c->world, axis) * scale;
        travel_.low[axis] *= scale;
        travel_.high[axis] *= scale;
        slack_[axis] = per_step[axis] / 2 * scale;
    }
    tool_start_mm_ = tool_length_mm();
    // until the tool moves, the extents are the point where it stands
    extend_to(start_);
    moved_ = false;
}

double travel_watch::tool_length_mm() const {
    const gcode_setup& g = c_->gcode;
    return g.tnum >= 0 && g.tnum < 100 ? g.tool_len[g.tnum] * mm_per_unit(&c_->software) : 0;
}

void travel_watch::program_point(const double machine_mm[axis_count], double out[axis_count]) const {
    const gcode_setup& g = c_->gcode;
    const int cs = c_->ctrl.cs;
    const double offsets[axis_count] = {g.x_coord[cs], g.y_coord[cs], g.z_coord[cs], g.a_coord[cs]};
    const double to_mm = mm_per_unit(&c_->software);
    for (int axis = 0; axis < axis_count; ++axis)
        out[axis] = machine_mm[axis] - offsets[axis] * (axis == axis_a ? 1 : to_mm);
}

void travel_watch::element_begins(long line, const std::string& file, const double at[axis_count]) {
    line_ = line;
    file_ = file;
    to_mm(at, element_start_);
    element_start_[axis_z] += tool_length_mm() - tool_start_mm_;
    std::fill(beyond_, beyond_ + 2 * axis_count, std::numeric_limits<double>::quiet_NaN());
}

void travel_watch::to_mm(const double at[axis_count], double out[axis_count]) const {
    const double scale = mm_per_unit(&c_->software);
    for (int axis = 0; axis < axis_count; ++axis) out[axis] = at[axis] * (axis == axis_a ? 1 : scale);
}

void travel_watch::extend_to(const double p[axis_count]) {
    double program[axis_count];
    program_point(p, program);
    for (int axis = 0; axis < axis_count; ++axis) {
        machine_low_[axis] = moved_ ? std::min(machine_low_[axis], p[axis]) : p[axis];
        machine_high_[axis] = moved_ ? std::max(machine_high_[axis], p[axis]) : p[axis];
        program_low_[axis] = moved_ ? std::min(program_low_[axis], program[axis]) : program[axis];
        program_high_[axis] = moved_ ? std::max(program_high_[axis], program[axis]) : program[axis];
    }
    moved_ = true;
}

void travel_watch::reached(const double at[axis_count]) {
    double p[axis_count];
    to_mm(at, p);
    extend_to(p);
    p[axis_z] += tool_length_mm() - tool_start_mm_;
    // an axis counts when it goes beyond an end, and farther out than where the element began
    for (int axis = 0; axis < axis_count; ++axis) {
        double& high = beyond_[2 * axis], &low = beyond_[2 * axis + 1];
        const double out_high = travel_.high[axis] + slack_[axis], out_low = travel_.low[axis] - slack_[axis];
        if (p[axis] > out_high && p[axis] > element_start_[axis] && !(p[axis] <= high)) high = p[axis];
        if (p[axis] < out_low && p[axis] < element_start_[axis] && !(p[axis] >= low)) low = p[axis];
    }
}

void travel_watch::element_ends() {
    for (int axis = 0; axis < axis_count; ++axis) {
        for (int side = 0; side < 2; ++side) {
            const double at = beyond_[2 * axis + side];
            if (std::isnan(at)) continue;
            const soft_setup& sw = c_->software;
            const char labels[axis_count] = {sw.x_label, sw.y_label, sw.z_label, sw.a_label};
            const bool positive = side == 0;
            const travel_exit e{line_, file_, axis, labels[axis], positive, at,
                                positive ? travel_.high[axis] : travel_.low[axis]};
            const long place = exits_total_++;
            if (exits_.size() < travel_exits_listed) {
                exits_.push_back(e);
                continue;
            }
            auto& [kept_place, kept] = farthest_[2 * axis + side];
            if (kept_place < 0 || std::fabs(e.at - e.end) > std::fabs(kept.at - kept.end)) farthest_[2 * axis + side] = {place, e};
        }
    }
    std::fill(beyond_, beyond_ + 2 * axis_count, std::numeric_limits<double>::quiet_NaN());
}

void travel_watch::summarise(run_summary* s) const {
    const double per_mm = 1 / mm_per_unit(&c_->software);
    auto in_units = [per_mm](const double mm[axis_count], double out[axis_count]) {
        for (int axis = 0; axis < axis_count; ++axis) out[axis] = mm[axis] * (axis == axis_a ? 1 : per_mm);
    };
    in_units(start_, s->start);
    in_units(machine_low_, s->machine_min);
    in_units(machine_high_, s->machine_max);
    in_units(program_low_, s->program_min);
    in_units(program_high_, s->program_max);
    in_units(travel_.low, s->travel.low);
    in_units(travel_.high, s->travel.high);
    s->travel_exits = exits_;
    std::vector<std::pair<long, travel_exit>> farthest;
    for (const auto& f : farthest_)
        if (f.first >= 0) farthest.push_back(f);
    std::sort(farthest.begin(), farthest.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& f : farthest) s->travel_exits.push_back(f.second);
    s->travel_exits_total = exits_total_;
    for (travel_exit& e : s->travel_exits) {
        const double scale = e.axis == axis_a ? 1 : per_mm;
        e.at *= scale;
        e.end *= scale;
    }
}
