// The main loop: one key, its command, the position bookkeeping, the status
// and a refresh of the screen.
#include "control/control.h"
#include "gcode/gcode.h"
#include "help/help.h"
#include "kernel/kernel.h"
#include "platform/keys.h"
#include "platform/terminal.h"
#include "utilities/utilities.h"

namespace {

enum class bookkeeping { none, program_point_moved, machine_moved };

// Which record the command of `kp` moved, and so which one the other is
// derived from.
bookkeeping rule_for(int kp) {
    switch (kp) {
    case '+': case '=': case '-':
    case 'M': case 'm': case 'O': case 'o': case 'R': case 'r': case 'T': case 't': case 'Z': case 'z':
    case key_right: case key_left: case key_up: case key_down: case key_pgup: case key_pgdn:
        return bookkeeping::program_point_moved;
    case 'E': case 'e': case key_alt_e: case 'U': case 'u':
    case key_home: case key_alt_o: case key_alt_s: case key_alt_f:
        return bookkeeping::machine_moved;
    default:
        return bookkeeping::none;
    }
}

// The offset of the active coordinate system, axis by axis.
pos active_offset(const console_state* c) {
    const gcode_setup& g = c->gcode;
    int cs = c->ctrl.cs;
    return pos{g.x_coord[cs], g.y_coord[cs], g.z_coord[cs], g.a_coord[cs], 0, 0, 0, 0};
}

// Every output that is on, by its state flag, switched off.
void outputs_off_after_estop(console_state* c) {
    int* states[] = {&c->ctrl.M03, &c->ctrl.M07, &c->ctrl.M08, &c->ctrl.M10};
    for (int output = 1; output <= 4; ++output) {
        if (*states[output - 1] != 1) continue;
        switch_output(&c->hardware, output, false);
        *states[output - 1] = 0;
    }
}

// U: the machine's units, and every length a stopped program keeps with them.
void switch_units(console_state* c) {
    const int next = c->software.units == 2 ? 1 : 2;
    change_interpreter_units(&c->software, next, next);
    toggle_units(c);
}

// The commands of the key table built so far; every other key only
// refreshes the screen.
void run_command(console_state* c) {
    switch (c->kp) {
    case key_f1:
    case key_alt_h:
        help(1);
        break;
    case key_esc:
        confirm_exit(c);
        break;
    case key_right: case key_left: case key_up: case key_down: case key_pgup: case key_pgdn:
    case '+': case '=': case '-':
        jog_command(c);
        break;
    case 'J': case 'j': next_jog_mode(&c->ctrl); break;
    case 'I': case 'i': enter_jog_increment(&c->ctrl); break;
    case 'F': case 'f': enter_feed_rate(c); break;
    case 'T': case 't': enter_tool(c); break;
    case key_home: home_menu(c); break;
    case 'Z': case 'z': adjust_axes(c); break;
    case 'M': case 'm': move_to_typed(c); break;
    case key_f5: case key_f6: case key_f7: case key_f8: toggle_output(c, c->kp - key_f5 + 1); break;
    case 'O': case 'o': next_coordinate_system(c); break;
    case 'R': case 'r': toggle_positioning(c); break;
    case 'U': case 'u': switch_units(c); break;
    case 'V': case 'v': toggle_contour(&c->ctrl); break;
    case 'W': case 'w': next_follow_mode(&c->software); break;
    case 'A': case 'a': rotation_menu(c); break;
    case 'E': case 'e': run_loaded_program(c, false); break;
    case key_alt_e: run_loaded_program(c, true); break;
    case 'P': case 'p': program_control(c); break;
    case 'G': case 'g': preview_command(c); break;
    case 'K': case 'k': message(key_source_line().c_str()); break;
    case key_alt_o: operator_command(c); break;
    case key_alt_f: file_command(c); break;
    case key_alt_s: setup_command(c); break;
    default:
        break;
    }
}

bool starts_run(int kp) { return kp == 'E' || kp == 'e' || kp == key_alt_e; }

// Ctrl-E presses the simulated machine's E-stop button; with the E-stop
// input off nothing reads it, and a newcomer must not take that for a stop.
// (The message line holds 38 characters.)
void tell_when_estop_input_off(const console_state* c, unsigned ctrl_e_before) {
    if (c->software.e_stop == 0 && keys::ctrl_e_presses() != ctrl_e_before)
        message("E-Stop Input Off: Setup, Bit Settings");
}

// Waits for the operator's next command key; meanwhile the check of the
// loaded program is tended, a slice at a time.
void wait_for_command_key() {
    constexpr double tending_period = 0.05;  // s
    if (!job_check_busy()) return;
    terminal::show_now();
    while (job_check_busy() && !console_ending() && !keys::wait_for_key(tending_period)) tend_job_check();
}

}  // namespace

void drain_type_ahead() {
    for (int i = 0; i < 20 && keys::key_waiting(); ++i) keys::read_key();
}

void rule_p(console_state* c) {
    pos off = active_offset(c);
    const double pty = c->ctrl.pty;
    double* world[] = {&c->world.x_pos, &c->world.y_pos, &c->world.z_pos, &c->world.a_pos};
    double* pt[] = {&c->pt.x_pos, &c->pt.y_pos, &c->pt.z_pos, &c->pt.a_pos};
    const double offsets[] = {off.x_pos, off.y_pos, off.z_pos, off.a_pos};
    for (int k = 0; k < 4; ++k) {
        *world[k] = *world[k] - (*world[k] - offsets[k]) * pty + *pt[k];
        *pt[k] = pty * *pt[k];
    }
}

void rule_w(console_state* c) {
    pos off = active_offset(c);
    const double pty = c->ctrl.pty;
    c->pt.x_pos = (c->world.x_pos - off.x_pos) * pty;
    c->pt.y_pos = (c->world.y_pos - off.y_pos) * pty;
    c->pt.z_pos = (c->world.z_pos - off.z_pos) * pty;
    c->pt.a_pos = (c->world.a_pos - off.a_pos) * pty;
}

void position_bookkeeping(console_state* c, int kp) {
    switch (rule_for(kp)) {
    case bookkeeping::program_point_moved: return rule_p(c);
    case bookkeeping::machine_moved: return rule_w(c);
    case bookkeeping::none: return;
    }
}

void handle_status(console_state* c) {
    if (c->msg >= 3 && c->msg <= 10) {
        c->msg = limit_msg(&c->hardware, &c->software, &c->pt, c->msg);
        // the clearing jogs moved the program point: the machine position follows
        rule_p(c);
    }
    if (c->msg == 12) {
        outputs_off_after_estop(c);
        estop_msg();
    }
    if (c->msg == 13) message("Machine Break Commanded.");
}

void confirm_exit(console_state* c) {
    if (!ask_in_box(" Are You Sure You Want To Exit?", nullptr)) c->kp = 0;
}

bool main_loop_pass(console_state* c) {
    drain_type_ahead();
    return main_loop_command(c);
}

bool main_loop_command(console_state* c) {
    const unsigned ctrl_e_before = keys::ctrl_e_presses();
    keys::ctrl_e_to_console(c->software.e_stop == 0);
    wait_for_command_key();
    c->kp = get_key();
    keys::ctrl_e_to_console(false);
    message_line_seen();
    lost_ticks_seen();
    c->cur_speed = 0;
    const std::uint64_t lost_before = ticks_lost_in_motion();
    // A program changed on disk is listed and checked afresh before any
    // command acts on it: what runs is what the listing and the check
    // showed. The run waits for the operator's next E.
    if (reload_changed_program(c) && starts_run(c->kp)) c->kp = 0;
    run_command(c);
    position_bookkeeping(c, c->kp);
    handle_status(c);
    show_limit_override(&c->software);
    // a rough cut must not pass unnoticed, nor hide what the status message says
    report_lost_ticks(ticks_lost_in_motion() - lost_before);
    // only the simulated machine has the button, and nothing is cut there:
    // the answer to the key just pressed comes first
    tell_when_estop_input_off(c, ctrl_e_before);
    control_text(&c->software, &c->pt, &c->ctrl, &c->gcode);
    if (c->kp != key_esc) follow_job_check(c);
    c->msg = 1;
    return c->kp != key_esc;
}

void run_main_loop(console_state* c) {
    // start-up dropped what was typed before the screen was drawn; what came
    // after it is the operator's first command
    if (console_ending() || !main_loop_command(c)) return;
    while (!console_ending() && main_loop_pass(c)) {
    }
}
