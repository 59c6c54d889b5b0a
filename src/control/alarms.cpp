// The message line, the lost-ticks row, the move menu, the limit dialog and
// the emergency-stop box.
#include <cstdio>
#include <string>

#include "control/control.h"
#include "kernel/kernel.h"
#include "utilities/utilities.h"

namespace {

constexpr int black = 0, green = 2, yellow = 14, white = 15, blinking_yellow = 142;
constexpr int slow_jog = 1;
constexpr const char* override_title = "Limit Override:";

// What the message line holds, so that the limit override warning can stand
// there without hiding a message the operator has not seen yet.
struct message_line_state {
    std::string text;  // as written last
    bool fresh;        // written during the current pass of the main loop
};
message_line_state line{"", false};

// The row below the message line's box, free on the control screen: the
// ticks a motion lost stand there, so that the message line goes on telling
// the state of the machine and its program.
constexpr int lost_ticks_row = 5, lost_ticks_column = 2, lost_ticks_width = 38;
bool lost_ticks_shown = false;

void write_lost_ticks_row(const char* text, int color) {
    video::full_window();
    video::text_color(color);
    video::text_background(black);
    video::print_at(lost_ticks_column, lost_ticks_row, "%-*.*s", lost_ticks_width, lost_ticks_width, text);
    video::text_color(white);
}

// The eight directions of the limit dialog: 1 = free, 0 = its switch is tripped.
struct limit_flags {
    int xp, xn, yp, yn, zp, zn, ap, an;
};

// The flag of axis 1..4 (X, Y, Z, auxiliary) moving in direction `dir`.
int* flag_of(limit_flags* f, int axis, int dir) {
    int* positive[] = {&f->xp, &f->yp, &f->zp, &f->ap};
    int* negative[] = {&f->xn, &f->yn, &f->zn, &f->an};
    return dir > 0 ? positive[axis - 1] : negative[axis - 1];
}

bool names_limit(int status) { return status >= status_limit_positive && status < status_limit_free; }

// The axis 1..4 and direction of a limit status 3..10.
int limit_axis(int status) { return (status - status_limit_positive) % axis_count + 1; }
int limit_dir(int status) { return status < status_limit_negative ? 1 : -1; }

bool any_tripped(const limit_flags& f) {
    return !(f.xp && f.xn && f.yp && f.yn && f.zp && f.zn && f.ap && f.an);
}

char axis_label(const soft_setup* s, int axis) {
    const char labels[] = {s->x_label, s->y_label, s->z_label, s->a_label};
    return labels[axis - 1];
}

// One key of the limit dialog: a jog key makes a slow jog, except towards a
// tripped switch, which moves nothing. Returns the jog's status, or
// `status` for any other key.
int clearing_key(const hard_setup* hardware, soft_setup* software, pos* pt, limit_flags* flags, int k,
                 int status) {
    int axis, dir;
    if (!jog_key_axis(software, k, &axis, &dir)) return status;
    status = jog(hardware, software, pt, slow_jog, 0.0, axis * *flag_of(flags, axis, dir), dir);
    // coming free of the switch on the other side of the travel
    if (status == status_limit_free) *flag_of(flags, axis, -dir) = 1;
    return status;
}

}  // namespace

void message(const char* msg) {
    line = {msg, msg[0] != '\0'};
    video::full_window();
    video::text_color(15);
    video::text_background(0);
    video::print_at(2, 3, "%38s", "");
    video::print_at(2, 3, "%s", msg);
}

void message_line_seen() { line.fresh = false; }

void report_lost_ticks(std::uint64_t lost) {
    if (lost == 0) return;
    char text[64];
    std::snprintf(text, sizeof text, "Tick Lost: %llu During The Last Move", static_cast<unsigned long long>(lost));
    write_lost_ticks_row(text, yellow);
    lost_ticks_shown = true;
}

void lost_ticks_seen() {
    if (!lost_ticks_shown) return;
    write_lost_ticks_row("", white);
    lost_ticks_shown = false;
}

std::string limit_override_text(const soft_setup* software) {
    if (software->limit != 1) return {};
    std::string text;
    for (int axis = 1; axis <= axis_count; ++axis) {
        const int dir = overridden_limit(axis - 1);
        if (dir == 0) continue;
        text += ' ';
        text += axis_label(software, axis);
        text += dir > 0 ? '+' : '-';
    }
    return text.empty() ? text : override_title + text;
}

void show_limit_override(const soft_setup* software) {
    const std::string warning = limit_override_text(software);
    if (!warning.empty()) {
        if (!line.fresh) message(warning.c_str());
    } else if (line.text.starts_with(override_title)) {
        message("");
    }
}

void move_menu(int id) {
    video::window(move_menu_left, move_menu_top, move_menu_right, move_menu_bottom);
    video::text_background(green);
    video::text_color(white);
    video::clear();
    video::full_window();
    frame(move_menu_left, move_menu_top, move_menu_right, move_menu_bottom);
    video::print_at(3, 7, "   Move Control");
    video::print_at(3, 8, "<Esc>/<Sp>...Break");
    if (id == 2 || id == 3) {
        video::print_at(3, 9, "<F>.....+Feed Rate");
        video::print_at(3, 10, "<S>.....-Feed Rate");
    }
    if (id == 3) video::print_at(3, 11, "<P>..........Pause");
}

int limit_msg(const hard_setup* hardware, soft_setup* software, pos* pt, int msg) {
    limit_flags flags{1, 1, 1, 1, 1, 1, 1, 1};
    const int temp_a_follow = software->a_follow;
    video::cell saved[dialog_cells];
    video::text_state state = video::save_state();
    open_dialog(saved);
    video::print_at(8, 3, "All Processes Aborted");
    video::print_at(5, 4, "Use Jog Keys To Clear Limits");
    if (names_limit(msg)) *flag_of(&flags, limit_axis(msg), limit_dir(msg)) = 0;
    video::text_color(blinking_yellow);
    if (names_limit(msg)) video::print_at(8, 1, "<<%c Axis Limit Override>>", axis_label(software, limit_axis(msg)));
    // the auxiliary axis must not follow while an axis is driven off its switch
    software->a_follow = 0;

    int status = msg;
    // a program that is asked to end leaves the dialog, with the switch still tripped
    while (any_tripped(flags) && !console_ending()) {
        const int k = get_key();
        if (k == key_alt_backspace) break;
        status = clearing_key(hardware, software, pt, &flags, k, status);
        if (status == status_estop) break;
        // a further switch that tripped during the clearing jog must be cleared too
        if (names_limit(status)) *flag_of(&flags, limit_axis(status), limit_dir(status)) = 0;
        status = status_done;
    }

    software->a_follow = temp_a_follow;
    video::restore_rect(dialog_left, dialog_top, dialog_right, dialog_bottom, saved);
    video::restore_state(state);
    return status;
}

void estop_msg() {
    video::cell saved[dialog_cells];
    video::text_state state = video::save_state();
    open_dialog(saved);
    video::print_at(10, 3, "All Processes Aborted");
    video::print_at(16, 4, "<Any Key>");
    video::text_color(blinking_yellow);
    video::print_at(11, 1, "<<Emergeny Stop>>");
    get_key();
    video::restore_rect(dialog_left, dialog_top, dialog_right, dialog_bottom, saved);
    video::restore_state(state);
}
