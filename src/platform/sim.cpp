/*
 * Simulates the machine behind a parallel port from register values alone. Each data write is
 * checked for edges on every axis's step line, which move that carriage and count steps, direction
 * races and short pulses. Status reads combine limit levels cached in limit_levels_ with the
 * E-stop and apply the port's inversion; the cache is rebuilt when a carriage crosses a switch or
 * the wiring or a position is set. With a trace open, each register access compares the packed pin
 * levels with those last traced and records each change at the clock's time.
 */
#include "platform/sim.h"

#include <cmath>
#include <cstdio>

#include "platform/tick.h"

namespace {

constexpr const char* axis_names[SimMachine::axes] = {"X", "Y", "Z", "A"};

// Trace signal numbers: the eight data bits, the five status inputs
// (bits 3..7), the four control outputs (bits 0..3).
constexpr int first_status_signal = 8;
// Signals 8..12 are status bits 3..7 and signals 13..16 are control bits 0..3.
constexpr int first_control_signal = 13;
constexpr int signal_count = 17;

bool level_of(std::uint32_t packed, int signal) {
    // Packed levels hold data in bits 0..7, status in 8..15 and control from 16: signal 8, status
    // bit 3, is packed bit 11, and signal 13 is packed bit 16.
    if (signal < first_status_signal) return packed >> signal & 1;
    if (signal < first_control_signal) return packed >> (8 + 3 + signal - first_status_signal) & 1;
    return packed >> (16 + signal - first_control_signal) & 1;
}

}  // namespace

sim_wiring factory_sim_wiring() {
    sim_wiring w{};
    for (int a = 0; a < SimMachine::axes; ++a) {
        // Axis a steps on data bit a, turns on bit a + 4 and has its limit on status bit a + 3, so
        // Z (a = 2) gets step 0x04, direction 0x40 and limit 0x20.
        w.axis[a] = sim_axis_wiring{static_cast<std::uint8_t>(1 << a), static_cast<std::uint8_t>(16 << a),
                                    true, true, static_cast<std::uint8_t>(8 << a), true, 0.01, 0, 0};
        w.output_mask[a] = static_cast<std::uint8_t>(1 << a);
    }
    w.estop_mask = 128;
    w.estop_trips_high = true;
    return w;
}

SimMachine::SimMachine(const sim_wiring& wiring) : wiring_(wiring) {
    // A length of 300 starts the carriage at 150; without switches it starts at 0.
    for (int a = 0; a < axes; ++a) position_[a] = wiring_.axis[a].length > 0 ? wiring_.axis[a].length / 2 : 0;
    refresh_limit_levels();
}

void SimMachine::set_position(int axis, double position) {
    position_[axis] = position;
    refresh_limit_levels();
}

void SimMachine::set_wiring(const sim_wiring& wiring) {
    // A carriage belongs to its motor, and the motor to its step and
    // direction lines: when the configuration hands both lines of one axis
    // to another (a turned coordinate system), the carriage goes with them.
    // Seen from an axis whose positive direction is the motor's other way
    // round, it stands mirrored. A single line moved to another pin is a
    // cable moved: the carriage stays with its axis.
    auto same_motor = [](const sim_axis_wiring& a, const sim_axis_wiring& b) {
        // A non-zero step mask keeps two unwired axes from counting as the same motor.
        return a.step_mask != 0 && a.step_mask == b.step_mask && a.dir_mask == b.dir_mask;
    };
    // Results go to temporaries first: when X and Y swap their lines, writing X's values in place
    // would lose what Y still has to read.
    double position[axes];
    long forward[axes], backward[axes], races[axes], shorts[axes];
    for (int a = 0; a < axes; ++a) {
        int from = a;
        for (int b = 0; b < axes; ++b)
            if (same_motor(wiring_.axis[b], wiring.axis[a])) from = b;
        // Mirrored only when the carriage changed axis and the direction polarity differs: with
        // length 100, position 30 becomes 70, and the forward and backward counts swap.
        const bool mirrored = from != a && wiring_.axis[from].dir_high_positive != wiring.axis[a].dir_high_positive;
        position[a] = mirrored ? wiring.axis[a].length - position_[from] : position_[from];
        forward[a] = mirrored ? backward_[from] : forward_[from];
        backward[a] = mirrored ? forward_[from] : backward_[from];
        races[a] = races_[from];
        shorts[a] = short_pulses_[from];
    }
    for (int a = 0; a < axes; ++a) {
        position_[a] = position[a];
        forward_[a] = forward[a], backward_[a] = backward[a], races_[a] = races[a], short_pulses_[a] = shorts[a];
    }
    // Assigned last, since same_motor compared the old wiring with the new.
    wiring_ = wiring;
    refresh_limit_levels();
}

bool SimMachine::limit_pressed(int axis) const {
    const sim_axis_wiring& w = wiring_.axis[axis];
    return w.length > 0 && (position_[axis] < 0 || position_[axis] > w.length);
}

namespace {

std::uint8_t driven(std::uint8_t levels, std::uint8_t mask, bool high) {
    return static_cast<std::uint8_t>(high ? levels | mask : levels & ~mask);
}

}  // namespace

void SimMachine::refresh_limit_levels() {
    // unconnected inputs float high
    std::uint8_t levels = db25::status_inputs;
    for (int a = 0; a < axes; ++a) {
        const sim_axis_wiring& w = wiring_.axis[a];
        // The pin is high when pressed matches limit_trips_high: a pressed switch that trips low
        // drives it low, a released one drives it high.
        if (w.limit_mask) levels = driven(levels, w.limit_mask, limit_pressed(a) == w.limit_trips_high);
    }
    limit_levels_ = levels;
}

std::uint8_t SimMachine::status_levels() const {
    std::uint8_t levels = limit_levels_;
    // The E-stop is not cached, as another thread may toggle it between reads.
    if (wiring_.estop_mask) levels = driven(levels, wiring_.estop_mask, estop_pressed() == wiring_.estop_trips_high);
    return levels & db25::status_inputs;
}

std::uint8_t SimMachine::read_status() {
    trace_levels();
    // Flips the inverted bits to give the raw register value the port's electronics would show.
    return status_levels() ^ db25::status_inverted;
}

void SimMachine::write_control(std::uint8_t value) {
    control_ = value;
    trace_levels();
}

void SimMachine::write_data(std::uint8_t value) {
    std::uint8_t before = data_;
    data_ = value;
    const std::uint8_t changed = before ^ value;
    if (changed)
        for (int a = 0; a < axes; ++a)
            if (changed & wiring_.axis[a].step_mask) count_step(a, before, value);
    trace_levels();
}

void SimMachine::count_step(int axis, std::uint8_t before, std::uint8_t after) {
    // the axis's step line changed
    const sim_axis_wiring& w = wiring_.axis[axis];
    const bool is_high = after & w.step_mask;
    // The inactive edge closes the pulse: with step_on_rise, a high-to-low change ends it and
    // counts no step.
    if (is_high != w.step_on_rise) {
        end_pulse(axis);
        return;
    }
    if (clock_) pulse_start_[axis] = clock_->now();
    bool positive = static_cast<bool>(after & w.dir_mask) == w.dir_high_positive;
    // A direction change in the same write as the active edge counts as a race; the step still
    // goes the way the new direction line says.
    if ((before ^ after) & w.dir_mask) ++races_[axis];
    const bool was_pressed = limit_pressed(axis);
    if (positive) {
        ++forward_[axis];
        position_[axis] += w.per_step;
    } else {
        ++backward_[axis];
        position_[axis] -= w.per_step;
    }
    // The levels are rebuilt only when this step crossed a switch boundary.
    if (limit_pressed(axis) != was_pressed) refresh_limit_levels();
}

void SimMachine::end_pulse(int axis) {
    // Nothing is measured without a clock, or when no active edge opened this pulse.
    if (!clock_ || pulse_start_[axis] < 0) return;
    last_pulse_[axis] = clock_->now() - pulse_start_[axis];
    pulse_start_[axis] = -1;
    // a nanosecond, the trace's resolution, for what the clock's sums round
    if (last_pulse_[axis] < wiring_.axis[axis].shortest_pulse - 1e-9) ++short_pulses_[axis];
}

void SimMachine::reset_counts() {
    for (int a = 0; a < axes; ++a) forward_[a] = backward_[a] = races_[a] = short_pulses_[a] = 0;
}

std::int64_t SimMachine::trace_time() const {
    return clock_ ? static_cast<std::int64_t>(std::llround(clock_->now() * 1e9)) : 0;
}

void SimMachine::trace_levels() {
    if (!trace_.is_open()) return;
    std::uint32_t now = data_ | status_levels() << 8 | control_levels() << 16;
    std::uint32_t changed = now ^ traced_;
    // Unchanged levels write nothing; traced_ starts from the levels that start_trace recorded.
    if (!changed) return;
    std::int64_t t = trace_time();
    for (int s = 0; s < signal_count; ++s)
        if (level_of(changed, s)) trace_.change(s, level_of(now, s), t);
    traced_ = now;
}

bool SimMachine::start_trace(const std::string& path, std::string* error) {
    // Name storage lives until trace_.open has read it; snprintf cuts each name to 23 characters.
    char names[signal_count][24];
    const char* name_of[signal_count];
    bool levels[signal_count];
    traced_ = data_ | status_levels() << 8 | control_levels() << 16;
    for (int s = 0; s < signal_count; ++s) {
        char role[8];
        int pin;
        if (s < first_status_signal) {
            std::uint8_t mask = static_cast<std::uint8_t>(1 << s);
            pin = db25::data_pin[s];
            std::snprintf(role, sizeof role, "D%d", s);
            for (int a = 0; a < axes; ++a) {
                // A bit that an axis's wiring uses gets that role, a later match overriding an
                // earlier one; otherwise it keeps its register name, such as D5.
                if (wiring_.axis[a].step_mask == mask) std::snprintf(role, sizeof role, "%s_STEP", axis_names[a]);
                if (wiring_.axis[a].dir_mask == mask) std::snprintf(role, sizeof role, "%s_DIR", axis_names[a]);
            }
        } else if (s < first_control_signal) {
            int bit = 3 + s - first_status_signal;
            std::uint8_t mask = static_cast<std::uint8_t>(1 << bit);
            pin = db25::status_pin[bit];
            std::snprintf(role, sizeof role, "S%d", bit);
            for (int a = 0; a < axes; ++a)
                if (wiring_.axis[a].limit_mask == mask) std::snprintf(role, sizeof role, "%s_LIM", axis_names[a]);
            // ESTOP wins over a limit role on the same bit.
            if (wiring_.estop_mask == mask) std::snprintf(role, sizeof role, "ESTOP");
        } else {
            int bit = s - first_control_signal;
            std::uint8_t mask = static_cast<std::uint8_t>(1 << bit);
            pin = db25::control_pin[bit];
            std::snprintf(role, sizeof role, "C%d", bit);
            for (int o = 0; o < 4; ++o)
                if (wiring_.output_mask[o] == mask) std::snprintf(role, sizeof role, "OUT%d", o + 1);
        }
        std::snprintf(names[s], sizeof names[s], "%s_pin%d", role, pin);
        name_of[s] = names[s];
        levels[s] = level_of(traced_, s);
    }
    return trace_.open(path, name_of, levels, signal_count, error);
}
