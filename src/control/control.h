// The operator console: options, start-up, the main loop and its commands.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "definitions.h"
#include "dryrun/dryrun.h"
#include "kernel/kernel.h"
#include "platform/files.h"
#include "platform/screen.h"

// What the command line asked for: the machine I/O (the kernel's to open),
// what a dry run needs (the console reads its folder, program and tick rate
// from there too), and the console's own.
struct run_options : machine_io_options, dry_run_options {
    bool latency_test = false;
    double latency_seconds = 10;
    bool help = false;
    bool version = false;
    bool dry_run = false;  // `quillon run PROGRAM`: headless, simulated, virtual time
};

enum parse_status { parse_ok, parse_error };

// Reads the command line into `options`; on a bad option returns parse_error
// with a one-line explanation in `error`.
parse_status parse_options(int argc, const char* const* argv, run_options* options, std::string* error);
const char* usage_text();
// The copyright and licence lines that follow the version.
const char* licence_notice();
// Where key releases come from, as the message line tells it at start-up
// and again on K: "Keys: terminal, releases inferred".
std::string key_source_line();

// Runs the console on the machine folder that is already current; returns
// the process exit status. `options.program`, when given, is opened at
// start-up as if chosen from the file browser.
int console_main(const run_options& options);

// ---- the console: start-up and main loop ------------------------------------
// Which file a path named when it was looked at: a file rewritten in place
// or replaced by another shows in one of these.
struct program_identity {
    unsigned long long device = 0, inode = 0;
    long long size = 0;             // bytes
    long long modified_ns = 0;      // modification time, ns since the epoch
    long long changed_ns = 0;       // status change time, ns since the epoch: set by every write, kept by no copy
    bool operator==(const program_identity&) const = default;
};

// Everything the console owns for the whole run: the live machine records
// (machine_state, dryrun.h), passed by pointer to every command, and the
// main loop's own cells. One instance lives for the program's run; tests
// make fresh ones.
struct console_state : machine_state {
    soft_setup temp_software;  // `software` as it was before a File, Setup or Operator command
    int kp;            // command key of this pass: a character, or 1000 + scan code
    int msg;           // status left by the last command; 1 = done
    float cur_speed;                     // path speed handed to a typed move, unit/s
    float dist_x, dist_y, dist_z, dist_a;  // targets of the move command, unit
    video::cell buffer3[36];  // the empty bottom row of the listing (columns 43..78 of row 17)
    std::string program;      // where the loaded program lies: GCODE/NAME, or any path; "" with none
    program_identity program_seen;  // the loaded program's file as it was when loaded
    // The units the settings files on disk hold (1 inch, 2 mm; the
    // auxiliary axis also 3 degree, 4 radian), as last loaded or saved: a
    // change of units in memory reaches the disk in all three files or not
    // at all, and a refused save returns the records to these.
    int saved_units;    // 1 inch, 2 mm
    int saved_a_units;  // 1 inch, 2 mm, 3 degree, 4 radian
};

// Start-up after the machine I/O is open and the terminal taken over: the
// interpreter's modes shown on the control screen from now on, the
// start-up box, position and run-control start values, SCREEN.INI, factory
// values, tick measurement, configuration, G-code settings, port lines and
// outputs off, the control screen and its welcome message. False with a
// reason when the port of the loaded configuration cannot be reached.
bool start_console(console_state* c, std::string* error);
// One pass of the main loop: drop type-ahead, read a key, run its command,
// keep `pt` and `world` related, act on the status, refresh the screen.
// Returns false once the operator has confirmed the exit.
bool main_loop_pass(console_state* c);
// The pass after the type-ahead drain: from reading the key on.
bool main_loop_command(console_state* c);
// Runs passes until the exit is confirmed or the program is asked to end.
void run_main_loop(console_state* c);
// The end of the run: tick stopped, the settings files saved (save_at_exit),
// screen cleared. Returns false when a file could not be saved, after a box
// over the control screen has told the operator, with the lines for stderr
// (which files were saved, which not, and why) in `report`.
bool finish_console(console_state* c, std::string* report);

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
// emergency-stop box), then break (13: a message). A program that stopped
// at a line it cannot run (2 no feed rate, 25 a move the machine cannot
// make) needs nothing more: the runner's message naming the line stays, and
// the program waits to be resumed.
void handle_status(console_state* c);

// A question in the dialog box with "<Enter> To Accept  <Esc> To Abort"
// below it, and `warning` (none when null) blinking on its top row; true on
// Enter or Space, false on Esc.
bool ask_in_box(const char* question, const char* warning);
// A box over the message area with `title` (none when empty) and one line
// of `text`, held until a key is pressed.
void report_in_box(const char* title, const std::string& text);

// The menu-bar commands. Each leaves `pt` to be derived again from `world`.
// Alt-O: the operator setup with the tick running; afterwards the feed rate
// and the machine position follow a change of units, and the settings files
// are saved together (save_settings).
void operator_command(console_state* c);
// Alt-F: a paused program ended and the program closed, then the file
// screen with the tick stopped. A chosen configuration that loads replaces
// the live one (one that does not is named on the message line); the
// configuration is loaded again with the tick restarted, values follow a
// change of units, the settings files are saved together, and the loaded
// program (the one chosen or edited, else the one loaded before, wherever
// it lies) is opened in the listing; one that cannot be read is named on
// the message line.
void file_command(console_state* c);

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

// ---- the preview page -----------------------------------------------------------
struct job_check;
// The page as cells: characters with their attributes, and the Braille
// patterns shown instead of the character where one is set.
struct preview_grid {
    video::cell text[video::rows][video::columns];
    video::braille dots[video::rows][video::columns];
};
// A rectangle of the grid, screen positions.
struct preview_area {
    int column, row, columns, rows;
};
// What the views take in: the machine's whole travel with the program, or
// the program alone (zoomed in), the travel's frame then cut at the edges.
enum class preview_framing { travel, program };
// The top view (X-Y) above the side view (X-Z) of a done `check`, each under
// its title row, in Braille dots (2 x 4 a cell) within `area`: one scale for
// both views and both axes, X lined up between them. The machine's travel is
// a frame; feed moves are solid, rapids dotted, each in its colour, and the
// dots of a move beyond the travel red. "o" marks the start, "+" the machine
// position `machine` (the check's units, machine coordinates); the views
// take in both.
void draw_preview_views(const job_check& check, const double machine[4], preview_framing framing,
                        const preview_area& area, preview_grid* grid);
// The whole page for program `name`: title row, the views, and beside them
// the machine time, the extents, a legend and the warnings (the first that
// fit, then "and N more"). A check that is not done leaves one line saying
// why there is nothing to draw.
void draw_preview(const job_check& check, const double machine[4], const char* name, preview_framing framing,
                  preview_grid* grid);
// Shows the page, zoomed in on the program, until Esc (Z zooms out to the
// whole travel and in again), then puts back the screen, window and colours
// it found. Motion does not run while it is shown: it is a command of the
// main loop, and the readouts are written only while the machine moves.
void preview_page(const job_check& check, const double machine[4], const char* name);
// G: the page for the console's check, at the machine position now.
void preview_command(const console_state* c);

// ---- alarms and messages --------------------------------------------------------
// Writes `msg` on the message line (row 3 from column 2, 38 cells, white
// on black); message("") clears it. Leaves the full-screen window.
void message(const char* msg);
// The start of a pass of the main loop: what the message line shows has
// been seen.
void message_line_seen();
// Tells the operator how many ticks the last command's motion lost, when it
// lost any: "Tick Lost: N During The Last Move" in yellow on the row below
// the message line's box (row 5), which leaves the message line to the
// state of the machine and its program ("Program Paused...", "Program
// Start", "Machine Break Commanded.").
void report_lost_ticks(std::uint64_t lost);
// The start of a pass of the main loop: the lost ticks have been seen, and
// their row is cleared.
void lost_ticks_seen();
// While a limit switch is overridden (a limit dialog left with
// Alt-Backspace), the message line warns of it, "Limit Override: Z+", until
// the axis is armed again; a message written during this pass stays until
// the next one. Empty text when no limit is overridden.
void show_limit_override(const soft_setup* software);
std::string limit_override_text(const soft_setup* software);
// The emergency-stop box; returns when a key is pressed.
void estop_msg();
// The key help that stands over the top of the key menu while the machine
// moves: `id` 1 homing (break only), 2 a typed move (and the feed-rate
// keys), 3 a program run (and pause). Callers save and restore its area.
void move_menu(int id);
constexpr int move_menu_left = 2, move_menu_top = 6, move_menu_right = 22, move_menu_bottom = 12;
constexpr int move_menu_cells = video::area_cells(move_menu_left, move_menu_top, move_menu_right, move_menu_bottom);
// The limit dialog for limit status `msg` (3..10): holds the operator until
// every tripped direction has been driven free with slow jogs that advance
// `pt`, or until Alt-Backspace. Returns 1 when all are free, 12 when an
// emergency stop cut in, else the status it was left with.
int limit_msg(const hard_setup* hardware, soft_setup* software, pos* pt, int msg);

// ---- manual machine commands ----------------------------------------------------
// Each command works on the console's records and leaves a motion status
// in `msg`; the main loop does the position bookkeeping afterwards.
void jog_command(console_state* c);          // arrows, PgUp, PgDn, +, =, -
void next_jog_mode(control* ctrl);           // J: fast, slow, increment
void enter_jog_increment(control* ctrl);     // I
void enter_feed_rate(console_state* c);      // F; per minute when `time` is 60
void enter_tool(console_state* c);           // T; Z follows the tool length
void home_menu(console_state* c);            // Home: single axes or Home All
void adjust_axes(console_state* c);          // Z: sets machine coordinates
void move_to_typed(console_state* c);        // M
void toggle_output(console_state* c, int output);  // F5..F8: output 1..4
void next_coordinate_system(console_state* c);     // O
void toggle_positioning(console_state* c);   // R: absolute / relative
void toggle_units(console_state* c);         // U: inch / millimetre
void toggle_contour(control* ctrl);          // V
void next_follow_mode(soft_setup* software); // W

// ---- the menu bar -----------------------------------------------------------------
// Setup (Alt-S): `temp_software` keeps the settings as they were, the tick
// stops, the setup menu runs, then reload_configuration.
void setup_command(console_state* c);
// After a screen that may have changed or chosen the configuration (the
// setup menu, the file screen; tick stopped, `temp_software` holding the
// settings before it): the configuration named in `software.file` loaded
// around restarting the tick, positions, feed rate and offsets converted
// from the old units, the port rewired, and the settings files saved
// together (save_settings). A port that cannot be reached or a file that
// cannot be written is told in a box.
void reload_configuration(console_state* c);
// The feed rate and the machine position from the units of `before` to the
// units now in force; `pt` is derived from `world` by the main loop.
void follow_unit_change(console_state* c, const soft_setup* before);
// Saves SETUP.INI, GCODE.INI and SCREEN.INI together, all or none, so that
// the files on disk always agree on one unit; `pt` is derived from `world`
// first and a plain password is sealed into its digest. A file that cannot
// be written is told in a box; returns false then, and a change of units
// that the files did not take is undone in the records.
bool save_settings(console_state* c);

// What came of the save at the end of the run.
struct exit_save {
    std::vector<std::string> saved;              // names of the files written
    std::vector<files::refused_write> refused;   // those not written, and why
    bool units_kept = false;  // a change of units was undone: the files keep theirs
};
// The three settings files saved together; when one of them cannot be
// written, the others on their own, in the units the files already hold
// (a change of units is undone first), so that no unit reaches the disk
// unless every file takes it.
exit_save save_at_exit(console_state* c);
// The lines for stderr that tell what `save` came to; empty when all was saved.
std::string exit_save_report(const exit_save& save, int units);

// ---- coordinate-system rotation -------------------------------------------------
// The rotation menu (A): quarter turns about X, Y or Z, or Z and the
// auxiliary axis exchanged. The machine position turns with the axes and
// the program point is derived from it, so the two never disagree.
void rotation_menu(console_state* c);

// ---- the program: opening, running, listing, program control ------------------
// Opens the program at `path` (GCODE/NAME as the file screen chooses it, or
// anywhere from the command line) and lists its first lines; it becomes
// the loaded program, `program`, and the screen shows its file name in
// `ctrl.file`. When it cannot be opened there is none: `ctrl.file` becomes
// "NONE". Returns whether a program is open.
bool load_program_path(console_state* c, const std::string& path);
// A loaded program whose file changed on disk since it was loaded (rewritten
// in place, replaced, removed) is loaded afresh: listed from its start and
// checked again, a paused run of it ended, and the message line says so.
// Returns whether it had changed.
bool reload_changed_program(console_state* c);
// What the File command does before the browser: a paused program is ended
// in the interpreter (M00 cleared, message line cleared), the file closed.
void close_loaded_program(console_state* c);
// E and Alt-E: runs the program continuously or line by line; leaves the
// run's status in `msg`.
void run_loaded_program(console_state* c, bool line_by_line);
// The box of E, Alt-E and P without a program: "No Program Loaded" until a key.
void no_program_box();
// P: the program-control box (skip forward, skip back, rewind and reset).
// Each move of the program forgets what an interrupted run still owed the
// part, so that E never completes the motion of a line the operator left.
void program_control(console_state* c);

// The listing of the right panel (columns 43..78, rows 4..17, current line
// at row 10). Each leaves the full-screen window and the file where it was.
void list_from_start();                // the first 8 lines at rows 10..17
// The line beginning at byte `offset` as the current one at row 10, with
// the lines before and after it; the file stays where it was.
void list_program_at(const console_state* c, long offset);
void list_program_start();             // the same after a rewind, with "Program Start"
void scroll_listing_up(const console_state* c);
void scroll_listing_down(const console_state* c);

// ---- the check of a loaded program ----------------------------------------------
// When a program is loaded, the console runs `quillon run` on it in a child
// process, from the machine's state as it stands (position, offsets, tool,
// units, settings), at low priority, and reads what that dry run found: the
// machine time, the extents, the moves that leave the machine's travel and
// the warnings. The child shares nothing with the machine that cuts; keys
// and the tick never wait for it.

// What the background check of a loaded program found. Lengths are in
// `units`; points are X, Y, Z, auxiliary. Machine coordinates are those of
// the machine position the control screen keeps (`world`).
struct check_segment { bool rapid; long line; double from[4], to[4]; };  // machine coordinates, the check's units
struct check_warning { long line; std::string file; std::string text; };  // 1-based line; file only when chained
struct job_check {
    enum state_t { none, running, done, failed } state = none;
    std::string failure;                 // why it failed, when failed
    std::string units = "mm";            // of every length below
    double machine_time_s = 0;
    // extents of the points the program moves to; the point where the
    // machine stands when it moves nothing
    double program_min[4] = {}, program_max[4] = {}, machine_min[4] = {}, machine_max[4] = {};
    // the machine's travel, machine coordinates (with the tool at the
    // start); an axis without a working length runs from -infinity to
    // +infinity
    double travel_min[4] = {}, travel_max[4] = {};
    bool leaves_travel = false;
    // each move that leaves the travel, with its line; its text begins with
    // the axis and the end it passed: "X+ to 102.5000, 6.5000 past ..."
    std::vector<check_warning> travel_warnings;  // the first ones and the farthest
    long travel_total = 0;                       // how many moves leave it, the unlisted too
    std::vector<check_warning> warnings;         // words passed over, feeds above the top speed ...
    // where the run stopped short of its end (a limit, the E-stop, a feed
    // move without a feed rate, a move the machine cannot make): its line,
    // and as text the dry run's message; `stop_reason` in a few words
    bool stops = false;
    check_warning stop;
    std::string stop_reason;
    // the toolpath for the preview, thinned to what a screen draws (arcs as
    // chords), and the bottoms of drilled holes
    std::vector<check_segment> path;
    std::vector<std::array<double, 3>> holes;    // X, Y, Z
    double start[4] = {};                        // machine position at the start
    // the kernel's elements the run made, and the machine time, s, at which
    // it began some of them (evenly spread, by element counted from 0,
    // ascending): a run of the same program finds how far it has got from
    // its own count of elements
    long long elements = 0;
    std::vector<std::pair<long long, double>> element_times;
};
const job_check& current_job_check();  // the console's one check (state none when no program is loaded)

// The check of the loaded program begins afresh from the machine's state
// as it stands; one in progress is cancelled. Nothing happens while checks
// are not enabled.
void start_job_check(const console_state* c);
// Cancels a check in progress (its child ended, its folder removed) and
// forgets what the last one found: the state is none.
void cancel_job_check();
// After a command: no program loaded cancels the check; a program standing
// at its start whose check began from another machine state (a jog, an
// offset, a tool, units) is checked afresh, so that what the check says is
// about the run the operator would start now.
void follow_job_check(const console_state* c);
// True while a check runs or its findings are still being read: the main
// loop then tends it with tend_job_check while it waits for a key.
bool job_check_busy();
// Collects the child when it has ended and reads a slice of what it wrote
// (a few milliseconds of work at most), so that keys never wait long.
void tend_job_check();
// Checks run `executable` (a `quillon` program) as `quillon run`; empty
// (the start) runs none, which is what tests of the console want unless
// they ask for it.
void enable_job_checks(const std::string& executable);

// Reading what `quillon run --json` printed for `program` (as it was
// named on its command line): the summary fills every field but the path
// and the line times; a warning names its file only when it lies in a
// chained file. False, with the reason, when the text is no summary or the
// run could not be made at all.
bool read_check_summary(const std::string& text, const std::string& program, job_check* check, std::string* error);
// The check report of the same run (`quillon run --check-report`), read a
// line at a time into the path, the holes and the element times of the
// check that holds its summary.
class check_report_reader {
public:
    explicit check_report_reader(job_check* check);
    // One line of the report; false with the reason when it is none.
    bool read(const std::string& line, std::string* error);

private:
    job_check* check_;
    double scale_;  // from the report's mm to the check's units
};

// ---- the progress of a run ------------------------------------------------------
// While a program runs, the row below the listing shows the machine time
// its job has taken (the runs since it began at a fresh start, its resumes
// included) and the time the check expects the rest to take.
// A run begins (`fresh`: not a resume of a paused job), a line of it ends,
// the run ends with `status`.
void progress_run_begins(const console_state* c, bool fresh);
void progress_line_finished(const console_state* c);
void progress_run_ends(const console_state* c, int status);
// The check's machine time, s, at which its run reached `element` (the
// kernel's elements counted from 0, a fraction into the one begun);
// < 0 when the check cannot tell.
double check_time_at(const job_check& check, double element);
// The machine time, s, the rest of a job should take: one that has taken
// `elapsed_s` and stands `into_element_s` into element `element` (counted
// from the job's start), at the pace the job kept until that element
// began (`elapsed_at_element_s`); < 0 when the check cannot tell.
double remaining_machine_time(const job_check& check, long long element, double into_element_s,
                              double elapsed_at_element_s);
// "Elapsed 0:01:23  Left 0:04:10"; without the rest when `remaining_s` < 0.
std::string progress_text(double elapsed_s, double remaining_s);

// The line the "Run Program?" step shows about the check, cut to `width`;
// empty when there is nothing to tell (no check, or one that found nothing).
std::string check_confirm_line(const job_check& check, size_t width);
