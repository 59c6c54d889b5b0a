// The unit, label, jog and feed-rate screen: how speeds are shown, the
// length units (converting every stored value), the auxiliary letter, the
// output names, the arrow keys, jog speeds, the feed-rate step and the
// display refresh during moves.
#include <cstdio>

#include "setup/screens.h"
#include "setup/setup.h"
#include "utilities/utilities.h"

using namespace setup_screen;

namespace {

enum line_id {
    time_line, aux_time_line, units_line, aux_label_line, aux_units_line,
    io1_line, io2_line, io3_line, io4_line, arrows_line,
    fast_x, fast_y, fast_z, fast_aux, slow_x, slow_y, slow_z, slow_aux,
    increment_line, aux_increment_line, update_line, line_count,
};

constexpr int topic_of[line_count] = {24, 25, 26, 27, 28, 29, 29, 29, 29, 30, 31,
                                      31, 31, 31, 31, 31, 31, 31, 32, 32, 16};

// The units the auxiliary axis had when its letter last left the linear
// ('W') or the rotary ('A', 'C') letters; kept for one visit of the screen.
struct unit_memory {
    int linear = 1;  // inch
    int rotary = 3;  // degree
};

char* io_label(soft_setup* s, int output) {
    char* labels[] = {s->io1_label, s->io2_label, s->io3_label, s->io4_label};
    return labels[output];
}

// The auxiliary speed lines as the original screen words them; a few of
// its texts are in capitals.
std::string aux_speed_label(int line, int a_units, int a_time) {
    const char* u = length_unit(a_units);
    const char* t = time_unit(a_time);
    const bool inch_per_minute = a_units == 1 && a_time != 1;
    switch (line) {
    case fast_aux: return inch_per_minute ? "<Aux> FAST JOG (IN/MIN)" : format("<Aux> Fast Jog (%s/%s)", u, t);
    case slow_aux: return inch_per_minute ? "<Aux> SLOW JOG (IN/MIN)" : format("<Aux> Slow Jog (%s/%s)", u, t);
    default:
        if (a_units == 2 && a_time == 1) return "F/S <A> SPEED INC (MM/SEC)";
        return format(a_units <= 2 ? "<Aux>F/R Sp. Incr (%s/%s)" : "<Aux>F/R Sp. Incr(%s/%s)", u, t);
    }
}

// The speed field of a speed line and the time unit it is shown in.
struct speed_field {
    float* value;  // unit/s
    int time;
};
speed_field speed_of(int line, hard_setup* h, soft_setup* s) {
    if (line == increment_line) return {&s->speed_inc, s->time};
    if (line == aux_increment_line) return {&s->a_speed_inc, s->a_time};
    const int axis = (line - fast_x) % axis_count;
    const axis_settings a = axis_of(axis, h, s);
    return {line < slow_x ? a.fjog : a.sjog, a.time};
}

std::string speed_text(int line, hard_setup* h, soft_setup* s) {
    const speed_field f = speed_of(line, h, s);
    std::string l;
    if (line == fast_aux || line == slow_aux || line == aux_increment_line) {
        l = aux_speed_label(line, s->a_units, s->a_time);
    } else if (line == increment_line) {
        l = format("F/R Speed Incr (%s/%s)", length_unit(s->units), time_unit(s->time));
    } else {
        const axis_settings a = axis_of((line - fast_x) % axis_count, h, s);
        l = format("%s %s Jog (%s/%s)", a.name, line < slow_x ? "Fast" : "Slow", length_unit(s->units),
                   time_unit(s->time));
    }
    return value_line(l, shown_speed(*f.value, f.time));
}

std::string line_text(int line, hard_setup* h, soft_setup* s) {
    static const char* const io_names[] = {"<1st IO> Label", "<2nd IO> Label", "<3rd IO> Label", "<4th IO> Label"};
    switch (line) {
    case time_line: return state_line("Time Units", s->time == 60 ? "MIN" : "SEC");
    case aux_time_line: return state_line("<Aux> Time Units", s->a_time == 60 ? "MIN" : "SEC");
    case units_line: return state_line("Units of Measure", s->units == 1 ? "IN" : "MM");
    case aux_label_line: return state_line("<Aux> Label", format("'%c'", s->a_label).c_str());
    case aux_units_line: return state_line("<Aux> Units of Measure", length_unit(s->a_units));
    case io1_line: case io2_line: case io3_line: case io4_line:
        return state_line(io_names[line - io1_line], format("'%3s'", io_label(s, line - io1_line)).c_str());
    case arrows_line: return state_line("Invert Keyboard Arrows", s->invert_arrows == 1 ? "ON" : "OFF");
    case update_line: return state_line("Update Display Only After Move", s->update_after == 1 ? "ON" : "OFF");
    default: return speed_text(line, h, s);
    }
}

// 'W' (linear) -> 'A' -> 'C' (rotary) -> 'W'. Crossing between linear and
// rotary swaps the unit for the one the other kind last had; no value is
// converted. A letter from a hand-edited file steps to 'W' and keeps its unit.
void step_aux_letter(soft_setup* s, unit_memory* memory) {
    switch (s->a_label) {
    case 'W':
        memory->linear = s->a_units;
        s->a_units = memory->rotary == 4 ? 4 : 3;
        s->a_label = 'A';
        break;
    case 'A': s->a_label = 'C'; break;
    case 'C':
        memory->rotary = s->a_units;
        s->a_units = memory->linear == 1 ? 1 : 2;
        s->a_label = 'W';
        break;
    default: s->a_label = 'W'; break;
    }
}

int other_aux_unit(int a_units) {
    switch (a_units) {
    case 1: return 2;
    case 2: return 1;
    case 3: return 4;
    case 4: return 3;
    default: return a_units;
    }
}

void enter_speed(int line, hard_setup* h, soft_setup* s) {
    float entry = 0;
    if (enter_value(5, 10, &entry) != 1) return;
    const speed_field f = speed_of(line, h, s);
    *f.value = stored_speed(entry, f.time);
}

// Acts on the chosen line; true when the speed limits must be checked.
bool act(int line, hard_setup* h, soft_setup* s, unit_memory* memory) {
    switch (line) {
    case time_line: s->time = s->time == 60 ? 1 : 60; return false;
    case aux_time_line: s->a_time = s->a_time == 60 ? 1 : 60; return false;
    case units_line: change_units(h, s, s->units == 2 ? 1 : 2, s->a_units); return false;
    case aux_label_line: step_aux_letter(s, memory); return false;
    case aux_units_line: change_units(h, s, s->units, other_aux_unit(s->a_units)); return false;
    case io1_line: case io2_line: case io3_line: case io4_line: {
        char text[10];
        if (enter_label(text) == 1) std::snprintf(io_label(s, line - io1_line), sizeof s->io1_label, "%s", text);
        return false;
    }
    case arrows_line: s->invert_arrows = s->invert_arrows == 1 ? 0 : 1; return false;
    case update_line:
        // the console runs the tick twice as fast when readouts wait for the
        // end of a move: the speed limits see the period it will have
        if (s->update_after == 1) {
            s->update_after = 0;
            s->dt *= 2;
        } else {
            s->update_after = 1;
            s->dt /= 2;
        }
        return true;
    default: enter_speed(line, h, s); return true;
    }
}

}  // namespace

int label(hard_setup* hardware, soft_setup* software) {
    unit_memory memory;
    int current = 0;
    int chosen = 0;
    for (;;) {
        list_frame(1, 25);
        std::vector<screen_line> lines;
        for (int i = 0; i < line_count; ++i) lines.push_back({4, 3 + i, line_text(i, hardware, software), topic_of[i]});
        write_lines(lines);
        if (pick_line(lines, &current) == pick::leave) return chosen;
        chosen = 1;
        if (!act(current, hardware, software, &memory)) continue;
        const speed_cuts cuts = enforce_speed_limits(hardware, software);
        if (cuts.velocity || cuts.homing || cuts.jog) speed_warning();
    }
}
