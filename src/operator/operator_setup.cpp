// The operator setup menu: its ten items, the tool-change entries, the
// G-code options and the unit switch.
#include <cmath>
#include <cstdio>

#include "kernel/kernel.h"
#include "operator/operator.h"
#include "platform/screen.h"
#include "setup/setup.h"
#include "utilities/utilities.h"

namespace {

constexpr int menu_items = 10;
// One help topic per menu item; the four tool-change items share 45, and the G0 and look-ahead
// items share 46.
constexpr int help_topics[menu_items] = {43, 44, 45, 45, 45, 45, 46, 48, 46, 47};
// Unit codes as soft_setup holds them. Any length code but 1 shows as MM, and auxiliary codes
// above 3 show as RAD.
constexpr int inch = 1, millimetre = 2;

// Bundles the three live records so the drawing and selection callbacks need only one capture.
struct setup_records {
    hard_setup* hardware;
    soft_setup* software;
    gcode_setup* gcode;
};

// The text of menu item `item` (at most 34 characters) as the records stand.
void item_text(const setup_records& r, int item, char* text, size_t size) {
    const soft_setup* s = r.software;
    const gcode_setup* g = r.gcode;
    switch (item) {
    case 0: std::snprintf(text, size, "Coordinate Offsets"); break;
    case 1: std::snprintf(text, size, "Tool Table                        "); break;
    // The labels are padded so every item fills the panel's 34 columns.
    case 2: std::snprintf(text, size, "<X> Tool Change Pos. %s %s", length_unit_text(s), prn_val_all(g->tool_ch_x)); break;
    case 3: std::snprintf(text, size, "<Y> Tool Change Pos. %s %s", length_unit_text(s), prn_val_all(g->tool_ch_y)); break;
    case 4: std::snprintf(text, size, "<Z> Tool Change Pos. %s %s", length_unit_text(s), prn_val_all(g->tool_ch_z)); break;
    case 5: std::snprintf(text, size, "<Aux> Tool Ch. Pos. %s %s", aux_unit_text(s), prn_val_all(g->tool_ch_a)); break;
    case 6:
        std::snprintf(text, size, "%s", g->safer == 1 ? "G0 Movement         LINEAR (SAFER)"
                                                      : "G0 Movement    NON-LINEAR (FASTER)");
        break;
    case 7:
        std::snprintf(text, size, "%s", g->relarc == 1 ? "I And J Always Relative         ON"
                                                       : "I And J Always Relative        OFF");
        break;
    // "Look-Ahead Elements" is 19 characters, and %15d right-aligns the depth to column 34.
    case 8: std::snprintf(text, size, "Look-Ahead Elements%15d", g->lookahead); break;
    default:
        std::snprintf(text, size, "%s", s->units == inch ? "Units                           IN"
                                                         : "Units                           MM");
        break;
    }
}

void draw_item(const setup_records& r, int item, int background) {
    // Holds the 34 characters plus the terminator; snprintf truncates anything longer.
    char text[40];
    item_text(r, item, text, sizeof text);
    video::text_background(background);
    // Item `item` is drawn on row 3 + item of the panel window.
    video::print_at(4, 3 + item, "%s", text);
}

void draw_menu(const setup_records& r) {
    menu_panel(1, 13);
    for (int item = 0; item < menu_items; ++item) draw_item(r, item, 7);
}

// Asks for a value in a small box; Esc and an empty entry keep it.
void enter_value(float* value, bool signed_entry) {
    double_box(30, 15, 50, 20, 4, 15, 1);
    video::print_at(4, 3, "Enter New Value");
    video::go_to(8, 4);
    read_setting(value, signed_entry);
    // Clears the entry box and then hands output back to the menu panel, whose window the next
    // draw_menu relies on.
    video::clear();
    video::window(panel_left, panel_top, panel_right, panel_bottom);
}

void enter_tool_change(float* value) { enter_value(value, true); }

// A whole number of elements from 1 to the longest queue; anything else
// keeps the depth.
void enter_lookahead(int* depth) {
    // A depth of 2.6 rounds to 3. A depth of 0.5 fails the range test before any rounding and is
    // kept.
    float value = float(*depth);
    enter_value(&value, false);
    if (value >= 1 && value <= lookahead_most) *depth = int(std::lround(value));
}

// Any value other than 1, not only 0, becomes 1.
void toggle(int* option) { *option = *option == 1 ? 0 : 1; }

// Every length of the G-code settings and the machine records to the other
// unit, the G-code settings first while `software` still names the old one.
void switch_units(const setup_records& r) {
    // Anything but millimetres switches to millimetres. The same code goes to both the length and
    // auxiliary units.
    const int next = r.software->units == millimetre ? inch : millimetre;
    change_gcode_units(r.software, r.gcode, next, next);
    change_units(r.hardware, r.software, next, next);
}

void run_item(const setup_records& r, int item) {
    gcode_setup* g = r.gcode;
    switch (item) {
    case 0: offsets(r.software, g); break;
    case 1: tools(r.software, g); break;
    case 2: enter_tool_change(&g->tool_ch_x); break;
    case 3: enter_tool_change(&g->tool_ch_y); break;
    case 4: enter_tool_change(&g->tool_ch_z); break;
    case 5: enter_tool_change(&g->tool_ch_a); break;
    case 6: toggle(&g->safer); break;
    case 7: toggle(&g->relarc); break;
    case 8: enter_lookahead(&g->lookahead); break;
    default: switch_units(r); break;
    }
}

}  // namespace

const char* length_unit_text(const soft_setup* software) { return software->units == inch ? "(IN)" : "(MM)"; }

const char* aux_unit_text(const soft_setup* software) {
    switch (software->a_units) {
    case 1: return "(IN) ";
    case 2: return "(MM) ";
    case 3: return "(DEG)";
    default: return "(RAD)";
    }
}

int read_setting(float* value, bool signed_entry) {
    // The entry edits a copy, so the live value changes only when the prompt returns 1.
    float entry = *value;
    video::show_cursor(true);
    int result = signed_entry ? get_value_all(&entry) : get_value(&entry);
    video::show_cursor(false);
    // An infinite or NaN entry is treated as nothing typed.
    if (result == 1 && !std::isfinite(entry)) result = 0;
    if (result == 1) *value = entry;
    return result;
}

void operator_setup(hard_setup* hardware, soft_setup* software, gcode_setup* gcode) {
    const setup_records r{hardware, software, gcode};
    // Space for every screen cell the panel covers, so the control screen can be put back on exit.
    video::cell saved[video::area_cells(panel_left, panel_top, panel_right, panel_bottom)];
    video::save_rect(panel_left, panel_top, panel_right, panel_bottom, saved);
    int current = 0;
    for (;;) {
        // Redrawn on each pass so values changed by the last item are shown.
        draw_menu(r);
        const int item = select_item(
            menu_items, &current, [&](int i, int background) { draw_item(r, i, background); },
            [](int i) { return help_topics[i]; });
        // A negative result means Esc was pressed.
        if (item < 0) break;
        // The chosen item stays highlighted with background 2 while it runs.
        draw_item(r, item, 2);
        run_item(r, item);
    }
    video::restore_rect(panel_left, panel_top, panel_right, panel_bottom, saved);
    video::full_window();
}
