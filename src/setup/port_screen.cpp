// The port screen: the port's base address and the connector pin of every
// signal, with a drawing of the connector. Within a register the signals
// always hold distinct pins: taking a pin another signal holds swaps the two.
#include "platform/screen.h"
#include "setup/screens.h"
#include "setup/setup.h"
#include "utilities/utilities.h"

using namespace setup_screen;

namespace {

enum group_id { port_group, data_group, status_group, control_group, group_count };

// One choice of a group's list: its text and the value it stores (the
// port address, or the register mask of the pin).
struct choice {
    const char* text;
    int value;
};

struct signal_line {
    const char* format;  // with the pin number
    int x, y;            // panel position
};

struct group {
    std::vector<signal_line> lines;  // one per signal, in the order of fields_of
    std::vector<choice> choices;     // its choice list, top to bottom
    int list_left, list_right;  // screen columns of its choice list
    int (*pin)(int mask);       // the pin a mask shows as
};

int no_pin(int) { return 0; }

const group& group_of(int g) {
    static const group groups[group_count] = {
        {{{"Port     0X%03X", 4, 12}},
         {{"Port     0x378", 888}, {"Port     0x278", 632}, {"Port     0x3BC", 956}}, 41, 60, no_pin},
        {{{"<X> Step Pin %d", 4, 16}, {"<X> Dir Pin  %d", 4, 17}, {"<Y> Step Pin %d", 4, 18},
          {"<Y> Dir Pin  %d", 4, 19}, {"<Z> Step Pin %d", 4, 20}, {"<Z> Dir Pin  %d", 4, 21},
          {"<Aux>St. Pin %d", 4, 22}, {"<Aux>Dir Pin %d", 4, 23}},
         {{"Pin         2", 1}, {"Pin         3", 2}, {"Pin         4", 4}, {"Pin         5", 8},
          {"Pin         6", 16}, {"Pin         7", 32}, {"Pin         8", 64}, {"Pin         9", 128}},
         41, 60, data_pin},
        {{{"<X>Lim Pin  %2d", 24, 12}, {"<Y>Lim Pin  %2d", 24, 13}, {"<Z>Lim Pin  %2d", 24, 14},
          {"<Aux>LimPin %2d", 24, 15}, {"<ES/Hld>Pin %2d", 24, 16}},
         {{"Pin         10", 64}, {"Pin         11", 128}, {"Pin         12", 32}, {"Pin         13", 16},
          {"Pin         15", 8}},
         21, 40, status_pin},
        {{{"<1st IO>Pin %2d", 24, 20}, {"<2nd IO>Pin %2d", 24, 21}, {"<3rd IO>Pin %2d", 24, 22},
          {"<4th IO>Pin %2d", 24, 23}},
         {{"Pin          1", 1}, {"Pin         14", 2}, {"Pin         16", 4}, {"Pin         17", 8}},
         21, 40, control_pin},
    };
    return groups[g];
}

// The fields of a group's signals, in the order of its lines.
std::vector<int*> fields_of(int g, hard_setup* h) {
    switch (g) {
    case port_group: return {&h->port};
    case data_group:
        return {&h->x_sbit, &h->x_dbit, &h->y_sbit, &h->y_dbit, &h->z_sbit, &h->z_dbit, &h->a_sbit, &h->a_dbit};
    case status_group: return {&h->x_lbit, &h->y_lbit, &h->z_lbit, &h->a_lbit, &h->e_bit};
    default: return {&h->io1_bit, &h->io2_bit, &h->io3_bit, &h->io4_bit};
    }
}

void draw_connector() {
    clear_panel();
    panel_box(2, 9);
    video::window(panel_left, 2, panel_right, 9);
    video::print_at(3, 3, " 13-----------------------------1");
    video::print_at(3, 4, "   \\                           /");
    video::print_at(3, 5, "    \\                         /");
    video::print_at(3, 6, "   25-------------------------14");
    video::text_color(yellow);
    video::print_at(9, 4, "o o o o o o o o o o o o o");  // pins 13 to 1
    video::text_color(black);
    video::print_at(10, 5, "o o o o o o o o");  // pins 25 to 18: ground
    video::text_color(yellow);
    video::put_text(" o o o o");  // pins 17 to 14
    video::text_color(blue);
    video::print_at(3, 8, "Looking at Port on Back of Computer");
    panel_window();
    write_at(1, 1, " <Tab> To Change group    <Esc> To Exit");
}

std::vector<screen_line> lines_of(int g, hard_setup* h) {
    const group& gr = group_of(g);
    const std::vector<int*> fields = fields_of(g, h);
    std::vector<screen_line> lines;
    for (size_t i = 0; i < gr.lines.size(); ++i) {
        const int value = *fields[i];
        const signal_line& l = gr.lines[i];
        lines.push_back({l.x, l.y, format(l.format, g == port_group ? value : gr.pin(value)), 12 + g});
    }
    return lines;
}

void draw_groups(hard_setup* h) {
    box(21, 10, 40, 14, light_grey, black, white, blue);
    box(21, 14, 40, 25, light_grey, black, white, blue);
    box(41, 10, 60, 18, light_grey, black, white, blue);
    box(41, 18, 60, 25, light_grey, black, white, blue);
    panel_window();
    for (int g = 0; g < group_count; ++g) write_lines(lines_of(g, h));
}

// The group's choice list, opposite the group; the chosen value, or -1 on Esc.
int choose(int g) {
    const group& gr = group_of(g);
    double_box(gr.list_left, 11, gr.list_right, 24, light_grey, black, blue);
    panel_window();
    std::vector<screen_line> lines;
    const int x = gr.list_left - panel_left + 4;  // box column 4, as the lines of every list
    for (size_t i = 0; i < gr.choices.size(); ++i) lines.push_back({x, 13 + static_cast<int>(i), gr.choices[i].text, 12 + g});
    write_lines(lines);
    int current = 0;
    return pick_line(lines, &current) == pick::chosen ? gr.choices[current].value : -1;
}

// The signal takes `value`; in a register group every signal that held
// that mask takes the signal's former mask, so the group stays a
// permutation of its register's masks.
void assign(int g, int line, int value, hard_setup* h) {
    const std::vector<int*> fields = fields_of(g, h);
    const int former = *fields[line];
    if (g != port_group)
        for (int* f : fields)
            if (*f == value) *f = former;
    *fields[line] = value;
}

}  // namespace

int pins(hard_setup* hardware) {
    draw_connector();
    int g = port_group;
    int current = 0;
    int chosen = 0;
    for (;;) {
        draw_groups(hardware);
        const pick p = pick_line(lines_of(g, hardware), &current, true);
        if (p == pick::leave) return chosen;
        if (p == pick::next_group) {
            g = (g + 1) % group_count;
            current = 0;
            continue;
        }
        chosen = 1;
        const int value = choose(g);
        if (value >= 0) assign(g, current, value, hardware);
    }
}
