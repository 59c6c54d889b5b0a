// The motion kernel: port bits and outputs, the tick and the keyboard hook,
// the dwell, the step generator (and its passing of plain ticks in simulated
// time), path interpolation, look-ahead, backlash, jogging and homing, and
// the readout writers that run during motion.
//
// Statuses returned by every machine operation:
//   1 done, 2 feed of zero (nothing moved), 3..6 limit X, Y, Z, aux tripped
//   moving positive, 7..10 the same moving negative, 11 an overridden limit
//   came free, 12 E-stop or hold line, 13 break (Esc or Space), 14 done with
//   a pause request (P), 25 a move the machine cannot make (a target, centre
//   or travel that is not finite or needs more steps than the step counters
//   hold; nothing moved).
#pragma once
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

#include "definitions.h"

class ParallelPort;
class TickSource;

// ---- port bits and outputs ----------------------------------------------
// The port and tick source the kernel drives; chosen once at start-up
// (the simulated machine and the virtual tick by default in tests).
void use_port(ParallelPort* port);
ParallelPort& machine_port();
void use_tick_source(TickSource* source);
TickSource& tick_source();

// Inputs as connector levels: the status register's bits 3..7 with the
// hardware inversion of bit 7 undone (1 = pin high). Bits 0..2 are 0.
int status_snapshot();
// True when the input of mask `bit` reads as tripped in `snapshot`: its pin
// is high with `trip` 1, low with any other `trip` (x_ltrip ..., e_trip).
// Inline: the step loop asks it for every watched input in every tick.
inline bool tripped(int snapshot, int bit, int trip) { return (snapshot & bit) == (trip == 1 ? bit : 0); }
// True when the E-stop/hold input reads as tripped in `snapshot`.
inline bool e_stop_tripped(const hard_setup* hard_config, int snapshot) {
    return tripped(snapshot, hard_config->e_bit, hard_config->e_trip);
}
// All step and direction lines low.
void clear_data_bits(const hard_setup* hard_config);
// Writes the whole data register: the step generator's direction byte plus
// its step-line byte. Never allocates, never waits.
void write_data_register(unsigned char value);
// Drives the control pin of mask `bit` (io1_bit ... io4_bit) high or low,
// leaving the other three output pins as they were.
void set_io_bit(const hard_setup* hard_config, int bit);
void clear_io_bit(const hard_setup* hard_config, int bit);
// Switches output 1..4 on or off by its polarity (io1_on ...); other
// numbers do nothing.
void switch_output(const hard_setup* hard_config, int output, bool on);

// The machine I/O the command line chose.
struct machine_io_options {
    std::string port = "sim";    // sim | direct | ppdev[:DEVICE]
    std::string keys = "auto";   // auto | evdev[:DEVICE] | terminal
    std::string trace;           // VCD file of every simulated pin change; empty = none
    double repeat_delay = 0.75;  // s, autorepeat delay assumed until the keyboard's own is seen
    bool virtual_time = false;   // simulated clock instead of the real-time tick
    double virtual_speed = 0;    // simulated seconds per wall second; 0 = as fast as it computes
};

// Opens what the command line chose: the port backend (the simulated
// machine, or a real port at `hard_config->port` or through ppdev, with the
// --trace file for the simulator), the tick source (real time, or virtual
// with --virtual-time) and the key source (--keys). Call once at start-up,
// before the terminal thread writes keys::terminal_enter_sequence(). False
// with a one-line reason in `error` when any of them cannot be opened; the
// program should then say so and exit non-zero.
bool start_machine_io(const machine_io_options& options, const hard_setup* hard_config, std::string* error);
// After the configuration was loaded or edited: rewires the simulated
// machine (its carriages stay where they are, also across a change of
// units) and follows a changed port address with --port direct. False with
// a reason when the new port address cannot be reached.
bool refresh_machine_io(const hard_setup* hard_config, const soft_setup* soft_config, std::string* error);
// Closes the port, the key source and the trace file. False with a reason
// when the trace file could not be written completely.
bool stop_machine_io(std::string* error);
// The simulated machine wired as `hard_config` describes the machine: its
// lines, polarities, step sizes and working lengths (platform/sim.h).
struct sim_wiring;
sim_wiring wiring_of(const hard_setup* hard_config);
// A line for the operator about the tick, shown once at start-up; empty
// when real-time scheduling and locked memory were granted (or not needed).
std::string machine_io_notice();

// What the simulated machine shows, for the console's panel.
struct simulated_machine_view {
    int data_levels;        // data pins 2..9 as bits 0..7; 1 = high
    int status_levels;      // input pins as status register bits 3..7; 1 = high
    int control_levels;     // output pins 1, 14, 16, 17 as bits 0..3; 1 = high
    bool estop_pressed;     // the E-stop/hold button (Ctrl-E) is pressed
    bool limit_pressed[4];  // X, Y, Z, aux carriage beyond an end of its travel
    double position[4];     // carriage position from the low end, unit
    long steps[4];          // net motor steps since start
    long short_pulses[4];   // step pulses shorter than the configured length since start
};
// False when a real port is driven.
bool simulated_machine(simulated_machine_view* view);
// Sets the carriage of `axis` (0 X .. 3 auxiliary) of the simulated
// machine at `position` from the low end of its travel, unit, as a hand
// would move it; nothing when a real port is driven.
void place_simulated_carriage(int axis, double position);
// Presses or releases the simulated E-stop/hold button (also Ctrl-E).
void toggle_simulated_estop();

// ---- tick and keyboard hook ---------------------------------------------
extern std::atomic<int> tick;     // 1 while the foreground waits for a tick
extern std::atomic<int> key;      // latest raw set-1 code; 0 = none
extern std::atomic<int> jogging;  // 1 while a held-key jog waits for its release
extern std::atomic<int> ending;   // 1 once the program is asked to end (see request_motion_end)

// The program is asked to end (a signal, the terminal gone): from now on
// every move stops as a break stops it, with its normal deceleration, and
// every dwell ends; none starts again. They return 13. Safe to call from
// any thread.
void request_motion_end();

// Waits for the next tick of the current tick source (the step loop's and
// the dwell's "wait until tick is 0, then set tick = 1"). Never allocates.
void wait_tick();
// True when the tick source's time is simulated: nothing outside waits for
// its ticks, so the step loop may pass over ticks in which nothing happens.
bool simulated_time();
// Lets `ticks` ticks pass at once, as that many wait_tick() calls would.
void wait_ticks(std::uint64_t ticks);
// Lets `seconds` pass inside the current tick, the next tick still coming
// at its time: the length of a step pulse. Never allocates.
void hold_within_tick(double seconds);

// Starts the tick at `freq` Hz (below 18 counts as 18) and records the
// period in `software->dt`. Pair every call with end_realtime().
void begin_realtime(soft_setup* software, std::uint32_t freq);
// Stops the tick; `dt` keeps its value.
void end_realtime();
// Restarts the running tick source at `freq` Hz, lowered to the highest
// rate the source keeps and raised to 18 when below. Returns the frequency
// applied.
std::uint32_t set_timer_freq(std::uint32_t freq);
// Measures this computer with the tick running and returns the tick
// frequency its step loop can keep, Hz, at most guage_cap: the count of
// square roots completed while waiting for one second of ticks, x 0.0083.
// On a tick source without real time (virtual) it returns guage_cap.
std::uint32_t guage(const soft_setup* software);
constexpr std::uint32_t guage_cap = 100000;

// The keyboard hook. While installed, every raw set-1 code from the key
// source lands in `key` (the console's queue receives nothing), and the
// release of any of the ten jog keys clears `jogging`. Esc and Space break
// every move, a held-key jog too. init_key() also
// clears `jogging` when no jog key is held any more at that moment, so a
// release that came before the hook still ends a held-key jog: set
// `jogging` = 1 before the move that installs the hook.
// The hook also marks the motion for the lost-tick count: init_key() lets
// the tick resume after the standstill, restore_key() adds what the motion
// lost.
void init_key();
void restore_key();
// Ticks the tick source lost while the machine moved or dwelt (between
// init_key() and restore_key()), since start-up; 0 in virtual time.
std::uint64_t ticks_lost_in_motion();
// True for the ten jog-key release codes (main "-" "=", keypad "+" "-",
// arrows, PgUp, PgDn).
bool is_jog_release(int code);

// The dwell: waits `t` seconds of ticks with the hook installed. Esc or
// Space ends it with 13, as does the program's end; F and S change `*frate` by `speed_inc` (shown at
// once); P asks for a pause (14 at the end); a tripped E-stop/hold input
// ends it with 12 when `e_stop` is on. Returns 1 when done.
int pause(const hard_setup* hardware, const soft_setup* software, float t, float* frate);

// ---- readout writers (run during motion: no cursor, no window, no I/O) ----
// Redraws readout `item` 0..6, or all shown readouts for item 7.
void update_display(const soft_setup* soft_config, double x, double y, double z, double a,
                    float speed, float a_speed, float f_rate, int item);
// Writes one number field straight into the screen cells: long field
// (lgth 1) sign, four digits, point, four decimals; short (0) two decimals.
void video_write(unsigned char x, unsigned char y, double dnum, int bkg, int lgth);

// ---- motion ---------------------------------------------------------------
// `move` is the one entry for every motion: it cuts an element into straight
// pieces, plans their end speeds and backlash take-ups and hands each piece
// to the step generator `move_machine`, which drives the step and direction
// lines tick by tick. `jog` and `homing` are built on `move`.

// A direction of the four axes; a zero vector stands for no motion. For a
// straight piece the distances divided by the X-Y-Z length (the auxiliary
// component may exceed 1), for an arc the unit tangent.
struct unit_vect {
    float x, y, z, a;  // direction components, dimensionless
};

// The statuses every motion returns (see the head of this file).
enum motion_status {
    status_done = 1,
    status_no_feed = 2,
    status_limit_positive = 3,  // + axis index: X 3, Y 4, Z 5, aux 6
    status_limit_negative = 7,  // + axis index: X 7 ... aux 10
    status_limit_free = 11,
    status_estop = 12,
    status_break = 13,
    status_pause = 14,
    status_unreachable = 25,  // the move cannot be made exactly; nothing moved
};

// Element kinds of `move`.
enum element_kind {
    element_line = 0,    // coordinated straight line
    element_arc_xy = 1,  // arc in the X-Y plane
    element_arc_yz = 2,  // arc in the Y-Z plane
    element_arc_zx = 3,  // arc in the Z-X plane
    element_rapid = 4,   // straight move, every axis on its own trapezoid
};

// Axis index of every per-axis array below: X, Y, Z, auxiliary.
enum motion_axis { axis_x = 0, axis_y = 1, axis_z = 2, axis_a = 3, axis_count = 4 };

// The axes of an arc kind: first and second in-plane axis (a positive sweep
// turns from the first towards the second) and the linear axis of its helix.
struct arc_plane {
    int first, second, linear;
};
arc_plane plane_of(int object);
// The angle an arc of `radius` turns from chord to chord, rad: a chord is
// ten steps of the finer plane axis.
double chord_angle(const hard_setup* hard_config, const arc_plane& plane, double radius);

// The calibration of one axis gathered from `hard_setup`.
struct axis_setup {
    float per_step;  // travel per motor step, unit
    float accel;     // maximum acceleration, unit/s^2
    float vel;       // maximum velocity, unit/s
    float min_vel;   // start/stop velocity, unit/s
    float debo;      // limit switch debounce distance, unit
    float back;      // backlash, unit
    int sbit;        // step line mask, data register
    int dbit;        // direction line mask, data register
    int lbit;        // limit input mask, status register
    int ltrip;       // limit input trips at 1 high, 0 low
    int pdir;        // direction line level for positive motion
};
axis_setup axis_of(const hard_setup* hard_config, int axis);

// Watching the motion, for reports of a run (the dry run's moves log and
// toolpath picture). The kernel tells the installed observer what it made,
// always between pieces, never inside the tick loop. Positions are the
// record handed to `move`, in the caller's frame; speeds are path speeds.
class motion_observer {
public:
    virtual ~motion_observer() = default;
    // `move` begins an element of `kind` at `at` with path speed `speed`,
    // unit/s; `feed` is its speed limit, unit/s (< 0: the highest the axes
    // allow); `given` the element as `move` took it (x2, y2, z2, a2, angle2).
    virtual void element_begins(int kind, const pos& at, const double given[5], float speed, float feed) = 0;
    // A straight piece of the element (the line, a chord of an arc, the
    // run-out after a break) ended at `at` with path speed `speed`.
    virtual void piece_ends(const pos& at, float speed) = 0;
    // The element ended at `at` with `speed` and status `status`.
    virtual void element_ends(const pos& at, float speed, int status) = 0;
    // A take-up of play starts (`done` false) or ends: the motors turn by
    // `play` (unit per axis) from rest to rest while the tool stands.
    virtual void take_up(const double play[axis_count], bool done) = 0;
    // A dwell of `seconds` starts (`done` false) or ends with `status`.
    virtual void dwell(float seconds, bool done, int status) = 0;
};

// A distance summed tick by tick that loses none of a tick's travel, however
// small beside the sum: what each addition rounds off is kept and goes into
// the next one. A float sum stops growing once a tick's travel falls below
// half its last place, and a slow axis then never covers its debounce
// distance; this one falls short only for a travel below 2^-100 of the sum,
// which no axis covers a debounce distance with in any run.
struct travel_sum {
    double sum = 0;   // unit
    double lost = 0;  // what the additions to `sum` rounded off, unit
};
// Adds `travel` (unit) to `t`.
void add_travel(travel_sum* t, double travel);
// The distance summed, unit.
inline double distance_of(const travel_sum& t) { return t.sum + t.lost; }

// What the kernel keeps between motion calls for the whole run. One
// instance, `motion`, which starts as a fresh start needs it (limits armed,
// lines at rest low); tests start again from reset_motion_state().
struct motion_state {
    // step generator
    int limit[axis_count] = {1, 1, 1, 1};      // x_limit ... a_limit: 1 armed, 0 overridden after a trip
    int limit_dir[axis_count] = {};            // direction (+1/-1) of the motion in which the axis last tripped
    int prev_sign[axis_count] = {1, 1, 1, 1};  // pxs ... pas: direction sign of the last segment (+1 if it stood)
    int step_phase[axis_count] = {};           // x_step ... a_step: 0 when the next half step makes a step, flipped at every half step
    int act_step = 1;                          // step polarity applied to the lines: 1 rest low, else rest high
    unsigned char step = 0;                    // resting levels of the four step lines, as data register bits
    unsigned char data = 0;                    // byte last written to the data register
    unsigned char fresh_edges = 0;             // step lines pulsed since the last tick began
    double inc[axis_count] = {};               // inc_x ... inc_a: travel since the last half step, unit, >= 0
    travel_sum cur_debo[axis_count] = {};      // cur_debo_x ...: travel while the input disagrees with the arming
    float cur_sp[axis_count] = {};             // cur_x_sp ...: axis speed in independent mode, unit/s
    float display_count = 0;                   // time since the last readout refresh, s
    int display = 0;                           // next readout item to refresh, 0..5
    bool readouts_shown = true;                // false when no screen shows the readouts (a headless run)
    // path interpolation
    unit_vect vect1{};  // per axis, direction component of the last piece that moved it
    int fd_fwd_msg = 0;    // 1: the last element completed and its successor moves X, Y or Z
    int fd_fwd_msg_a = 0;  // 1: the same for the auxiliary axis
    // backlash prediction
    unit_vect prev{};  // per axis, the direction remembered by backlash_to_come
    // what the motion made, for reports of a run (take-ups of play not included)
    int element = element_line;          // element_kind of the element `move` runs
    double travel[element_rapid + 1] = {};  // path travelled per element kind since start, unit of the moment
    motion_observer* observer = nullptr;    // told of every element, piece, take-up and dwell; null = none
    void (*readouts_refreshed)() = nullptr;  // called after each refresh of the readouts in motion; null = none
};
extern motion_state motion;
// Back to the state of a fresh start: limits armed, lines at rest low,
// accumulators and remembered directions zero.
void reset_motion_state();
// 0 while the limit switch of axis index `axis` is armed; while it is
// overridden after a trip, the direction (+1 or -1) of the motion that
// tripped it.
int overridden_limit(int axis);
// A turn of the coordinate system gives axis `first` the motor of axis
// `second`, and `second` the motor of `first` running the other way round.
// What the kernel keeps per motor (travel since the last step edge, step
// phase, last direction, limit arming, remembered directions) changes
// places with them, so that no step is lost or gained by a turn.
void exchange_motion_axes(int first, int second);

// Step generator helpers.
int sign(float num);  // -1 when num < 0, else +1
// Path length: |a| when x, y and z are all 0, else the X-Y-Z length.
double total_vect(double x, double y, double z, double a);
// The auxiliary axis's distance in a segment of distances dx ... da, unit
// of the auxiliary axis: 0 while it is switched off, `da` when given, else
// the distance of the axis it follows converted to its unit, else 0.
double auxiliary_distance(const soft_setup* soft_config, double dx, double dy, double dz, double da);
// The highest path acceleration, velocity and start/stop velocity of a
// straight piece at which no axis exceeds its own; 0 when `total` is 0.
float get_max_accel(const hard_setup* hard_config, float x, float y, float z, float a, float total);
float get_max_speed(const hard_setup* hard_config, float x, float y, float z, float a, float total);
float get_min_speed(const hard_setup* hard_config, float x, float y, float z, float a, float total);
float get_max_4(float a, float b, float c, float d);  // largest; the earlier wins a tie

// Runs one straight segment by the given distances (unit) from `current`.
// `*sp_limit` > 0: coordinated trapezoid from `*cur_speed`, ending no faster
// than sqrt(max_end_speed_sq); < 0: every axis on its own trapezoid.
// `total` is total_vect() of the distances. A pause request (P) makes a
// coordinated segment brake to rest at its end. Advances `current` by the
// travel made, leaves the path speed in `*cur_speed`, zeroes every axis's
// independent speed, and returns a status (1, 2, 3..10, 11, 12, 13, 14, 25;
// see the head of this file). A distance or path length beyond the range of
// a 32-bit float, or no number, is refused with 25 before anything is
// written. A path too short to have a float length (far below a step) is
// done at once as a segment of no length is: `current` takes the distances,
// no line changes, the path speed passes through unchanged.
int move_machine(const hard_setup* hard_config, const soft_setup* soft_config, pos* current,
                 float* cur_speed, float* sp_limit, float max_end_speed_sq, double dist_x,
                 double dist_y, double dist_z, double dist_a, double total);

// Look-ahead. Fills `vect` with the start direction of an element of kind
// `object` (for arcs the tangent at the point whose centre offset is given)
// and returns the length for a line, 1 for other kinds, 0 for no motion.
double get_unit_vect(unit_vect* vect, double x, double y, double z, double a, double angle, int object);
// Corner limit, (unit/s)^2: the highest end speed^2 of a piece (distances
// and length, or an end tangent and 1) before a turn into `vect2`.
float max_speed_sq(const hard_setup* hard_config, float x1, float y1, float z1, float a1, float total1,
                   const unit_vect* vect2);
// Stopping limit, (unit/s)^2: the highest entry speed^2 from which a line
// can still stop within its length (the planner's limit for a queue of that
// line alone).
float max_speed_sq_line(const hard_setup* hard_config, double x, double y, double z, double a, double total);

// Planning over the queue ahead (planner.cpp): the elements queued after
// the one being run, first to last.
struct planned_move {
    double length;       // path length, unit; 0 = the machine stops there
    float accel;         // path acceleration, unit/s^2
    float min_speed;     // start/stop speed, unit/s
    float joint_cap_sq;  // highest speed^2 at the joint that ends it: corner rule and feeds, (unit/s)^2
    float top_sq = FLT_MAX;  // highest speed^2 anywhere inside it (an arc's turn from chord to chord), (unit/s)^2
};
// The longest queue the planner looks over.
constexpr int lookahead_most = 4096;
// A straight element of distances x ... a and length `total` as the planner
// sees it; its end joint not yet capped.
planned_move planned_line(const hard_setup* hard_config, double x, double y, double z, double a, double total);
// Backward pass over `ahead[0 .. count - 1]` (at most lookahead_most):
// the highest speed^2, (unit/s)^2, at which the first element may be
// entered so that every later joint keeps its cap and the last element can
// stop at its end. 0 for an empty queue or one with an element of no length.
float entry_limit_sq(const planned_move* ahead, int count);

// An element as it waits in the queue: what `move` takes, and its feed.
struct queued_move {
    double x, y, z, a;  // distances, or an arc's centre offset and travels, unit
    double angle;       // arc sweep, rad
    int object;         // element kind
    float feed;         // feed rate it runs at, unit/s; < 0: as fast as its axes allow
};
// What the planner keeps of the queue's last element while the queue grows.
struct queue_tail {
    bool any = false;          // an element is queued
    float end[axis_count]{};   // its end: a line's distances, an arc's end tangent
    float end_total = 0;       // the length of `end`
    int object = 0;            // its kind
    float feed = -1;           // its feed, unit/s
    unit_vect remembered{};    // the direction each axis last moved in at its end (backlash)
};
// A queue that starts with the machine's axes last moving in `remembered`.
queue_tail start_queue(const unit_vect& remembered);
// Plans `m` as queued after the element `tail` describes, whose plan is
// `*last` (nullptr when `m` is the first): caps the joint between them in
// `*last` (the corner rule, both feeds, a stop before a rapid or where an
// axis with backlash reverses) and returns the plan of `m`, whose own end
// joint stays open until an element follows it.
planned_move plan_queued(const hard_setup* hard_config, const soft_setup* soft_config, queue_tail* tail,
                         planned_move* last, const queued_move& m);
// The elements queued after the one `move` runs, the successor first: their
// plans, and their geometry for a pause that brakes along them.
struct queue_view {
    const planned_move* plans = nullptr;
    const queued_move* moves = nullptr;
    int count = 0;
};

// Backlash. An axis has backlash when its play exceeds 9e-06 unit.
bool has_backlash(const hard_setup* hard_config, int axis);
// Takes up the play of every axis that reverses from `vect1` into
// `vect2` (only signs count) without moving `current` positions; returns 1
// or the status of the take-up move.
int backlash(const hard_setup* hard_config, soft_setup* soft_config, const unit_vect* vect1,
             const unit_vect* vect2);
// 1 when going from end direction `vect1` into start direction `vect2`
// reverses an axis with backlash, remembering directions across elements.
int backlash_to_come(const hard_setup* hard_config, const unit_vect* vect1, const unit_vect* vect2,
                     int fd_fwd_msg, int fd_fwd_msg_a);

// Runs one element (x2 ... object2) knowing its successor (x3 ... object3;
// all 0 = stop at the end). Lines and rapids take relative distances; arcs
// take the centre offset from the start point in their plane, the travel of
// the other axes and the signed sweep in radians. A break (13), and a pause
// request (14), bring the machine to rest on its path within its
// deceleration: after a break a line runs out along its direction and an
// arc is cut short; a pause brakes along the programmed path, into the
// successor and the elements queued after it when the element is too short
// for it (see paused_ahead).
// The auxiliary axis's travel counts only while it is switched on. Returns a
// status; 13 at once, with nothing moved, once the program is ending.
//
// `next_feed` is the feed rate, unit/s, at which the successor will run;
// negative (the default) when it runs at the highest speed its axes allow
// (a rapid) or there is none, which sets no limit. A line or an arc then
// ends no faster than the smaller of its own feed (`*sp_limit` as it stands
// when the end is planned: at the start of a line, at every chord of an arc,
// so the feed-rate keys count) and `next_feed`, besides the corner and
// stopping limits of the look-ahead; 0 ends it at rest. A rapid always ends
// at rest.
//
// `queue` is the look-ahead over more elements: when it holds more than one,
// its first is the successor (as x3 ... object3 give it), and the element
// ends no faster than the planner lets it into the whole queue (the last
// queued element able to stop at its end); a pause brakes along as many of
// them as it needs. With one or none the successor alone is looked at.
//
// An element the kernel cannot make exactly is refused with 25 before
// anything moves or the hook is installed: when `*current` or any point the
// element can reach is not reachable() (for an arc every point of its
// circle's bounding box in the plane, the centre with it, and the linear and
// auxiliary travels, the auxiliary axis's followed travel included), when
// the sweep is no finite number, or when the arc is longer than
// max_reach_steps of the finer plane axis's steps. A successor that would be
// refused so from the element's end counts as none: the element ends at
// rest rather than stop dead at speed when its successor is refused.
int move(const hard_setup* hard_config, soft_setup* soft_config, pos* current, float* cur_speed,
         float* sp_limit, double x2, double y2, double z2, double a2, double angle2, int object2,
         double x3, double y3, double z3, double a3, double angle3, int object3, float next_feed = -1,
         const queue_view& queue = queue_view{});
// After a `move` that returned 14: how many queued elements the braking
// entered. 0 when the machine came to rest inside the element; k > 0 when
// the pause came too late to stop within it, the element was cut whole,
// and the braking went on along the programmed path (lines and arcs)
// instead of straight past its end: the first k - 1 queued elements were
// cut whole too and the machine rests inside the k-th.
int paused_ahead();

// What the kernel can make: a position of an axis is reachable when it is a
// finite number, finite as a 32-bit float too, and at most max_reach_steps
// motor steps of that axis from 0 in either direction. Beyond, the step
// accumulators and the position record (64-bit floats) could no longer
// keep a step exactly, and the float plan of a segment no longer holds.
// The bound is the reach of a 32-bit signed step count: with 0.0001 unit per
// step still more than 200000 units.
constexpr double max_reach_steps = 2147483647.0;
// True when every axis of `from` and of `from` + `travel` (unit per axis,
// X, Y, Z, auxiliary; the auxiliary one in its own unit) is reachable. A
// frame change (G92, an offset, a tool length) that would leave the machine
// position record where this is false must be refused, since every move
// from there is refused with 25; with a zero `travel` it checks the point
// alone. Checks all four axes whether the auxiliary axis is on or not.
bool reachable(const hard_setup* hard_config, const pos& from, const double travel[axis_count]);

// Moves axis 1..4 (X, Y, Z, aux) in direction `dir` (+1/-1): `type` 0 fast
// and 1 slow while its jog key is held, 2 by `inc`. A held-key jog ends when
// the key comes up (a fast one then runs out its stopping distance), or at
// once on Esc or Space (13). Returns a status.
int jog(const hard_setup* hard_config, soft_setup* soft_config, pos* pt, int type, double inc, int axis,
        int dir);
// Homes axis `id1` and `id2` together (0 = none; `dir` 0 = the configured
// home direction) and zeroes them in `pt`. Each seek starts with the axis's
// switch armed, unless it was overridden by a trip at the other end of the
// travel, so a switch still pressed from an earlier trip stops it.
// Returns 1, 12 or 13.
int homing(hard_setup* hard_config, soft_setup* soft_config, pos* pt, int id1, int dir1, int id2, int dir2);

// ---- inside the step generator ---------------------------------------------
// What the ordinary tick (step.cpp) and the passing of plain ticks in
// simulated time (tick_skip.cpp) share about the segment move_machine runs.
// Nothing outside the kernel uses it.
namespace step_loop {

constexpr float display_period = 0.015f;  // s between two readout refreshes

// Everything one call of move_machine keeps while it runs.
struct segment {
    const hard_setup* hard;
    const soft_setup* soft;
    axis_setup axis[axis_count];
    double half_step[axis_count];  // travel of half a step, unit
    double pulse;                  // step pulse length, s
    double share[axis_count];      // |distance| / path length (coordinated)
    unsigned char step_lines;    // the four step line masks together
    bool coordinated;            // else independent mode
    double dist[axis_count];     // signed distance of each axis, unit
    int sgn[axis_count];         // xs ... as: direction sign of each axis
    double current[axis_count];  // signed travel so far, unit
    double total;                // path length, unit
    double current_vect;         // path travelled so far, unit (coordinated)
    unsigned char dir;           // direction lines of this segment
    float dt;                    // tick period, s
    float speed;                 // path speed, unit/s (coordinated)
    float* sp_limit;             // path speed limit, unit/s; the feed-rate keys change it
    float max_end_speed_sq;      // (unit/s)^2
    float max_accel;             // path acceleration, unit/s^2
    float max_speed;             // path velocity limit, unit/s
    float min_speed;             // path start/stop velocity, unit/s
    float speed_inc;             // feed-rate key step, unit/s
    int accelerate;              // coordinated: 1 while not yet braking
    int acc[axis_count];         // independent: 1 while the axis is not yet braking
    int break_flag;              // independent: a break has shortened the axes
    int msg;                     // status to return
    int inputs;                  // latest status snapshot, pin levels
    bool readouts;               // the readouts are refreshed during the motion
};

// True when the axis has gone its whole distance (or passed it).
inline bool arrived(const segment& s, int axis) {
    return s.sgn[axis] > 0 ? s.current[axis] >= s.dist[axis] : s.current[axis] <= s.dist[axis];
}

inline bool all_arrived(const segment& s) {
    for (int axis = 0; axis < axis_count; ++axis)
        if (!arrived(s, axis)) return false;
    return true;
}

// The distance the axis has still to go, unit; <= 0 once it arrived.
inline double distance_left(const segment& s, int axis) {
    return s.sgn[axis] * s.dist[axis] - s.sgn[axis] * s.current[axis];
}

// True when the E-stop/hold input reads as tripped in the latest snapshot.
inline bool estop_tripped(const segment& s) { return e_stop_tripped(s.hard, s.inputs); }

// True once the program is asked to end (request_motion_end).
inline bool program_ending() { return ending.load(std::memory_order_relaxed) != 0; }

// What the coast makes every tick of a ramp is inline: a call would cost
// more than the arithmetic.

// The path speed after one more tick at the current braking state.
inline float next_coordinated_speed(const segment& s) {
    const float change = s.dt * s.max_accel;
    if (s.accelerate == 1) {
        const float limit = std::min(*s.sp_limit, s.max_speed);
        if (s.speed <= *s.sp_limit) return std::min(s.speed + change, limit);
        return std::max(s.speed - change, limit);
    }
    // Braking never raises a speed that is already below the floor.
    return std::max(s.speed - change, std::min(s.speed, s.min_speed));
}
// The speed of one axis after one more tick at its braking state
// (independent mode).
inline float next_axis_speed(const segment& s, int axis) {
    const axis_setup& a = s.axis[axis];
    const float sp = motion.cur_sp[axis];
    if (s.acc[axis] == 1 && sp < a.vel) return std::min(std::max(sp + a.accel * s.dt, a.min_vel), a.vel);
    if (s.acc[axis] == 0 && sp > a.min_vel) return std::max(sp - a.accel * s.dt, a.min_vel);
    return sp;
}
// What one tick adds to the position of an axis and to its step
// accumulator, unit.
struct axis_travel {
    double position;     // signed
    double accumulator;  // never below 0
};
// The path travelled in one tick at the path speed, unit, and as a
// fraction of the path length.
inline double path_of_tick(const segment& s) { return double(s.speed) * s.dt; }
inline double path_fraction(const segment& s) { return path_of_tick(s) / s.total; }
// An axis's travel in one tick along the path by `fraction` of its length
// (coordinated), or at its own speed (independent).
inline axis_travel path_travel(const segment& s, double fraction, int axis) {
    return {fraction * s.dist[axis], fraction * std::fabs(s.dist[axis])};
}
inline axis_travel own_travel(const segment& s, int axis) {
    const double travel = double(s.dt) * motion.cur_sp[axis];
    return {travel * s.sgn[axis], travel};
}

constexpr double arrival_margin = 0.0001;  // unit; braking is not planned closer to the end

// True when braking must begin at `speed` with `left` of the path to go:
// the deceleration that ends it at end speed^2 `end_sq`, (end_sq - speed^2)
// / (2 left), is no less than the acceleration `accel` allows.
inline bool braking_due(double end_sq, float speed, double left, float accel) {
    const double loss = end_sq - double(speed) * speed;  // (unit/s)^2, < 0 to slow down
    const double twice_left = 2 * left;
    // Well before the braking point the quotient lies above -accel by more
    // than 2^-40 of it, far beyond any rounding, and the product tells so:
    // the division is left to the few ticks near the point.
    const double bound = -double(accel) * twice_left;
    if (loss > bound + std::fabs(bound) * 0x1p-40) return false;
    return -accel >= loss / twice_left;
}

// One tick of travel, coordinated or independent: the braking decision, the
// speed, the travel, and the arrival of every axis that reaches its end.
void advance_coordinated(segment& s);
// Its parts: the braking decision, the speed and the path of the tick,
// returning the tick's path fraction; an axis's travel by that fraction.
inline double advance_path(segment& s) {
    if (s.accelerate == 1 && s.current_vect + arrival_margin < s.total &&
        braking_due(s.max_end_speed_sq, s.speed, s.total - s.current_vect, s.max_accel))
        s.accelerate = 0;
    s.speed = next_coordinated_speed(s);
    const double path = path_of_tick(s);
    s.current_vect += path;
    return path / s.total;
}
inline void travel_axis(segment& s, double fraction, int axis) {
    const axis_travel travel = path_travel(s, fraction, axis);
    s.current[axis] += travel.position;
    motion.inc[axis] += travel.accumulator;
}
void advance_independent(segment& s);
// Makes the half steps the travel is due to make, at most two per axis (a
// whole step), and the step pulses among them, all in one write to the
// port and back to rest after the pulse length.
void make_edges(segment& s);
// Its parts: the half steps of one axis, returning its step line when they
// make a step (else 0); the pulses of the step lines `pulses`.
unsigned char half_steps(segment& s, int axis);
void make_pulses(const segment& s, unsigned char pulses);

// x after `ticks` sums x + t, each rounded as the tick rounds it: what
// `ticks` times x += t leaves, found binade by binade.
double add_ticks(double x, double t, std::uint64_t ticks);
float add_ticks(float x, float t, std::uint64_t ticks);
// The same sums of a rising x (t > 0), ending early after the first sum
// above `above`: where a step accumulator passes its half step.
struct tick_sums {
    double value;         // x after the sums made
    std::uint64_t ticks;  // sums made; fewer than asked only when the last one is above
};
tick_sums add_ticks_until_above(double x, double t, std::uint64_t ticks, double above);

// In simulated time: passes at once the coming ticks in which the machine
// only travels, making their step edges in their ticks, and stops where a
// tick has more to do (an arrival, a readout, a key, a switch), which the
// ordinary tick then does. Passes nothing while anything is to be heeded.
void coast(segment& s);

}  // namespace step_loop
