// The dry run, `quillon run`: a program run headless on the simulated
// machine in virtual time, with the settings of the machine folder, through
// the same runner, interpreter and kernel as the console.
//
// What it reports: its summary (text or one JSON object), and
// beside it a log of every move the machine made (one JSON object per
// line) and a picture of the toolpath (SVG, a top and a side view). All are
// observed, not recomputed: the kernel tells `run_watch` of every element,
// piece, take-up of play and dwell as it runs them, with the position
// record it advanced, the path speed it reached and the virtual clock of
// the simulated machine. Every number written is finite: JSON has none
// other, and an SVG coordinate neither.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "kernel/kernel.h"
#include "setup/setup.h"

// ---- the machine a run works on --------------------------------------------

// The machine records as start-up leaves them: what a dry run runs on, and
// what the console's own state is built on.
struct machine_state {
    hard_setup hardware;
    soft_setup software;
    gcode_setup gcode;
    control ctrl;
    pos pt;     // current position in program coordinates: the one shown
    pos world;  // current machine position
    std::uint32_t slow_freq, fast_freq;  // tick frequencies measured at start-up, Hz
    std::uint32_t tick_cap;              // --tick-rate: highest tick frequency, Hz; 0 = none
};

// A settings file that start-up found but could not use.
struct refused_file {
    const char* name;  // as it stands in the machine folder
    load_report report;
};
using refused_files = std::vector<refused_file>;

// Start-up without a screen, from the machine folder that is current: start
// values (no program, fast jog, machine coordinates, absolute positioning),
// SCREEN.INI, factory values, tick measurement, configuration, G-code
// settings, port lines and outputs off. Files found but refused are noted
// in `refusals` when given. False with a reason when the port of the loaded
// configuration cannot be reached.
bool start_machine_state(machine_state* m, std::string* error, refused_files* refusals = nullptr);
// Starts the tick at the measured rate: twice the rate when the readouts are
// refreshed only after moves (`update_after` 1), at most `tick_cap`, and at
// most the rate at which the step pulse takes half of the tick. Sets
// `software.dt`. A tick in real time (the console's) is kept in the machine
// folder as the rate the machine runs at.
void start_tick(machine_state* m);
// The tick rate the console last ran at with the machine folder that is
// current, Hz; 0 when none is kept.
std::uint32_t kept_tick_rate();

// ---- the run ---------------------------------------------------------------

// What `quillon run` was asked for on the command line. The console takes
// its machine folder, its program and its tick rate from the same fields.
struct dry_run_options {
    std::string home;             // machine folder; empty = QUILLON_HOME or the default
    std::uint32_t tick_rate = 0;  // highest tick rate to use, Hz; 0 = the measured one
    std::string program;          // G-code program to open (or to dry-run) as typed; empty = none
    std::string program_path;     // the same made absolute before the machine folder became current
    bool json = false;            // the summary as one JSON object
    bool stop_at_pause = false;   // end at the first pause
    long passes = 1;              // passes of a program that restarts itself (M99)
    std::string svg;              // toolpath picture to write; empty = none
    std::string moves;            // moves log to write; empty = none
    std::string check_report;     // the console's check: its report file, made new; empty = none
};

// Runs `options.program` headless on the simulated machine in virtual time
// with the settings of the machine folder, which it reads but never writes;
// prints a summary (or JSON) and returns the exit status: 0 program ended,
// 1 program or folder unreadable, 3 limit, 4 E-stop, 5 stopped at a pause
// (--stop-at-pause).
int dry_run_main(const dry_run_options& options);

// ---- the summary -----------------------------------------------------------

// How a dry run ended.
struct run_result {
    const char* status;   // "end", "limit", "estop", "pause", "error"
    int exit_status;      // of `quillon run`: 0 end, 1 error, 3 limit, 4 E-stop, 5 pause
    std::string message;  // why it stopped; empty at the end
};
// A run that could not be made, failed in the program, or could not be reported.
run_result run_error(const std::string& reason);
// A run whose last interpreter call returned `status` (labels of the axes
// from `s`): a limit, the E-stop, a failure of the program (no feed rate,
// a move the machine cannot make), a pause when `stopped_at_pause`, or the end.
run_result result_of_status(int status, const soft_setup* s, bool stopped_at_pause);

// A word of the program the run passed over without acting on it.
struct run_warning {
    long line;         // 1-based
    std::string file;  // its file when the run has chained to another, in full; empty otherwise
    std::string word;  // as written
    std::string why;
};

// ---- the machine's travel and where the tool goes ---------------------------

// The travel of each axis, machine coordinates, unit. Homing makes the point
// just clear of an axis's switch its zero, and the working length runs from
// there away from the switch: 0 to `len_x` for an axis that homes in the
// negative direction, -`len_x` to 0 for one that homes in the positive
// direction. An axis without a working length (0 or less), and the
// auxiliary axis while it is off, is bounded by nothing (-inf to +inf).
struct machine_travel {
    double low[axis_count], high[axis_count];
};
machine_travel travel_of(const hard_setup* hardware, const soft_setup* software);

// How many of the first elements that leave the travel a summary lists.
constexpr std::size_t travel_exits_listed = 100;

// An element of the run that took an axis beyond the travel.
struct travel_exit {
    long line;          // program line it came from, 1-based
    std::string file;   // its file when the run has chained to another; empty otherwise
    int axis;           // axis index (kernel.h)
    char label;         // the axis's letter on the control screen
    bool positive;      // beyond the high end (else the low one)
    double at;          // the farthest it went, machine coordinates, unit
    double end;         // the end of the travel it passed, unit
};

// Everything the summary tells, gathered at the end of the run.
struct run_summary {
    run_result result{"end", 0, {}};
    std::string file;               // where it stopped: the program as named, a chained file in full
    long line = 0;                  // ... at this line, 1-based
    std::string units = "mm";       // of lengths and positions: "mm" or "inch"
    std::string feed_unit = "mm/s";  // of F words: length unit per second or minute
    double feed_rate = 0;           // programmed at the end, feed_unit
    double program[4] = {}, machine[4] = {};  // final position, units
    long steps[4] = {};             // net motor steps
    long short_pulses[4] = {};      // step pulses the simulated drivers found too short
    double machine_time_s = 0;
    std::uint32_t tick_rate = 0;    // Hz the run's tick ran at
    // why that rate: "option" (--tick-rate), "console" (the rate the console
    // last ran at with the machine folder), "realtime_budget" (what this
    // computer's real-time throttling allows)
    std::string tick_rate_from;
    double feed_length = 0, rapid_length = 0;  // travel, units
    long lines = 0;                 // program lines run
    std::vector<long> pauses;       // lines where the program paused
    std::vector<run_warning> warnings;  // words passed over, each once
    double start[4] = {};           // machine position at the start, units
    // extents of the points the tool moved to (the start when it moved
    // nothing), machine and program coordinates, units
    double machine_min[4] = {}, machine_max[4] = {}, program_min[4] = {}, program_max[4] = {};
    // the travel in the machine coordinates of the start (with its tool), units
    machine_travel travel{};
    // the elements that left it: the first ones and, of the rest, the
    // farthest beyond each end of each axis, in the order of the run
    std::vector<travel_exit> travel_exits;
    long travel_exits_total = 0;  // how many elements left it, those not listed too
};
// The summary as one line of JSON: figures with six places, a figure that
// is no finite number as null, texts escaped by the JSON library.
std::string summary_json(const run_summary& s);
// The summary for people: a few lines of text, with a line for each of
// the first warnings and the number of the rest.
void write_summary_text(std::FILE* out, const run_summary& s);

// ---- the moves log ---------------------------------------------------------

enum class move_type { line, rapid, arc_xy, arc_yz, arc_zx, take_up, dwell, pause };

// One record of the moves log: a motion element (or the part of one on
// either side of a take-up of play inside it), a take-up, a dwell or a pause.
struct move_record {
    move_type type;
    long line;                      // program line it came from, 1-based
    std::string file;               // its program file when the run has chained to another; empty otherwise
    bool inch;                      // lengths below in inches (else millimetres), speeds per second
    double start[axis_count];       // machine coordinates at the start, unit (aux: its own unit)
    double end[axis_count];         // ... at the end
    double feed;                    // programmed feed, unit/s; < 0 for none (rapids, take-ups, dwells, pauses)
    double start_speed, end_speed;  // path speed, unit/s
    double start_time, end_time;    // machine time since the run began, s
    double play[axis_count];        // take-up: how far the motors turned, unit; else 0
    int status;                     // motion status it ended with (kernel.h); 1 done
    // arcs: the centre of the circle (its plane's two coordinates; the
    // others those of the start), machine coordinates, unit, and the angle
    // the record swept, rad, positive turning from the plane's first axis
    // towards its second (X to Y, Y to Z, Z to X)
    double centre[axis_count];
    double sweep;
};

// Writes `record` as one line of JSON. A number that is not finite (a feed
// beyond the float range) is written as null.
void write_move_record(std::FILE* out, const move_record& record);

// `text` as a JSON string, quoted and escaped; bytes that are no UTF-8 (a
// file name from another encoding) become U+FFFD. Every text the dry run
// writes as JSON, in the log or the summary, is escaped by the JSON library
// this way.
std::string json_string(const std::string& text);

// ---- the picture -----------------------------------------------------------

// A 2-D point of one view, mm.
struct view_point {
    double u, v;  // horizontal, vertical, mm
};

// Thins a stream of points to the vertices that a picture of resolution
// `tolerance` needs: every dropped point lies within about `tolerance` of
// the line drawn, collinear runs become one segment, and a turn back along
// the same line keeps its vertex. Works as the points come, keeping only
// the vertices.
class polyline_thinner {
public:
    struct vertex {
        view_point at;
        bool jump;  // a new line starts here (no segment from the vertex before)
    };
    // The next point of the current line; `tolerance` may grow as the
    // picture's extents grow, never shrink.
    void add(view_point p, double tolerance);
    // The current line ends; the next point starts a new one.
    void lift();
    // The vertices so far (the pending end of the current line included).
    std::vector<vertex> vertices() const;

private:
    bool accepts(view_point p, double tolerance);
    std::vector<vertex> kept_;
    bool drawing_ = false;   // a line is open: kept_.back() is its last vertex
    bool pending_ = false;   // `candidate_` is a point taken but not yet kept
    view_point candidate_{};
    double reach_ = 0;       // farthest distance of a taken point from the last vertex, mm
    bool aimed_ = false;     // the points taken so far limit the direction
    double aim_ = 0;         // middle of the directions still open, rad
    double spread_ = 0;      // half width of that range, rad
};

// The circle an arc element follows, so that its chords are drawn round.
struct drawn_arc {
    int first, second;       // its plane's axes: 0 X, 1 Y, 2 Z
    double centre[3];        // X, Y, Z, mm (the two of the plane count)
    double radius;           // mm
    bool counter_clockwise;  // it turns from `first` towards `second`
};

// The toolpath as the machine moved it, gathered as it runs, and the SVG
// picture of it: a top view (X-Y) and a side view (X-Z) side by side.
class toolpath_picture {
public:
    // The tool stands at `at` (X, Y, Z, mm) where an element begins; a line
    // starts afresh when it does not stand where the last one ended. `arc`:
    // the circle of an arc element, else null.
    void begins_at(const double at[3], const drawn_arc* arc);
    // The tool moved to `at` (mm), at a feed or as a rapid: straight, or
    // round when both ends lie on the circle of the arc element.
    void moved_to(const double at[3], bool rapid);
    // A drilled hole whose bottom is `at` (mm).
    void hole(const double at[3]);
    // The picture. `title`: the program's name; `seconds`: machine time;
    // `inch`: the scale and extents in inches, else millimetres. A failure
    // to write shows in the error flag of `out`.
    void write_svg(std::FILE* out, const std::string& title, double seconds, bool inch) const;

private:
    void include(const double at[3]);
    void lift_all();
    void vanish();
    void draw_to(const double at[3], int kind, double tolerance);
    bool on_circle(const double at[3]) const;
    double tolerance() const;
    bool round_ = false;           // the element is an arc: `arc_` holds its circle
    drawn_arc arc_{};
    bool moved_ = false;           // something was seen
    bool vanished_ = false;        // the tool went where the picture cannot follow
    double low_[3] = {}, high_[3] = {};  // extents of X, Y, Z, mm
    double first_[3] = {}, last_[3] = {};  // where the tool started and stands, mm
    int drawing_ = -1;             // kind of the line being drawn: 0 feed, 1 rapid, -1 none
    polyline_thinner top_[2], side_[2];   // [0] feed, [1] rapid
    std::vector<view_point> holes_;       // X-Y, mm
    std::vector<view_point> hole_depths_;  // X-Z, mm
};

// ---- what a check hands back ------------------------------------------------

// The findings of the console's check kept small whatever the program's
// length (a few MB at most): the toolpath thinned to what a screen can draw,
// the drilled holes, and the machine time at which the run began its
// elements (evenly thinned), so that a run of the same program can tell
// from its own count of elements how far it has got. Points are machine
// coordinates, mm.
class check_report {
public:
    // An element begins at `at`: a rapid or a feed move from program line `line`.
    void begins_at(const double at[3], bool rapid, long line);
    // The tool moved on to `at`, straight.
    void moved_to(const double at[3]);
    // A drilled hole whose bottom is `at`.
    void hole(const double at[3]);
    // The kernel began its next element `seconds` of machine time into the run.
    void element_begins(double seconds);
    // The report as lines of text ("N elements tolerance", "T element seconds",
    // "S rapid line x1 y1 z1 x2 y2 z2", "H x y z"); false when `out` failed.
    bool write(std::FILE* out);

    static constexpr std::size_t most_segments = 30000, most_holes = 5000, most_times = 20000;
    static constexpr int most_joints = 64;  // points one segment may stand for before it is kept

private:
    struct segment {
        double from[3], to[3];  // mm
        bool rapid;
        long line;
    };
    struct hole_point {
        double at[3];  // mm
    };
    struct element_time {
        long long element;  // counted from 0
        double seconds;     // machine time it began
    };
    struct cell_key {
        std::array<std::int64_t, 6> cells;
        bool rapid;
        bool operator==(const cell_key&) const = default;
    };
    struct cell_key_hash {
        std::size_t operator()(const cell_key& k) const;
    };
    cell_key key_of(const segment& s) const;
    cell_key hole_key(const double at[3]) const;
    void keep(const segment& s);
    void coarsen();
    void flush();
    bool takes(const double at[3]) const;

    double tolerance_ = 1e-3;  // mm: finer than any screen shows, coarser once the bound is reached
    std::vector<segment> kept_;
    std::unordered_set<cell_key, cell_key_hash> cells_;
    std::vector<hole_point> holes_;
    std::unordered_set<cell_key, cell_key_hash> hole_cells_;
    bool standing_ = false;  // an element has begun: the tool's place is known
    bool rapid_ = false;     // of the element running
    long line_ = 0;
    bool open_ = false;      // `open_segment_` is being lengthened
    segment open_segment_{};
    std::array<double, 3> joint_[most_joints] = {};
    int joints_ = 0;
    std::vector<element_time> times_;
    long long elements_ = 0, stride_ = 1;
};

// ---- watching a run --------------------------------------------------------

// Watches the points the tool of a run moves to, for the summary: their
// extents in machine and program coordinates, and every element that takes
// an axis farther beyond the travel than where it began (a Z judged with
// the tool length in force against the one at the start, since a tool
// length offset moves no carriage).
class travel_watch {
public:
    // The run begins now; `c` holds its machine records.
    explicit travel_watch(const machine_state* c);
    // An element from `line` of `file` begins at machine point `at`, unit.
    void element_begins(long line, const std::string& file, const double at[axis_count]);
    // The tool reached machine point `at`, unit.
    void reached(const double at[axis_count]);
    // The element ended: each axis it took beyond the travel is noted.
    void element_ends();
    // Fills the start, extents, travel and exits of `s` in the units in force now.
    void summarise(run_summary* s) const;

private:
    void to_mm(const double at[axis_count], double out[axis_count]) const;
    void program_point(const double machine_mm[axis_count], double out[axis_count]) const;
    void extend_to(const double machine_mm[axis_count]);
    double tool_length_mm() const;

    const machine_state* c_;
    machine_travel travel_{};               // mm (auxiliary: its unit)
    double slack_[axis_count] = {};         // half a motor step, mm: nearer an end is no exit
    double start_[axis_count] = {};         // machine position at the start, mm
    double tool_start_mm_ = 0;              // tool length in force at the start
    bool moved_ = false;
    double machine_low_[axis_count] = {}, machine_high_[axis_count] = {};  // mm
    double program_low_[axis_count] = {}, program_high_[axis_count] = {};  // mm
    long line_ = 0;                         // the element's source
    std::string file_;
    double element_start_[axis_count] = {}; // judged, mm
    // per axis, the farthest point beyond the high end [2k] and the low end
    // [2k + 1] the element reached; NaN while none
    double beyond_[2 * axis_count] = {};
    std::vector<travel_exit> exits_;        // the first ones, mm
    long exits_total_ = 0;
    // of those after the first ones, the farthest beyond each end [2k] high,
    // [2k + 1] low, with its place in the run; place < 0 while none
    std::pair<long, travel_exit> farthest_[2 * axis_count];
};

// The kernel's observer during a dry run: turns what the kernel reports into
// move records (the program line, machine coordinates, machine time) for
// the log, and into the toolpath for the picture; either may be absent. It
// also sums the travel of feed moves and of rapids for the summary, telling
// them apart as the log does.
class run_watch final : public motion_observer {
public:
    // Where a record came from: a line of the program, or of the file
    // `file` when the run has chained to another (empty otherwise).
    struct source {
        long line;
        std::string file;
    };

    // Installs itself as the kernel's observer until destroyed. Machine time
    // counts from now; `c` holds the machine records of the run.
    run_watch(const machine_state* c, std::FILE* log, toolpath_picture* picture);
    ~run_watch() override;
    run_watch(const run_watch&) = delete;
    run_watch& operator=(const run_watch&) = delete;

    void element_begins(int kind, const pos& at, const double given[5], float speed, float feed) override;
    void piece_ends(const pos& at, float speed) override;
    void element_ends(const pos& at, float speed, int status) override;
    void take_up(const double play[axis_count], bool done) override;
    void dwell(float seconds, bool done, int status) override;
    // The program paused at `line` (M0, a tool change) and goes on at once.
    void paused(long line);
    // The interpreter finished a call.
    void call_ended();
    // Machine time since the run began, s.
    double machine_time() const;
    // The line the runner is reading.
    source current_source();
    // The line of the character at byte `offset` of the file being read.
    source source_at(long offset);
    // Where the status an interpreter call returned came from: the element
    // that ended with it in that call (under the look-ahead a line earlier),
    // else the line the runner is reading.
    source source_of(int status);
    // Travel so far, mm: of feed moves and arcs, and of rapids (a G0 run as
    // a coordinated line is a rapid too).
    double feed_mm() const { return feed_mm_; }
    double rapid_mm() const { return rapid_mm_; }
    // Where the tool went: extents and exits from the travel.
    const travel_watch& travel() const { return travel_; }
    // The feed moves whose feed was above the fastest their axes allow
    // (cut to that), once for each such feed, at the first line it was cut:
    // the word is the feed as written in the program's unit, the reason
    // says the speed it was cut to.
    const std::vector<run_warning>& feed_warnings() const { return feed_warnings_; }
    // The path and the element times go to `report` too from now on.
    void report_to(check_report* report) { check_ = report; }

private:
    void open_part(const pos& at, float speed);
    void close_part(int status);
    void show_start(int kind, const double given[5]);
    void emit(const move_record& r);
    void machine_point(const pos& at, double out[axis_count]) const;
    void draw_to(const double machine[axis_count]);
    double angle_about_centre(const double machine[axis_count]) const;
    void follow_units();
    double top_speed(int kind, const double given[5]) const;
    void note_feed_above_top_speed(int kind, const double given[5], float feed);

    const machine_state* c_;
    std::FILE* log_;
    toolpath_picture* picture_;
    check_report* check_ = nullptr;
    double clock_start_;                // tick clock when the run began, s
    std::string first_file_;            // the program the run started with
    std::string indexed_file_;          // the file `line_starts_` belongs to
    std::vector<long> line_starts_;     // byte offset of every line of it
    bool ended_in_call_ = false;            // an element ended since the last call ended
    int ended_status_ = 0;                  // ... with this status
    double travel_begun_ = 0;               // the kernel's travel count where the element began, unit
    double feed_mm_ = 0, rapid_mm_ = 0;
    travel_watch travel_;
    std::vector<run_warning> feed_warnings_;
    std::set<float> feed_warned_;  // the feeds warned of, unit/s

    // the element running (or the part of it since a take-up)
    bool in_element_ = false;
    move_record part_{};
    double machine_base_[axis_count] = {};  // machine position where `move` began, unit
    pos record_base_{};                     // the kernel's position record there
    pos at_{};                              // the record where the last piece ended
    float speed_ = 0;                       // path speed there, unit/s
    bool drilling_ = false;                 // the element is a step of a drilling cycle
    double last_machine_[axis_count] = {};  // where the tool stands, machine coordinates, unit
    int last_units_ = 0, last_a_units_ = 0;  // the units of `last_machine_`: soft_setup units, a_units
    double take_up_start_ = 0;              // machine time, s
    double dwell_start_ = 0;                // machine time, s
    // an arc element: its plane and the angle of the point last reached
    // about its centre, rad, as the chords come
    bool arc_ = false;
    arc_plane plane_{};
    double arc_angle_ = 0;
};

// The reports a dry run was asked for (--moves, --svg) and the watch over
// its motion, from before the run to its end. A report is written into a
// temporary file beside its place and takes that place only once it is
// written whole, so a run that fails leaves no empty or partial report and
// keeps an older one as it was; what is not a regular file (/dev/stdout) is
// written directly.
class run_reports {
public:
    run_reports() = default;
    ~run_reports();
    run_reports(const run_reports&) = delete;
    run_reports& operator=(const run_reports&) = delete;

    // Makes the files for `moves_path` and `svg_path` (empty: not asked
    // for), named from the current folder. False with a reason naming the
    // path when one cannot be written, when one names the program at
    // `program_path` or when both name the same file: nothing is touched then.
    bool open(const std::string& moves_path, const std::string& svg_path, const std::string& program_path,
              std::string* error);
    // Makes the file for the check report at `path` (see check_report): new,
    // never through a link and never over a file that is there. False with
    // a reason naming the path when it cannot be made.
    bool open_check(const std::string& path, std::string* error);
    // Watches the run from now on; `c` holds its machine records. The watch
    // lives until `finish`.
    run_watch* watch(const machine_state* c);
    // The program paused at `line` and goes on at once.
    void paused(long line);
    // Stops watching, writes the picture (titled `title`, with machine time
    // `seconds`, scaled in inches or millimetres) and puts both reports in
    // their places. False with a reason naming the path when one could not
    // be written; a report not written whole never takes its place, and
    // after a failed write neither does the other.
    bool finish(const std::string& title, double seconds, bool inch, std::string* error);

private:
    // One report: where it goes and the file being written for it.
    struct report_file {
        std::string path;    // as named
        const char* what = "";  // "moves log", "toolpath picture"
        std::string target;  // the file it replaces: `path`, or what its links lead to
        std::string temp;    // the temporary file beside the target; empty when written directly
        std::FILE* out = nullptr;
    };
    static bool create(report_file* f, const std::string& path, const char* what, std::string* error);
    static bool close(report_file* f, std::string* error);
    static bool put_in_place(report_file* f, std::string* error);
    static void discard(report_file* f);
    report_file moves_, svg_;
    std::unique_ptr<toolpath_picture> picture_;
    std::FILE* check_out_ = nullptr;
    std::string check_path_;
    std::unique_ptr<check_report> check_;
    std::unique_ptr<run_watch> watch_;
};
