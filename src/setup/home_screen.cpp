// The home and limit-switch screen: homing direction and speed, debounce
// distance and working length of each axis.
#include "setup/screens.h"
#include "setup/setup.h"

using namespace setup_screen;

namespace {

// Lines 0-3 directions, 4-7 speeds, 8-11 debounce, 12-15 working lengths;
// within each group X, Y, Z, auxiliary.
enum group { direction, speed, debounce, working, groups };
constexpr int topics[groups] = {33, 34, 35, 36};

bool rotary(int units) { return units == 3 || units == 4; }

// The label of the axis's line of `g`, as the original screen words it.
std::string label_of(group g, int axis, const axis_settings& a) {
    const bool is_aux = axis == aux;
    const char* u = length_unit(a.units);
    switch (g) {
    case direction: return format("%s Home Direction", a.name);
    case speed: return format("%s Home Speed (%s/%s)", a.name, u, time_unit(a.time));
    case debounce:
        if (!is_aux) return format("%s Debounce Distance (%s)", a.name, u);
        return rotary(a.units) ? format("<Aux> Debounce Sector(%s)", u) : format("<Aux>Debounce Distance(%s)", u);
    case working:
        if (!is_aux) return format("%s Working Length (%s)", a.name, u);
        return rotary(a.units) ? format("<Aux> Working Sector (%s)", u) : format("<Aux> Working Length (%s)", u);
    default: return {};
    }
}

std::string line_text(group g, int axis, const axis_settings& a) {
    const std::string l = label_of(g, axis, a);
    switch (g) {
    case direction: return state_line(l, *a.home_dir == 1 ? "POSITIVE" : "NEGATIVE");
    case speed: return value_line(l, shown_speed(*a.h_spd, a.time));
    case debounce: return value_line(l, *a.debo);
    default: return value_line(l, *a.len);
    }
}

// Reads and stores the value of a numeric line; its box keeps clear of it.
void enter(group g, const axis_settings& a, int line) {
    float entry = 0;
    const bool lower_half = line >= 10;
    if (enter_value(lower_half ? 5 : 15, lower_half ? 10 : 20, &entry) != 1) return;
    switch (g) {
    case speed:
        if (entry_accepted(entry, 0)) *a.h_spd = stored_speed(entry, a.time);
        break;
    case debounce: *a.debo = entry; break;
    case working: *a.len = entry; break;
    default: break;
    }
}

}  // namespace

int home(hard_setup* hardware, soft_setup* software) {
    int current = 0;
    int chosen = 0;
    for (;;) {
        list_frame(1, 20);
        std::vector<screen_line> lines;
        for (int g = 0; g < groups; ++g)
            for (int axis = 0; axis < axis_count; ++axis)
                lines.push_back({4, 3 + g * axis_count + axis,
                                 line_text(group(g), axis, axis_of(axis, hardware, software)), topics[g]});
        write_lines(lines);
        if (pick_line(lines, &current) == pick::leave) return chosen;
        chosen = 1;
        const group g = group(current / axis_count);
        const axis_settings a = axis_of(current % axis_count, hardware, software);
        if (g == direction) {
            *a.home_dir = *a.home_dir == 1 ? -1 : 1;
            continue;
        }
        enter(g, a, current);
        if (enforce_speed_limits(hardware, software).homing) speed_warning();
    }
}
