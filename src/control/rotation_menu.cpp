// The rotation menu: the coordinate system turned by quarter turns about an
// axis, or Z and the auxiliary axis exchanged, by trading the machine
// description of the axes concerned.
#include "control/control.h"
#include "gcode/gcode.h"
#include "kernel/kernel.h"
#include "utilities/utilities.h"

namespace {

constexpr int menu_left = 22, menu_top = 18, menu_right = 59, menu_bottom = 25;
constexpr int confirm_top = 19;
constexpr int red = 4, black = 0, white = 15;

constexpr int switch_choice = 7;

void show_menu(const soft_setup* s) {
    box(menu_left, menu_top, menu_right, menu_bottom, red, black, white, white);
    video::print_at(12, 1, "<Esc> To Exit");
    const char labels[] = {s->x_label, s->y_label, s->z_label};
    for (int i = 0; i < 3; ++i) {
        video::print_at(4, 3 + i, "<%d> +90 About %c", 2 * i + 1, labels[i]);
        video::print_at(21, 3 + i, "<%d> -90 About %c", 2 * i + 2, labels[i]);
    }
    video::print_at(4, 6, "<7> Switch %c With %c", s->z_label, s->a_label);
    video::print_at(3, 8, "Rotate Coord. System About An Axis");
}

// The confirmation box of choice 1..7; true on Enter or Space.
bool confirmed(const soft_setup* s, int choice) {
    box(menu_left, confirm_top, menu_right, menu_bottom, red, black, white, white);
    video::print_at(7, 3, "Are You Sure You Want To");
    const char labels[] = {s->x_label, s->y_label, s->z_label};
    if (choice == switch_choice)
        video::print_at(6, 4, "Switch %c and %c", s->z_label, s->a_label);
    else
        video::print_at(6, 4, "Rotate %s90 Degrees About %c", choice % 2 == 1 ? "+" : "-", labels[(choice - 1) / 2]);
    video::print_at(4, 5, "<Enter> To Accept  <Esc> To Abort");
    int k = get_key();
    while (k != key_esc && k != key_enter && k != key_space) k = get_key();
    return k != key_esc;
}

// The machine position turns with the axes, as the motors it describes
// now serve other axes; the shown point follows from it.
void rotate(console_state* c, int choice) {
    turn_coordinate_system(&c->software, &c->hardware, &c->world, choice);
    rule_w(c);
    update_display(&c->software, c->pt.x_pos, c->pt.y_pos, c->pt.z_pos, c->pt.a_pos, 0, 0, c->ctrl.frate, 7);
}

}  // namespace

void rotation_menu(console_state* c) {
    video::cell under_menu[video::area_cells(menu_left, menu_top, menu_right, menu_bottom)];
    video::cell under_confirm[video::area_cells(menu_left, confirm_top, menu_right, menu_bottom)];
    video::save_rect(menu_left, menu_top, menu_right, menu_bottom, under_menu);
    show_menu(&c->software);
    for (int k = get_key(); k != key_esc; k = get_key()) {
        if (k < '1' || k > '7') continue;
        const int choice = k - '0';
        video::save_rect(menu_left, confirm_top, menu_right, menu_bottom, under_confirm);
        if (confirmed(&c->software, choice)) rotate(c, choice);
        video::restore_rect(menu_left, confirm_top, menu_right, menu_bottom, under_confirm);
    }
    video::restore_rect(menu_left, menu_top, menu_right, menu_bottom, under_menu);
    video::full_window();
}
