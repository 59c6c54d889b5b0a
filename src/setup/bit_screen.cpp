// The bit screen: signal polarities and the switches that decide which
// inputs and axes are in use, and the step pulse. Every line but the pulse
// steps its setting to the next state; the pulse length is typed.
#include "setup/screens.h"
#include "setup/setup.h"

using namespace setup_screen;

namespace {

constexpr int line_count = 19;
constexpr int pulse_line = 18;

// How a line's setting steps and which text shows each state.
enum class rule {
    high_low,    // 1 -> 0 -> 1, "HIGH" / "LOW"
    on_off,      // 1 -> 0 -> 1, "ON" / "OFF"
    aux_axis,    // 0 -> 1 -> 0, "ON" / "OFF"; the auxiliary readouts follow
    follow,      // 0 -> 1 -> 2 -> 3 -> 0
    estop,       // 1 -> 2 -> 0 -> 1
    step_edge,   // 1 -> 0 -> 1, "LOW TO HIGH" / "HIGH TO LOW"
    pulse,       // a length typed in microseconds, "5.0 US"
};

struct bit_line {
    const char* label;
    rule kind;
    int topic;  // help topic
};

constexpr bit_line lines_of_screen[line_count] = {
    {"<X> Positive Direction", rule::high_low, 17},
    {"<Y> Positive Direction", rule::high_low, 17},
    {"<Z> Positive Direction", rule::high_low, 17},
    {"Auxiliary Axis", rule::aux_axis, 18},
    {"Auxiliary Axis", rule::follow, 18},
    {"<Aux> Positive Direction", rule::high_low, 17},
    {"Limit Switches", rule::on_off, 19},
    {"<X> Limit Switch Activate", rule::high_low, 20},
    {"<Y> Limit Switch Activate", rule::high_low, 20},
    {"<Z> Limit Switch Activate", rule::high_low, 20},
    {"<Aux> Limit Switch Activate", rule::high_low, 20},
    {"E-Stop/Hold Line", rule::estop, 21},
    {"E-Stop/Hold Line Activate", rule::high_low, 22},
    {"<1st IO> Enable", rule::high_low, 23},
    {"<2nd IO> Enable", rule::high_low, 23},
    {"<3rd IO> Enable", rule::high_low, 23},
    {"<4th IO> Enable", rule::high_low, 23},
    {"Step Bit Transition", rule::step_edge, 49},
    {"Step Pulse Length", rule::pulse, 55},
};

// The field of each line, in the order of the table; the pulse length has
// its own.
int* field_of(int line, hard_setup* h, soft_setup* s) {
    int* fields[line_count] = {
        &h->x_pdir, &h->y_pdir, &h->z_pdir, &s->a_status, &s->a_follow, &h->a_pdir, &s->limit,
        &h->x_ltrip, &h->y_ltrip, &h->z_ltrip, &h->a_ltrip, &s->e_stop, &h->e_trip,
        &h->io1_on, &h->io2_on, &h->io3_on, &h->io4_on, &h->act_step,
    };
    return fields[line];
}

const char* state_text(rule kind, int value) {
    static const char* const follow_texts[] = {"INDEPENDENT", "FOLLOW <X>", "FOLLOW <Y>", "FOLLOW <Z>"};
    switch (kind) {
    case rule::high_low: return value == 1 ? "HIGH" : "LOW";
    case rule::on_off:
    case rule::aux_axis: return value == 1 ? "ON" : "OFF";
    case rule::follow: return value >= 1 && value <= 3 ? follow_texts[value] : follow_texts[0];
    case rule::estop: return value == 1 ? "E-STOP" : value == 2 ? "HOLD LINE" : "OFF";
    case rule::step_edge: return value == 1 ? "LOW TO HIGH" : "HIGH TO LOW";
    case rule::pulse: break;
    }
    return "";
}

std::string line_text(int line, hard_setup* h, soft_setup* s) {
    const bit_line& b = lines_of_screen[line];
    if (line == pulse_line) return state_line(b.label, format("%.1f US", h->step_pulse).c_str());
    return state_line(b.label, state_text(b.kind, *field_of(line, h, s)));
}

// A pulse must fit the tick it is made in, with room for the tick's work.
void enter_pulse(hard_setup* h, const soft_setup* s) {
    float entry = 0;
    if (enter_value(15, 20, &entry) != 1) return;
    const float longest = longest_step_pulse(s->dt);
    if (!(entry >= 0 && entry <= longest)) {
        tell(" Pulse Too Long For The Tick", format(" At Most %.1f US     <Any Key>", longest));
        return;
    }
    h->step_pulse = entry;
}

void step(int line, hard_setup* h, soft_setup* s) {
    if (line == pulse_line) {
        enter_pulse(h, s);
        return;
    }
    int* v = field_of(line, h, s);
    switch (lines_of_screen[line].kind) {
    case rule::high_low:
    case rule::on_off:
    case rule::step_edge: *v = *v == 1 ? 0 : 1; break;
    case rule::aux_axis:
        *v = *v == 0 ? 1 : 0;
        // the readouts of an axis that is off would only mislead
        s->display_a = s->display_as = *v;
        break;
    case rule::follow:
        if (*v >= 0 && *v <= 3) *v = (*v + 1) % 4;
        break;
    case rule::estop: *v = *v == 1 ? 2 : *v == 2 ? 0 : 1; break;
    case rule::pulse: break;
    }
}

}  // namespace

int bits(hard_setup* hardware, soft_setup* software) {
    list_frame(1, 22);
    int current = 0;
    int stepped = 0;
    for (;;) {
        std::vector<screen_line> lines;
        for (int i = 0; i < line_count; ++i)
            lines.push_back({4, 3 + i, line_text(i, hardware, software), lines_of_screen[i].topic});
        write_lines(lines);
        if (pick_line(lines, &current) == pick::leave) return stepped;
        step(current, hardware, software);
        stepped = 1;
    }
}
