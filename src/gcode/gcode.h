// The G-code word interpreter: `do_gcode` takes a program one word at a
// time (a letter and its number, and an end-of-line mark after every line),
// keeps the program's modal state between calls, and runs each block's
// motion on the machine when its line ends. In contour mode (G64) it holds
// elements back (one, or as many as the look-ahead setting asks) so that
// the path interpolator sees where the path goes next. Drilling cycles, coordinate systems, scaling, tool lengths, the
// tool change and the break dialog belong to it.
//
// Results of do_gcode (the motion statuses of kernel.h plus its own):
//   1 done, 2 feed move with a feed rate of zero, 3..10 limit, 11 overridden
//   limit came free, 12 E-stop, 21 G or M number without a meaning (ignored),
//   22 program stopped (M0, abort, pause key), 23 program end (M30),
//   24 program end, run again (M99), 25 a move, G92 or offset the machine
//   cannot make (nothing moved; the run stops there).
#pragma once
#include <vector>

#include "definitions.h"
#include "kernel/kernel.h"

// Results of do_gcode beyond the motion statuses.
enum gcode_result {
    gcode_unknown = 21,  // G or M number without a meaning; the word is ignored
    gcode_stopped = 22,  // M0, an abort in a dialog, or the pause key
    gcode_end = 23,      // M30
    gcode_rerun = 24,    // M99
};

// Calls of do_gcode besides the word letters.
enum gcode_call : int {
    gcode_single_block = 1,  // mode call: line by line
    gcode_continuous = 2,    // mode call: continuous run
    gcode_end_of_line = 10,  // end-of-line mark
};

// One motion element as the path interpolator `move` takes it.
struct gcode_entity {
    double x = 0, y = 0, z = 0;  // line, rapid: distances; arc: centre offset from the start in
                                 // its plane and travel of the third axis; length unit
    double a = 0;                // auxiliary travel, auxiliary unit
    double angle = 0;            // arc sweep, radians, negative clockwise; 0 for lines
    int type = 0;                // element kind 0..4 (kernel.h)
};

// The word being worked on: a letter, `step_code` with the code as its
// number, or `spent_word` once it has acted and must match nothing more.
struct gcode_word {
    int ch;
    double num;
};
constexpr int step_code = 'S';
constexpr int spent_word = '*';

// What a stopped program still owes the part: the rest of the element the
// stop interrupted, the elements the look-ahead held behind it, and the code
// that waited for them. It runs first when the program resumes, from the
// machine position where the program stopped.
struct interrupted_motion {
    static constexpr int most = lookahead_most + 2;
    int count = 0;                    // elements still to run, in order
    std::vector<gcode_entity> rest;   // their distances, as `move` takes them
    std::vector<float> feed;          // feed rate latched for each, length unit/s; 0 = the program's at resume
    std::vector<long> lines;          // where the program line of each begins, byte offset
    long line = -1;              // where the program line of the first of them begins, byte offset; -1 none
    gcode_word word{spent_word, 0};  // the code that waited behind them, or a spent word
    bool armed = false;          // a stopped program waits to resume
    pos stop{};                  // the machine position where the program stopped
    int outputs = 0;             // outputs on when it stopped: bit n - 1 for output n
};

// Draws the mode texts of the control screen: contour mode, outputs,
// coordinate system, tool, positioning, units and follow mode.
using mode_display = void (*)(const soft_setup* software, const control* ctrl, const gcode_setup* gcode);

// What the interpreter keeps of an element the look-ahead holds behind the
// next one to run.
struct held_element {
    gcode_entity e;  // as `move` takes it
    float feed;      // feed rate in force for its block, length unit/s
    int feed_given;  // 1 = its block gave the feed rate; 0 = it runs at the one in force when its turn comes
    long line;       // where its program line begins, byte offset
    long read_at;    // how far the runner had read when it was held, byte offset; -1 no file
    pos pt;          // its start, program coordinates (absolute) or 0 (relative)
    pos world;       // its start, machine coordinates
};
// The elements the look-ahead holds behind the next one to run, first to
// last, as three lists side by side: the kernel plans over the first two.
struct held_queue {
    std::vector<queued_move> moves;
    std::vector<planned_move> plans;
    std::vector<held_element> held;
    queue_tail tail;  // the planner's memory of the last
};

// Everything the interpreter keeps between calls for the whole run. One
// instance, `interpreter`; it starts as start-up needs it (the M30 reset
// pending) and tests start again from reset_gcode_state().
struct gcode_state {
    // word registers, program coordinates or distances in the current units,
    // with their flags: 1 while the word was given in the current block
    double X = 0, Y = 0, Z = 0;  // axis targets or distances, length unit
    double A = 0;                // auxiliary target or distance, auxiliary unit
    double I = 0, J = 0, K = 0;  // arc centre, length unit
    double R = 0;                // drilling retract plane, length unit
    double Q = 0;                // peck depth, length unit
    int new_X = 0, new_Y = 0, new_Z = 0, new_A = 0;
    int new_I = 0, new_J = 0, new_K = 0, new_R = 0;
    int new_Q = 0;  // never cleared by a block end

    // modal and pending state
    int par = 0;            // 1 = the block has something to execute at its end
    int ENT_TYPE = 0;       // motion mode: 0 feed line, 1..3 arc XY/YZ/ZX, 4 rapid
    int arc = 1;            // arc plane: 1 XY (G17), 2 YZ (G19), 3 ZX (G18)
    int rot = -1;           // arc direction: -1 clockwise (G2), +1 counter-clockwise (G3)
    double factor = 1;      // scale factor, dimensionless
    pos scale{};            // scale centre, program coordinates (first four)
    int new_scale = 0;      // 1 = G51 waits for its P word and its block end
    int dwell = 0;          // 1 = G4 given, the next word must be its P
    double dwell_ms = 0;    // dwell time of the pending G4, milliseconds
    int new_tool = 0;       // 1 = G43 given, the next word must be its P
    int set_coord = 0;      // 1 = G92 armed for the block end

    // drilling cycles
    int dcycle81 = 0, dcycle83 = 0;  // 1 = G81 / G83 active (never both)
    int dcycle_init = 0;    // 1 = the next block end takes the cycle values and drills
    double dcycleZ = 0;     // hole bottom, program Z, length unit
    double dcycleR = 0;     // retract plane, program Z, length unit
    double dcycleQ = 0;     // peck depth, length unit, >= 0
    int drilling = 0;       // 1 while the steps of one hole run
    int ent_holder = 0;     // ENT_TYPE saved for the length of one hole
    double dtemp = 0;       // G83: depth of the last peck, program Z, length unit

    int line_by_line = 0;   // 1 = single-block run (set by the mode call)
    int init_M30 = 1;       // 1 = the M30 reset is due at the next call
    int init_M00 = 0;       // 1 = the stop reset is due at the next call

    // the element held back by the contour look-ahead, the next to run
    double x_now = 0, y_now = 0, z_now = 0;  // distances, or arc centre offset and helix, length unit
    double a_now = 0;                        // auxiliary distance, auxiliary unit
    double angle_now = 0;                    // swept angle of an arc, radians
    int ent_type_now = 0;                    // its element kind
    long line_now = 0;                       // where its program line begins, byte offset
    long read_now = -1;                      // how far the runner had read when it was held, byte offset
    pos pt_now{};           // its start, program coordinates (absolute) or 0 (relative)
    pos world_now{};        // its start, machine coordinates
    float fd_now = 0;       // feed rate latched for it, length unit/s
    int fd_ch = 1;          // 1 = latch the feed rate with the next buffered element
    float cur_sp = 0;       // path speed carried between elements, length unit/s
    held_queue queue;       // the elements held behind it, when the look-ahead sees more than one
    // the element `move` runs now, for whoever watches the kernel
    bool running_held = false;   // it was held by the look-ahead: it starts at world_now
    long running_read_at = -1;   // where it was read, byte offset; -1: where the runner reads now

    long line = 0;            // where the program line being read begins, byte offset (the runner tells)
    interrupted_motion owed;  // done first at the next start of a run
    int pause_after_hole = 0; // 1 = the pause key was pressed inside a hole: stop once it is retracted

    // Who answers the dialogs (the break dialog, "Abort?" after a broken
    // dwell): the console, or nobody in a headless run, where both abort.
    bool operator_present = true;
    // Who shows the modes a code changed (G64, G90, M3, G54 ...): the
    // console, which hands in its control screen's drawing at start-up, or
    // nobody in a headless run.
    mode_display show_modes = nullptr;
};
extern gcode_state interpreter;
// Back to the state of start-up: registers 0, the M30 reset pending.
void reset_gcode_state();

// Takes one call of the program runner: a mode call (ch 1 line by line,
// 2 continuous), a word (ch an upper-case letter, num its value) or the
// end-of-line mark (ch 10). `world` is the machine position record; it
// is advanced by every motion and shifted by G43, G49 and G92. Returns a
// result code (see the head of this file). After 3..10 and 12 nothing
// further has moved or switched, and the next call drops the pending
// element.
int do_gcode(hard_setup* hardware, soft_setup* software, gcode_setup* gcode, control* ctrl, pos* world, int ch,
             double num);

// What a stopped program still owes the part (the rest of an interrupted
// element, a look-ahead element that was held back, the outputs it had on)
// is done first when the run resumes, at the mode call. Program control
// that moves the program elsewhere (skip, rewind) forgets it.
void forget_interrupted_motion();
// True while a stopped program owes the part the rest of an interrupted
// element.
bool motion_owed();
// Every length the interpreter keeps (word registers, cycle heights, scale
// centre, the held element, what a stopped program owes) from the units of
// `software` to `units` (X, Y, Z) and `a_units` (the auxiliary axis). The
// console calls it whenever the operator changes units, before the records
// take the new units.
void change_interpreter_units(const soft_setup* software, int units, int a_units);
// The outputs (bit 1 << (n - 1) for output n) that the program had on when
// it stopped and that the resume will switch on again before any motion.
int outputs_to_restore(const control* ctrl);
// Choice 1..7 of the rotation menu, M100..M106 in a program: the machine
// description, the machine position `world` and the step generator's
// per-motor state turn together, so no step is lost and the position keeps
// describing where each motor stands.
void turn_coordinate_system(soft_setup* software, hard_setup* hardware, pos* world, int choice);

// ---- inside the interpreter: what its source files share -----------------

// The live records of one do_gcode call.
struct gcode_records {
    hard_setup* hardware;
    soft_setup* software;
    gcode_setup* gcode;
    control* ctrl;
    pos* world;  // machine position
};

// The motion a word asks for before the interpreter looks at the next one.
enum class block_kind {
    none,        // nothing to move
    line_end,    // the motion of a block at its end-of-line mark
    step,        // a link of a chain: tool change, drilling step
    flush,       // the buffered element, run to a stop before a waiting code
    exact_stop,  // G60: the buffered element on its own at the programmed feed
};
struct motion_request {
    block_kind kind = block_kind::none;
    bool from_registers = false;  // compute the element from the word registers
    gcode_entity entity;          // the element when not from the registers
    long read_at = -1;            // where it was read, byte offset; -1: where the runner reads now
};

// The distance to move one axis for register value `input`: to the scaled
// target in absolute mode (`pty` 1), `input` x `factor` in relative mode.
// `world` is the axis's machine coordinate, `cs` its offset in the active
// system, `scale` its scale centre.
double get_move_val(double input, double world, double cs, double scale, double factor, int pty);
// The sweep of an arc in direction `rot` (-1 clockwise, +1 counter-clockwise)
// from start vector (x1, y1) to end vector (x2, y2), both from the centre:
// the sign of `rot`, size in (0, 2 pi]; 0 when either vector is zero. An
// end direction equal to the start direction is a full circle.
double get_ang(int rot, double x1, double y1, double x2, double y2);
// The direction angle of (x, y); 0 for the zero vector.
double ang_of(double y, double x);

// True for a limit (3..10) or the E-stop (12).
bool is_stop_status(int status);
// True when nothing more may move or switch in this call: a limit, the
// E-stop, a feed move without a feed rate (2) or a move the machine cannot
// make (25).
bool ends_the_call(int status);
// Adds element `e` of the program line beginning at `line` (byte offset)
// to what the stopped program owes, unless it moves nothing; `feed` is its
// latched feed rate (0: the program's at resume).
void owe_element(const gcode_records& r, const gcode_entity& e, float feed, long line);
// True while the contour look-ahead holds elements back: G64, a continuous
// run, no drilling cycle.
bool cv_buffering(const control* ctrl);
// The element of the current block from the word registers and the mode.
gcode_entity entity_from_registers(const gcode_records& r);
// Runs a requested motion and the position bookkeeping after it; the word
// may be turned into a step code (pause, abort, next hole). Returns the
// motion's status, or 22 for an abort in the break dialog.
int run_block(const gcode_records& r, const motion_request& request, gcode_word* word);
// Holds nothing more: no element to run next, none behind it.
void drop_held();
// Coordinate `axis` (motion_axis: X, Y, Z, auxiliary) of a point.
double* coordinate(pos* p, int axis);
double coordinate(const pos& p, int axis);
// The offset of `axis` in coordinate system `cs`, unit.
double offset(const gcode_setup* gcode, int cs, int axis);
// The machine coordinates minus the offsets of the active system.
pos program_point(const gcode_records& r);
// Where the machine stands in the frame of the point handed to `move`: the
// program point in absolute mode, 0 (distance from the block's start) in
// relative mode.
pos start_point(const gcode_records& r);
// Redraws the mode texts where someone shows them (`show_modes`).
void redraw_modes(const gcode_records& r);
// Redraws the X, Y, Z and auxiliary readouts and the feed rate from the
// machine position, as the console shows it (program coordinates in
// absolute mode).
void show_position(const gcode_records& r, int item);

// Raises step code `code`: under the look-ahead the buffered element runs
// to a stop first (a flush is requested) and the code acts afterwards.
void raise_step_code(const gcode_records& r, gcode_word* word, int code, motion_request* request);

// Frames and tools (G53..G59, G90, G91, G92, G43, G49, G51, M6). A centre
// word always names a coordinate of its own axis (I of X, J of Y, K of Z),
// so a change of plane leaves the registers as they are.
void select_coordinate_system(const gcode_records& r, int cs);
void absolute_positioning(const gcode_records& r);
void relative_positioning(const gcode_records& r);
// A machine position whose every coordinate is finite and within what the
// kernel's step counters hold.
bool within_reach(const gcode_records& r, const pos& machine_point);
// A frame change moved the machine position by `delta`: the starts of the
// elements held by the look-ahead, where the machine really stands or will,
// move with it, so that a later G60 or stop puts the record where the
// machine is.
void shift_held_start(const gcode_records& r, const pos& delta);
void select_tool(const gcode_records& r, double n);
void cancel_tool(const gcode_records& r);
// The frames of a block that moves nothing (G92, G51): `pt` is the block's
// start point and becomes the point the machine position is set to.
void set_coordinates(const gcode_records& r, pos* pt);
void set_scale_centre(const gcode_records& r);
// The two motions of the tool change: Z and the auxiliary axis, then X and Y.
gcode_entity tool_change_z(const gcode_records& r);
gcode_entity tool_change_xy(const gcode_records& r);

// Drilling cycles: G81 (81), G83 (83), G80 (80); the values of the starting
// block; and steps 150..159.
void drilling_word(const gcode_records& r, gcode_word* word, int g, motion_request* request);
void take_cycle_values(const gcode_records& r, gcode_word* word);
// Returns `result`, or 22 when a pause waited for the hole to end.
int drilling_step(const gcode_records& r, gcode_word* word, int code, int result, motion_request* request);
// True for the links of a hole after its first: the hole is under way.
bool inside_a_hole(int code);

// The rest of element `e`, begun at `begin`, seen from `stop` (both in the
// frame of the point handed to `move`): for a line the distances still to
// go, for an arc the centre's offset from `stop`, the helix still to go and
// the sweep still to turn.
gcode_entity rest_of_element(const gcode_entity& e, const pos& begin, const pos& stop);
// The release planes of the active system in the frame of the point handed
// to `move` when the machine stands at `origin` (machine coordinates).
void release_planes(const gcode_records& r, const pos& origin, float* rp, float* a_rp);
// Brings the machine from `pt` to `target` along the safe path: up to the
// release planes `rp`, `a_rp` when X or Y must travel, across at the highest
// speed, down slowly. Returns 1 when it arrived, else the status of the
// move that ended it.
int return_to(const hard_setup* hardware, soft_setup* software, float rp, float a_rp, pos* pt, const pos& target);

// The break dialog: the operator may jog, then continue the interrupted
// element from the break point (B), from its start (S), or abort (Esc).
// `begin` is the element's start and `pt` the point where it stopped, in
// the frame of the position record handed to `move`; `x` ... `angle` the
// element, rewritten for B so that running it from `pt` finishes it.
// Returns 1 to run the element again from `pt`, 13 for an abort, or the
// status of a jog or return move that hit a limit (3..10) or the E-stop (12).
int break_msg(const hard_setup* hardware, soft_setup* software, float rp, float a_rp, const pos* begin, pos* pt,
              double* x, double* y, double* z, double* a, double* angle, int ent_type);
// The "Abort?" question after a broken dwell: true when the operator
// answers yes (and always without an operator).
bool ask_abort();
