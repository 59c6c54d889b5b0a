// The break dialog: after the operator broke into a program motion he may
// jog, then finish the element from the break point or run it again from
// its start, after a return along a safe path:
//
//        release plane  ----------->----------   (1) Z and aux up, only when
//              ^                             |       X or Y must travel
//              | (1)                     (3) v   (2) X and Y across, fast
//        where the machine stands       target   (3) Z and aux down, slowly
//
// And the "Abort?" question after a broken dwell.
#include <cstdio>

#include "gcode/gcode.h"
#include "kernel/kernel.h"
#include "platform/screen.h"
#include "utilities/utilities.h"

namespace {

constexpr int box_left = 22, box_top = 19, box_right = 59, box_bottom = 24;
constexpr int mode_column = 13, increment_column = 23, jog_row = 6;
enum jog_mode { jog_fast = 0, jog_slow = 1, jog_increment = 2 };

void show_point(const soft_setup* software, const pos* pt) {
    for (int item = 0; item <= 5; ++item)
        update_display(software, pt->x_pos, pt->y_pos, pt->z_pos, pt->a_pos, 0, 0, 0, item);
}

void show_dialog(float inc) {
    box(box_left, box_top, box_right, box_bottom, 4, 0, 15, 15);
    video::print_at(4, 1, "<<Machine Break>> <Esc>To Abort");
    video::print_at(4, 3, "'B'->Continue From Break Point");
    video::print_at(4, 4, "'S'->Continue From Entity Start");
    video::print_at(10, jog_row, "Jog(Slow) Inc(%s)", prn_val(inc));
}

// Writes a field of the jog line inside the dialog box.
void write_field(int column, const char* text) {
    video::window(box_left, box_top, box_right, box_bottom);
    video::print_at(column, jog_row, "%s", text);
    video::full_window();
}

bool ends_dialog(int status) { return status == status_estop || (status >= 3 && status <= 10); }

}  // namespace

gcode_entity rest_of_element(const gcode_entity& e, const pos& begin, const pos& stop) {
    const double given[axis_count] = {e.x, e.y, e.z, e.a};
    double travelled[axis_count], rest[axis_count];
    for (int axis = 0; axis < axis_count; ++axis) {
        travelled[axis] = coordinate(stop, axis) - coordinate(begin, axis);
        rest[axis] = given[axis] - travelled[axis];
    }
    // an auxiliary axis without travel of its own (standing, or following
    // another axis) has nothing of its own left to do
    if (e.a == 0) rest[axis_a] = 0;
    double rest_angle = 0;
    if (e.type >= element_arc_xy && e.type <= element_arc_zx) {
        const arc_plane p = plane_of(e.type);
        const double c1 = given[p.first], c2 = given[p.second];
        const double t1 = travelled[p.first], t2 = travelled[p.second];
        // a stop before the first step leaves the whole sweep, not a full turn less
        const double swept = t1 == 0 && t2 == 0 ? 0 : get_ang(e.angle < 0 ? -1 : 1, -c1, -c2, -c1 + t1, -c2 + t2);
        rest_angle = e.angle - swept;
    }
    return gcode_entity{rest[axis_x], rest[axis_y], rest[axis_z], rest[axis_a], rest_angle, e.type};
}

// Brings the machine from `pt` to `target`: up to the release planes when
// X or Y must travel, across at the highest speed, down slowly. Returns 1
// when it arrived, else the status of the move that ended it.
int return_to(const hard_setup* hardware, soft_setup* software, float rp, float a_rp, pos* pt, const pos& target) {
    float cur_speed = 0, sp_limit = 0;
    auto leg = [&](double x, double y, double z, double a, float feed) {
        sp_limit = feed;
        return move(hardware, software, pt, &cur_speed, &sp_limit, x, y, z, a, 0, element_line, 0, 0, 0, 0, 0, 0);
    };
    int status = status_done;
    if (pt->x_pos != target.x_pos || pt->y_pos != target.y_pos)
        status = leg(0, 0, rp - pt->z_pos, a_rp - pt->a_pos, hardware->min_vel_z);
    if (status == status_done) status = leg(target.x_pos - pt->x_pos, target.y_pos - pt->y_pos, 0, 0, -1);
    if (status == status_done)
        status = leg(0, 0, target.z_pos - pt->z_pos, target.a_pos - pt->a_pos, hardware->min_vel_z);
    return status;
}

int break_msg(const hard_setup* hardware, soft_setup* software, float rp, float a_rp, const pos* begin, pos* pt,
              double* x, double* y, double* z, double* a, double* angle, int ent_type) {
    // without an operator nobody can resume: the program stops where it is
    if (!interpreter.operator_present) return status_break;
    const pos stop = *pt;
    const gcode_entity rest = rest_of_element(gcode_entity{*x, *y, *z, *a, *angle, ent_type}, *begin, stop);

    int type = jog_slow;
    float inc = 0;
    video::cell saved[dialog_cells];
    video::save_rect(box_left, box_top, box_right, box_bottom, saved);
    show_dialog(inc);
    video::full_window();
    show_point(software, pt);

    int result = status_done;
    for (;;) {
        const int k = get_key();
        int axis, dir;
        if (k == key_esc) {
            result = status_break;
            break;
        }
        if (k == 'B' || k == 'b' || k == 'S' || k == 's') {
            const bool from_break = k == 'B' || k == 'b';
            result = return_to(hardware, software, rp, a_rp, pt, from_break ? stop : *begin);
            if (result == status_done) {
                if (from_break) *x = rest.x, *y = rest.y, *z = rest.z, *a = rest.a, *angle = rest.angle;
                break;
            }
        } else if (k == 'J' || k == 'j') {
            type = (type + 1) % 3;
            const char* names[] = {"(Fast)", "(Slow)", "(Inc) "};
            write_field(mode_column, names[type]);
        } else if (k == 'I' || k == 'i') {
            ask_jog_increment(&inc);
            char field[12];
            std::snprintf(field, sizeof field, "(%s)", prn_val(inc));
            write_field(increment_column, field);
        } else if (jog_key_axis(software, k, &axis, &dir)) {
            result = jog(hardware, software, pt, type, inc, axis, dir);
        }
        show_point(software, pt);
        if (ends_dialog(result)) break;
    }
    video::restore_rect(box_left, box_top, box_right, box_bottom, saved);
    video::full_window();
    return result;
}

bool ask_abort() {
    if (!interpreter.operator_present || console_ending()) return true;
    video::cell saved[dialog_cells];
    video::save_rect(box_left, box_top, box_right, box_bottom, saved);
    box(box_left, box_top, box_right, box_bottom, 4, 0, 15, 15);
    video::print_at(4, 3, "             Abort?");
    video::print_at(4, 4, "   <Y> Yes              <N> No");
    video::full_window();
    int k = get_key();
    while (k != 'y' && k != 'Y' && k != 'n' && k != 'N' && !console_ending()) k = get_key();
    video::restore_rect(box_left, box_top, box_right, box_bottom, saved);
    return k != 'n' && k != 'N';
}
