// The offsets screen of the operator setup: the offsets and release planes
// of the seven coordinate systems. System 0 is the machine's own frame: its
// offsets are shown but stay as they are; its release planes can be set.
#include <cctype>

#include "operator/operator.h"
#include "platform/screen.h"
#include "utilities/utilities.h"

namespace {

constexpr int systems = 7;
constexpr int offsets_topic = 54;
constexpr const char* system_names[systems] = {
    "Machine Coordinates (G53)", "Coordinate Offset 2 (G54)", "Coordinate Offset 3 (G55)",
    "Coordinate Offset 4 (G56)", "Coordinate Offset 5 (G57)", "Coordinate Offset 6 (G58)",
    "Coordinate Offset 7 (G59)",
};

// One editable value of a system: its key, where it stands in the edit box
// and how it is asked for. The auxiliary axis is always lettered W here.
struct system_field {
    char key;
    int x, y;            // box position of its line
    bool is_offset;      // an offset (not editable on system 0) or a release plane
    const char* prompt;  // the question, at column 6 of row 9
    int entry_x;         // where the entry starts on row 9
};
constexpr system_field fields[] = {
    {'X', 4, 4, true, "Enter New 'X' Value:", 27},  {'Y', 21, 4, true, "Enter New 'Y' Value:", 27},
    {'Z', 4, 5, true, "Enter New 'Z' Value:", 27},  {'W', 21, 5, true, "Enter New 'W' Value:", 27},
    {'R', 4, 6, false, "Z Release Plane Value:", 29}, {'P', 4, 7, false, "W Release Plane Value:", 29},
};

float* field_value(gcode_setup* g, int cs, char key) {
    switch (key) {
    case 'X': return &g->x_coord[cs];
    case 'Y': return &g->y_coord[cs];
    case 'Z': return &g->z_coord[cs];
    case 'W': return &g->a_coord[cs];
    case 'R': return &g->rp[cs];
    default: return &g->a_rp[cs];
    }
}

// The line of one field: "X = value" for the machine's own offsets, which
// cannot be edited, "<X> -> value" for the others, and the release planes.
void draw_field(gcode_setup* g, int cs, const system_field& f) {
    const char* value = prn_val_all(*field_value(g, cs, f.key));
    if (!f.is_offset)
        video::print_at(f.x, f.y, "<%c> %c Release Plane %s", f.key, f.key == 'R' ? 'Z' : 'W', value);
    else if (cs == 0)
        video::print_at(f.x, f.y, "%c = %s", f.key, value);
    else
        video::print_at(f.x, f.y, "<%c> -> %s", f.key, value);
}

void draw_system_box(const soft_setup* s, gcode_setup* g, int cs) {
    box(22, 16, 59, 24, 4, 0, 15, 15);
    video::print_at(2, 1, "            <Esc> To Exit");
    if (cs == 0)
        video::print_at(4, 3, "Machine Coordinates");
    else
        video::print_at(4, 3, "Coordinate Offset %d", cs + 1);
    // X, Y, Z and the Z release plane in the length unit, W and its plane in the auxiliary one
    video::print_at(25, 3, "%s W %s", length_unit_text(s), aux_unit_text(s));
    for (const system_field& f : fields) draw_field(g, cs, f);
}

const system_field* field_of_key(int k, int cs) {
    if (k <= 0 || k >= key_extended) return nullptr;
    for (const system_field& f : fields)
        if (std::toupper(k) == f.key && (cs != 0 || !f.is_offset)) return &f;
    return nullptr;
}

// The keys of one system's box until Esc.
void edit_system(const soft_setup* s, gcode_setup* g, int cs) {
    draw_system_box(s, g, cs);
    for (int k = get_key(); k != key_esc; k = get_key()) {
        const system_field* f = field_of_key(k, cs);
        if (!f) continue;
        video::print_at(6, 9, "%s", f->prompt);
        video::go_to(f->entry_x, 9);
        read_setting(field_value(g, cs, f->key), true);
        draw_field(g, cs, *f);
        video::print_at(6, 9, "%32s", "");
    }
}

void draw_system(int cs, int background) {
    video::text_background(background);
    video::print_at(4, 3 + cs, "%s", system_names[cs]);
}

void draw_offsets_list() {
    menu_panel(1, 11);
    for (int cs = 0; cs < systems; ++cs) draw_system(cs, 7);
}

}  // namespace

void offsets(const soft_setup* software, gcode_setup* gcode) {
    int current = 0;
    for (;;) {
        draw_offsets_list();
        const int cs = select_item(systems, &current, draw_system, [](int) { return offsets_topic; });
        if (cs < 0) return;
        edit_system(software, gcode, cs);
    }
}
