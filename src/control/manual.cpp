// The manual-control keys of the control screen: jogging, jog mode and
// increment, feed rate, tool, homing, axis adjustment, typed moves, the four
// outputs, and the coordinate-system, positioning, unit, contour and follow
// modes. The main loop relates `pt` and `world` after each of them.
#include <cctype>

#include "control/control.h"
#include "kernel/kernel.h"
#include "operator/operator.h"
#include "setup/setup.h"
#include "utilities/utilities.h"

namespace {

constexpr float feed_rate_limit = 9999;         // as typed, per second or per minute
constexpr float smallest_move_feed = 0.00009f;  // unit/s; a typed move needs more
constexpr int coordinate_systems = 7;           // 0 machine, 1..6 G54..G59
constexpr int tool_table = 100;                 // entries of tool_len
constexpr int per_minute = 60;

// A move the kernel cannot make moved nothing; the operator must not take
// the silence for a move made.
void report_refused(int status) {
    if (status == status_unreachable) message("Move Beyond Machine Reach.");
}

// Box positions of the axis entries of the home, adjust and move boxes.
constexpr int axis_column[] = {4, 21, 4, 21};
constexpr int axis_row[] = {3, 3, 4, 4};

// ---- axes ----
// Axes offered in the boxes: X, Y, Z, and the auxiliary axis while it is on.
int offered_axes(const soft_setup* s) { return s->a_status == 1 ? 4 : 3; }

char label_of(const soft_setup* s, int axis) {
    const char labels[] = {s->x_label, s->y_label, s->z_label, s->a_label};
    return labels[axis - 1];
}

// The axis 1..4 whose label is key `k` in either case, among the offered
// ones; 0 for any other key.
int axis_of_key(const soft_setup* s, int k) {
    if (k <= 0 || k >= key_extended) return 0;
    for (int axis = 1; axis <= offered_axes(s); ++axis)
        if (std::toupper(k) == std::toupper(static_cast<unsigned char>(label_of(s, axis)))) return axis;
    return 0;
}

double* coordinate(pos* p, int axis) {
    double* fields[] = {&p->x_pos, &p->y_pos, &p->z_pos, &p->a_pos};
    return fields[axis - 1];
}

// The offsets of coordinate system `cs`, unit.
pos offsets(const gcode_setup* g, int cs) {
    return pos{g->x_coord[cs], g->y_coord[cs], g->z_coord[cs], g->a_coord[cs], 0, 0, 0, 0};
}

void show_readouts(const console_state* c) {
    update_display(&c->software, c->pt.x_pos, c->pt.y_pos, c->pt.z_pos, c->pt.a_pos, 0, 0, c->ctrl.frate, 7);
}

// ---- tools ----
// A current tool number from a hand-edited GCODE.INI may lie outside the
// table; it then counts as a tool of no length.
float tool_length(const gcode_setup* g, int n) { return n >= 0 && n < tool_table ? g->tool_len[n] : 0.0f; }

void tool_not_valid() {
    video::cell saved[dialog_cells];
    open_dialog(saved);
    video::print_at(4, 3, "      Tool Number Not Valid");
    video::print_at(4, 4, "            <Any Key>");
    get_key();
    close_dialog(saved);
}

// ---- homing ----
int home(console_state* c, int id1, int dir1, int id2, int dir2) {
    return homing(&c->hardware, &c->software, &c->world, id1, dir1, id2, dir2);
}

// Z and the auxiliary axis go up out of the way first, then X and Y home,
// then whichever of Z and the auxiliary axis homes downwards goes there.
// Stops at the first status other than 1.
int home_all(console_state* c) {
    int status = home(c, 3, 1, 4, 1);
    if (status == status_done) status = home(c, 1, 0, 2, 0);
    if (status != status_done) return status;
    const int z = c->software.home_z, a = c->software.home_a;
    if (z == -1 && a == -1) return home(c, 3, 0, 4, 0);
    if (z == -1 && a == 1) return home(c, 3, 0, 0, 0);
    if (a == -1 && z == 1) return home(c, 4, 0, 0, 0);
    return status;
}

// ---- typed moves ----
void show_target(const soft_setup* s, int axis, float target) {
    video::print_at(axis_column[axis - 1], axis_row[axis - 1], "<%c> -> %s", label_of(s, axis), prn_val_all(target));
}

// Keys of the move box until Esc or Enter, which it returns; an axis label
// asks for that axis's target.
int edit_targets(console_state* c) {
    float* targets[] = {&c->dist_x, &c->dist_y, &c->dist_z, &c->dist_a};
    for (;;) {
        const int k = get_key();
        if (k == key_esc || k == key_enter) return k;
        const int axis = axis_of_key(&c->software, k);
        if (axis == 0) continue;
        video::print_at(6, 6, "Enter New '%c' Value:", label_of(&c->software, axis));
        number_entry_at(27, 6, targets[axis - 1], true);
        show_target(&c->software, axis, *targets[axis - 1]);
        video::print_at(6, 6, "%29s", "");
    }
}

}  // namespace

void jog_command(console_state* c) {
    int axis, dir;
    if (!jog_key_axis(&c->software, c->kp, &axis, &dir)) return;
    c->msg = jog(&c->hardware, &c->software, &c->pt, c->ctrl.jog_type, c->ctrl.jog_inc, axis, dir);
    report_refused(c->msg);
}

void next_jog_mode(control* ctrl) {
    if (ctrl->jog_type >= 0 && ctrl->jog_type <= 2) ctrl->jog_type = (ctrl->jog_type + 1) % 3;
}

void enter_jog_increment(control* ctrl) { ask_jog_increment(&ctrl->jog_inc); }

void enter_feed_rate(console_state* c) {
    float tfloat = 0;
    // Esc, or an entry that is no number, keeps the feed rate
    const int result = ask_number({12, "<Esc> To Abort", 10, "Enter New Feed Rate:", 16}, &tfloat);
    if (result == 2 || result == entry_refused) return;
    if (tfloat > feed_rate_limit) {
        message("F/R Must Be <=9999.");
        return;
    }
    // the operator types per minute when speeds are shown per minute; the record holds per second
    c->ctrl.frate = c->software.time == per_minute ? tfloat / per_minute : tfloat;
}

void enter_tool(console_state* c) {
    float tfloat = 0;
    const int result = ask_number({13, "<Esc> To Exit", 10, "Enter New Tool Number:", 18}, &tfloat);
    if (result == 2 || result == entry_refused) return;
    const int n = static_cast<int>(tfloat);
    if (n > c->gcode.tnum_max) {
        tool_not_valid();
        return;
    }
    // the tool tip stays the reference: in absolute mode the machine's Z
    // position takes up the difference of the two lengths without motion
    const double difference = tool_length(&c->gcode, n) - tool_length(&c->gcode, c->gcode.tnum);
    c->pt.z_pos = (c->pt.z_pos - difference) * c->ctrl.pty;
    c->gcode.tnum = n;
}

void home_menu(console_state* c) {
    // limit values other than 1 leave the switches unread by the step
    // generator, so a seek would run on to the end of its travel
    if (c->software.limit != 1) {
        message("Limit Switches Must Be On To Home.");
        return;
    }
    video::cell saved[dialog_cells];
    video::cell under_menu[move_menu_cells];
    open_dialog(saved);
    video::print_at(2, 1, "<Esc> To Exit    <Enter> To Home All");
    for (int axis = 1; axis <= offered_axes(&c->software); ++axis) {
        const char label = label_of(&c->software, axis);
        video::print_at(axis_column[axis - 1], axis_row[axis - 1], "<%c>->Home %c", label, label);
    }
    video::save_rect(move_menu_left, move_menu_top, move_menu_right, move_menu_bottom, under_menu);
    for (;;) {
        const int k = get_key();
        if (k == key_esc) break;
        if (k == key_enter) {
            move_menu(1);
            c->msg = home_all(c);
            break;
        }
        const int axis = axis_of_key(&c->software, k);
        if (axis != 0) {
            move_menu(1);
            c->msg = home(c, axis, 0, 0, 0);
            if (c->msg != status_done) break;
        }
        video::restore_rect(move_menu_left, move_menu_top, move_menu_right, move_menu_bottom, under_menu);
        rule_w(c);
        show_readouts(c);
    }
    video::restore_rect(move_menu_left, move_menu_top, move_menu_right, move_menu_bottom, under_menu);
    close_dialog(saved);
}

void adjust_axes(console_state* c) {
    if (c->ctrl.cs != 0) {
        message("Must Be In MCS/G53 To Adjust Axis.");
        return;
    }
    video::cell saved[dialog_cells];
    open_dialog(saved);
    video::print_at(2, 1, "<Esc> To Exit   <Enter> To Zero All");
    for (int axis = 1; axis <= offered_axes(&c->software); ++axis) {
        const char label = label_of(&c->software, axis);
        video::print_at(axis_column[axis - 1], axis_row[axis - 1], "<%c> -> Adjust %c", label, label);
    }
    for (;;) {
        const int k = get_key();
        if (k == key_esc) break;
        if (k == key_enter) {
            for (int axis = 1; axis <= 4; ++axis) *coordinate(&c->pt, axis) = 0;
            break;
        }
        const int axis = axis_of_key(&c->software, k);
        if (axis != 0) {
            double* value = coordinate(&c->pt, axis);
            video::print_at(6, 6, "Enter New '%c' Value:", label_of(&c->software, axis));
            float tfloat = static_cast<float>(*value);
            // only a typed value replaces the point: Esc keeps it to the last digit
            if (number_entry_at(27, 6, &tfloat, true) == 1) *value = tfloat;
            video::print_at(6, 6, "%29s", "");
        }
        show_readouts(c);
    }
    close_dialog(saved);
}

void move_to_typed(console_state* c) {
    if (c->ctrl.frate < smallest_move_feed) {
        message("F/R Must Be >0 To Move.");
        return;
    }
    video::cell saved[dialog_cells];
    open_dialog(saved);
    video::print_at(2, 1, "<Esc> To Exit        <Enter> To Move");
    const float targets[] = {c->dist_x, c->dist_y, c->dist_z, c->dist_a};
    for (int axis = 1; axis <= offered_axes(&c->software); ++axis)
        show_target(&c->software, axis, targets[axis - 1]);
    const int k = edit_targets(c);
    close_dialog(saved);
    if (k != key_enter) return;

    video::cell under_menu[move_menu_cells];
    video::save_rect(move_menu_left, move_menu_top, move_menu_right, move_menu_bottom, under_menu);
    move_menu(2);
    message("Machine Move In Progress.");
    // absolute: to the typed program coordinates; relative: by the typed amounts
    const pos off = offsets(&c->gcode, c->ctrl.cs);
    const double pty = c->ctrl.pty;
    const pos& w = c->world;
    c->msg = move(&c->hardware, &c->software, &c->pt, &c->cur_speed, &c->ctrl.frate,
                  c->dist_x - (w.x_pos - off.x_pos) * pty, c->dist_y - (w.y_pos - off.y_pos) * pty,
                  c->dist_z - (w.z_pos - off.z_pos) * pty, c->dist_a - (w.a_pos - off.a_pos) * pty, 0,
                  element_line, 0, 0, 0, 0, 0, 0);
    message("");
    report_refused(c->msg);
    video::restore_rect(move_menu_left, move_menu_top, move_menu_right, move_menu_bottom, under_menu);
}

void toggle_output(console_state* c, int output) {
    if (output < 1 || output > 4) return;
    // an output is never switched on while the E-stop is pressed
    if (c->software.e_stop != 0 && e_stop_tripped(&c->hardware, status_snapshot())) {
        c->msg = status_estop;
        return;
    }
    int* states[] = {&c->ctrl.M03, &c->ctrl.M07, &c->ctrl.M08, &c->ctrl.M10};
    int* state = states[output - 1];
    const bool on = *state != 1;
    switch_output(&c->hardware, output, on);
    *state = on ? 1 : 0;
}

void next_coordinate_system(console_state* c) {
    const int next = c->ctrl.cs + 1 >= coordinate_systems ? 0 : c->ctrl.cs + 1;
    const pos from = offsets(&c->gcode, c->ctrl.cs), to = offsets(&c->gcode, next);
    const double pty = c->ctrl.pty;
    c->pt.x_pos += (from.x_pos - to.x_pos) * pty;
    c->pt.y_pos += (from.y_pos - to.y_pos) * pty;
    c->pt.z_pos += (from.z_pos - to.z_pos) * pty;
    c->pt.a_pos += (from.a_pos - to.a_pos) * pty;
    c->ctrl.cs = next;
}

void toggle_positioning(console_state* c) {
    if (c->ctrl.pty == 0) {
        const pos off = offsets(&c->gcode, c->ctrl.cs);
        c->pt.x_pos = c->world.x_pos - off.x_pos;
        c->pt.y_pos = c->world.y_pos - off.y_pos;
        c->pt.z_pos = c->world.z_pos - off.z_pos;
        c->pt.a_pos = c->world.a_pos - off.a_pos;
        c->ctrl.pty = 1;
    } else {
        for (int axis = 1; axis <= 4; ++axis) *coordinate(&c->pt, axis) = 0;
        c->ctrl.pty = 0;
    }
}

void toggle_units(console_state* c) {
    const int next = c->software.units == 2 ? 1 : 2;
    // every value first, from the units still recorded; the records' own units last
    c->ctrl.frate = static_cast<float>(change_unit(&c->software, c->ctrl.frate, next));
    change_pt_units(&c->software, &c->world, next, next);
    change_gcode_units(&c->software, &c->gcode, next, next);
    change_units(&c->hardware, &c->software, next, next);
}

void toggle_contour(control* ctrl) { ctrl->cvv = ctrl->cvv == 1 ? 0 : 1; }

void next_follow_mode(soft_setup* software) {
    if (software->a_status == 0) return;
    if (software->a_follow >= 0 && software->a_follow <= 3) software->a_follow = (software->a_follow + 1) % 4;
}
