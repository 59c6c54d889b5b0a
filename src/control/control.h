// The operator console: options, start-up, the main loop and its commands.
#pragma once
#include <cstdint>
#include <string>

#include "definitions.h"
#include "platform/screen.h"

// What the command line asked for.
struct run_options {
    std::string home;          // machine folder; empty = QUILLON_HOME or the default
    std::string port = "sim";  // sim | direct | ppdev[:DEVICE]
    std::string keys = "auto";  // auto | evdev[:DEVICE] | terminal
    std::string trace;          // VCD file of every simulated pin change; empty = none
    bool virtual_time = false;  // simulated clock instead of the real-time tick
    bool latency_test = false;
    double latency_seconds = 10;
    bool help = false;
    bool version = false;
};

enum parse_status { parse_ok, parse_error };

// Reads the command line into `options`; on a bad option returns parse_error
// with a one-line explanation in `error`.
parse_status parse_options(int argc, const char* const* argv, run_options* options, std::string* error);
const char* usage_text();

// Runs the console on the machine folder that is already current; returns
// the process exit status.
int console_main(const run_options& options);

// ---- the console: start-up and main loop ------------------------------------
// Everything the console owns for the whole run: the live machine records,
// passed by pointer to every command, and the main loop's own cells. One
// instance lives for the program's run; tests make fresh ones.
struct console_state {
    hard_setup hardware;
    soft_setup software;
    soft_setup temp_software;  // `software` as it was before a File, Setup or Operator command
    gcode_setup gcode;
    control ctrl;
    filepos sub[100];  // the program runner's label table
    pos pt;            // current position in program coordinates: the one shown
    pos world;         // current machine position
    int kp;            // command key of this pass: a character, or 1000 + scan code
    int msg;           // status left by the last command; 1 = done
    std::uint32_t slow_freq, fast_freq;  // tick frequencies measured at start-up, Hz
    float cur_speed;                     // path speed handed to a typed move, unit/s
    float dist_x, dist_y, dist_z, dist_a;  // targets of the move command, unit
    video::cell buffer3[36];  // the empty bottom row of the listing (columns 43..78 of row 17)
};

// Start-up after the terminal is taken over: start-up box, position and
// run-control start values, SCREEN.INI, factory values, tick measurement,
// configuration, G-code settings, port lines and outputs off, the control
// screen and its welcome message.
void start_console(console_state* c);
// One pass of the main loop: drop type-ahead, read a key, run its command,
// keep `pt` and `world` related, act on the status, refresh the screen.
// Returns false once the operator has confirmed the exit.
bool main_loop_pass(console_state* c);
// The pass after the type-ahead drain: from reading the key on.
bool main_loop_command(console_state* c);
// Runs passes until the exit is confirmed or the program is asked to end.
void run_main_loop(console_state* c);
// The end of the run: tick stopped, screen cleared, SETUP.INI and SCREEN.INI
// saved. Returns false when a file could not be saved, with its name (or
// both names) in `unsaved`, after a box has told the operator.
bool finish_console(console_state* c, std::string* unsaved);

// Discards up to 20 waiting keys, so that keys typed during a move or a
// dialog never start a command.
void drain_type_ahead();

// Position bookkeeping after the command of key `kp` (per axis, with `off`
// the active coordinate system's offset and `pty` 1 absolute, 0 relative):
// Rule P carries a moved program point into the machine position,
// Rule W derives the program point from a moved machine position.
void rule_p(console_state* c);
void rule_w(console_state* c);
void position_bookkeeping(console_state* c, int kp);

// Acts on the status a command left in `msg`: limits (3..10), then
// emergency stop (12: every output that is on is switched off, then the
// emergency-stop box), then break (13: a message).
void handle_status(console_state* c);

// The exit confirmation of Esc: leaves `kp` at 27 when the operator accepts
// with Enter or Space, sets it to 0 when he declines with Esc.
void confirm_exit(console_state* c);

// ---- the control screen -------------------------------------------------------
// Clears the screen and draws every fixed element, then the variable texts.
void control_screen(const soft_setup* software, const pos* pt, const control* ctrl, const gcode_setup* gcode);
// Rewrites every variable field: readouts, key-menu texts, speed labels,
// file names, axis letters and the mode texts.
void control_text(const soft_setup* software, const pos* pt, const control* ctrl, const gcode_setup* gcode);
// The mode texts behind the two mode columns.
void GMTtext(const soft_setup* software, const control* ctrl, const gcode_setup* gcode);

// ---- alarms and messages --------------------------------------------------------
// Writes `msg` on the message line (row 3 from column 2, 38 cells, white
// on black); message("") clears it. Leaves the full-screen window.
void message(const char* msg);
// The emergency-stop box; returns when a key is pressed.
void estop_msg();
