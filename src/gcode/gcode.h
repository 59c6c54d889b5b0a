// The G-code word interpreter: `do_gcode` takes a program one word at a
// time (a letter and its number, and an end-of-line mark after every line),
// keeps the program's modal state between calls, and runs each block's
// motion on the machine when its line ends. In contour mode (G64) it holds
// each element back by one block so that the path interpolator sees the
// next one. Drilling cycles, coordinate systems, scaling, tool lengths, the
// tool change and the break dialog belong to it.
//
// Results of do_gcode (the motion statuses of kernel.h plus its own):
//   1 done, 2 feed move with a feed rate of zero, 3..10 limit, 11 overridden
//   limit came free, 12 E-stop, 21 G or M number without a meaning (ignored),
//   22 program stopped (M0, abort, pause key), 23 program end (M30),
//   24 program end, run again (M99).
#pragma once
#include "definitions.h"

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

    // the element held back by the contour look-ahead
    double x_now = 0, y_now = 0, z_now = 0;  // distances, or arc centre offset and helix, length unit
    double a_now = 0;                        // auxiliary distance, auxiliary unit
    double angle_now = 0;                    // swept angle of an arc, radians
    int ent_type_now = 0;                    // its element kind
    pos pt_now{};           // its start, program coordinates (absolute) or 0 (relative)
    pos world_now{};        // its start, machine coordinates
    float fd_now = 0;       // feed rate latched for it, length unit/s
    int fd_ch = 1;          // 1 = latch the feed rate with the next buffered element
    float cur_sp = 0;       // path speed carried between elements, length unit/s

    // Who answers the dialogs (break, "Abort?" after a broken dwell): the
    // console, or nobody in a headless run, where a break aborts.
    bool operator_present = true;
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
