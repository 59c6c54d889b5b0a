// The calibration screen: backlash, steps per unit, maximum velocity and
// maximum acceleration of each axis, and the stopping distance they give.
#include "setup/screens.h"
#include "setup/setup.h"

using namespace setup_screen;

namespace {

// Lines 0-3 backlash, 4-7 steps per unit, 8-11 velocity, 12-15
// acceleration, then the four stopping distances that cannot be chosen;
// within each group X, Y, Z, auxiliary.
enum group { backlash, steps, velocity, acceleration, stop_distance, groups };
constexpr int chosen_groups = stop_distance;
constexpr int topics[chosen_groups] = {37, 38, 39, 40};

// Acceleration is shown in feet (inch axes) or metres (millimetre axes)
// per second squared; rotary axes show their own unit.
float accel_factor(int units) {
    switch (units) {
    case 1: return 12;
    case 2: return 1000;
    default: return 1;
    }
}

// The labels of the linear axes in inch and millimetre, and of the
// auxiliary axis by its unit (inch, millimetre, degree, radian).
std::string linear_label(group g, const axis_settings& a) {
    const bool inch = a.units == 1;
    switch (g) {
    case backlash:
        return inch ? format("%s Backlash Value (IN)", a.name) : format("%s Backlash Distance (MM)", a.name);
    case steps: return inch ? format("%s Steps Per Inch", a.name) : format("%s Steps Per Millimeter", a.name);
    case velocity: return format("%s Max Velocity (%s/%s)", a.name, inch ? "IN" : "MM", time_unit(a.time));
    case acceleration: return inch ? format("%s Max Accel (FT/SEC^2)", a.name) : format("%s Max Accel (M/SEC^2)", a.name);
    default: return format("%s Max Stop Distance (%s)", a.name, inch ? "IN" : "MM");
    }
}

std::string aux_label(group g, const axis_settings& a) {
    static const char* const labels[groups][4] = {
        {"<Aux>Backlash Distance(IN)", "<Aux>Backlash Distance(MM)", "<Aux> Backlash Angle (DEG)",
         "<Aux> Backlash Angle (RAD)"},
        {"<Aux> Steps Per Inch", "<Aux> Steps Per Millimeter", "<Aux> Steps Per Degree", "<Aux> Steps Per Radian"},
        {"<Aux> Max Velocity(IN/%s)", "<Aux> Max Velocity(MM/%s)", "<Aux>Max Velocity(DEG/%s)",
         "<Aux>Max Velocity(RAD/%s)"},
        {"<Aux> Max Accel (FT/SEC^2)", "<Aux> Max Accel (M/SEC^2)", "<Aux> Max Accel(DEG/SEC^2)",
         "<Aux> Max Accel(RAD/SEC^2)"},
        {"<Aux>Max Stop Distance(IN)", "<Aux> Max Stop Angle (MM)", "<Aux> Max Stop Angle(DEG)",
         "<Aux> Max Stop Angle(RAD)"},
    };
    const int u = a.units >= 1 && a.units <= 4 ? a.units - 1 : 1;
    return g == velocity ? format(labels[g][u], time_unit(a.time)) : labels[g][u];
}

float shown_value(group g, const axis_settings& a) {
    switch (g) {
    case backlash: return *a.back;
    case steps: return 1 / *a.per_step;
    case velocity: return shown_speed(*a.vel, a.time);
    case acceleration: return *a.accel / accel_factor(a.units);
    default: return *a.vel * *a.vel / (2 * *a.accel);
    }
}

// Stores an entry by its line's rule. Entries too small to move with are
// refused, except on backlash, where they mean none.
void store(group g, const axis_settings& a, float entry) {
    const bool rotary_accel = g == acceleration && accel_factor(a.units) == 1;
    if (g == backlash) {
        *a.back = entry > small_entry ? entry : 0;
    } else if (entry_accepted(entry, rotary_accel ? 0 : small_entry)) {
        switch (g) {
        case steps: *a.per_step = 1 / entry; break;
        case velocity: *a.vel = stored_speed(entry, a.time); break;
        case acceleration: *a.accel = entry * accel_factor(a.units); break;
        default: break;
        }
    }
}

std::vector<screen_line> screen_lines(hard_setup* h, soft_setup* s) {
    std::vector<screen_line> lines;
    for (int g = 0; g < groups; ++g)
        for (int axis = 0; axis < axis_count; ++axis) {
            const axis_settings a = axis_of(axis, h, s);
            const std::string label = axis == aux ? aux_label(group(g), a) : linear_label(group(g), a);
            // the stopping distances stand below the box
            const int row = g < chosen_groups ? 3 + g * axis_count + axis : 21 + axis;
            lines.push_back({4, row, value_line(label, shown_value(group(g), a)), g < chosen_groups ? topics[g] : 0});
        }
    return lines;
}

}  // namespace

int calibration(hard_setup* hardware, soft_setup* software) {
    constexpr int choosable = chosen_groups * axis_count;
    int current = 0;
    int chosen = 0;
    for (;;) {
        list_frame(1, 20, "<Esc> TO EXIT");
        std::vector<screen_line> lines = screen_lines(hardware, software);
        for (int i = choosable; i < static_cast<int>(lines.size()); ++i)
            write_at(lines[i].x, lines[i].y, lines[i].text, light_grey, yellow);
        lines.resize(choosable);
        write_lines(lines);
        if (pick_line(lines, &current) == pick::leave) return chosen;
        chosen = 1;
        const bool lower_half = current >= 8;
        float entry = 0;
        if (enter_value(lower_half ? 3 : 12, lower_half ? 8 : 17, &entry) != 1) continue;
        store(group(current / axis_count), axis_of(current % axis_count, hardware, software), entry);
        if (enforce_speed_limits(hardware, software).velocity) speed_warning();
    }
}
