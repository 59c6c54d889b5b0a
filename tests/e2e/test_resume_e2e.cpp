// A program stopped in the middle of an element, in the real program, in a
// real terminal, on the simulated machine in real time: paused with P,
// stopped by the E-stop, and resumed with E. The tests compare the path the
// motors took (the --trace file) with the path the program describes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "../support/temp_folder.h"
#include "pin_trace.h"
#include "setup/setup.h"
#include "tmux_session.h"

namespace {

constexpr const char* ready_message = "Alt-(F,S,O,H) or F1 For Help.";
constexpr const char* paused_message = "Program Paused...<E>/<Alt-E> To Cont.";
constexpr int x_row = 7, y_row = 9, z_row = 11;  // rows of the position readouts
constexpr double run_seconds = 60;               // longest wait for one run of a short program
// Simulated seconds per wall second of the runs that are stopped by hand: as
// fast as leaves the stop landing where the screen showed it would, with
// time to spare for a key on a busy computer.
constexpr int short_pace = 3;    // the short programs, stopped within a few tenths of an inch
constexpr int pocket_pace = 10;  // the pocket, stopped anywhere in a pass of a minute and more

// The motors' step and direction lines in the trace, X, Y, Z.
const std::vector<PinTrace::axis_lines> xyz_lines = {
    {"X_STEP_pin2", "X_DIR_pin6"}, {"Y_STEP_pin3", "Y_DIR_pin7"}, {"Z_STEP_pin4", "Z_DIR_pin8"}};

// A point of the traced path in program units (inches: the factory units,
// no offsets, every carriage at 0 at the start).
struct point {
    double x, y, z;
};

class ResumeE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (shell_output("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
        std::filesystem::create_directories("home/GCODE");
        std::filesystem::create_directories("parts");
        write_setup(false);
    }

    // Speeds that make the programs' rapids short; feeds are the programs'.
    // `switches`: the limit switches and the E-stop input on.
    void write_setup(bool switches) {
        define_data(&h, &s);
        h.accel_x = h.accel_y = h.accel_z = 100;
        h.vel_x = h.vel_y = h.vel_z = 20;
        s.limit = s.e_stop = switches ? 1 : 0;
        std::strcpy(s.password, "none");  // a configuration is saved with its own password
        std::filesystem::current_path("home");
        ASSERT_TRUE(save_setup(&h, &s, "SETUP.INI"));
        std::filesystem::current_path(work.path());
    }

    std::string trace_path() const { return work.path() + "/pins.vcd"; }
    // The console on `program` (a file name below the current folder), its
    // pins traced; ready for a key.
    std::unique_ptr<TmuxSession> open_console(const std::string& program, const std::string& options) {
        auto t = std::make_unique<TmuxSession>(
            QUILLON_BINARY, "--home " + work.path() + "/home --trace " + trace_path() + " " + options + " " + program);
        EXPECT_TRUE(t->shows(ready_message, 20)) << "the console did not start:\n" << t->screen();
        return t;
    }
    std::unique_ptr<TmuxSession> open_program(const std::string& text) {
        TempFolder::write("parts/P.TXT", text);
        return open_console("parts/P.TXT", clock);
    }

    static void step(const TmuxSession& t, const std::string& keys, const std::string& text, double seconds = 20) {
        t.keys(keys);
        ASSERT_TRUE(t.shows(text, seconds)) << "after " << keys << ":\n" << t.screen();
    }
    static double readout(const TmuxSession& t, int row) {
        const std::string text = position_readout(t, row);
        return std::regex_match(text, std::regex("[ -][0-9]{4}\\.[0-9]{4}")) ? std::stod(text) : NAN;
    }
    // Waits until the readout of `row` passes `value` (upwards when `above`).
    static void wait_for_readout(const TmuxSession& t, int row, double value, bool above, double seconds = 30) {
        const bool reached = TmuxSession::eventually(
            [&] {
                const double now = readout(t, row);
                return above ? now >= value : now <= value;
            },
            seconds);
        ASSERT_TRUE(reached) << "the readout of row " << row << " never passed " << value << ":\n" << t.screen();
    }
    // E and its confirmation: the run starts.
    static void start_run(const TmuxSession& t) {
        step(t, "e", "Run Program?");
        step(t, "Enter", "STAY CLEAR");
    }
    // P during a move: the machine comes to rest and the program waits.
    static void pause(const TmuxSession& t) {
        t.keys("p");
        ASSERT_TRUE(t.shows(paused_message, 20)) << "P did not pause the program:\n" << t.screen();
        ASSERT_TRUE(t.hides("STAY CLEAR", 20)) << t.screen();
    }
    // Waits until the run is over: its warning row gone and the listing back
    // at the start.
    static void run_ends(const TmuxSession& t, double seconds = run_seconds) {
        const bool ended = TmuxSession::eventually(
            [&] {
                const std::string screen = t.screen();
                return screen.find("Program Start") != std::string::npos &&
                       screen.find("STAY CLEAR") == std::string::npos;
            },
            seconds);
        ASSERT_TRUE(ended) << "the program did not run to its end:\n" << t.screen();
    }
    static void leave(const TmuxSession& t) {
        step(t, "Escape", "Are You Sure You Want To Exit?");
        t.keys("Enter");
        ASSERT_EQ(t.exit_status(20), 0) << t.screen();
    }

    // The program `text` run with E; once it is under way `interrupt`
    // stops it (and the machine comes to rest), then E resumes it, and the
    // console is left once the program has ended.
    void run_interrupted(const std::string& text, const std::function<void(const TmuxSession&)>& interrupt) {
        auto t = open_program(text);
        ASSERT_NO_FATAL_FAILURE(start_run(*t));
        ASSERT_NO_FATAL_FAILURE(interrupt(*t));
        ASSERT_NO_FATAL_FAILURE(start_run(*t));
        ASSERT_NO_FATAL_FAILURE(run_ends(*t));
        ASSERT_NO_FATAL_FAILURE(leave(*t));
    }
    // Pauses once the readout of `row` has passed `value`.
    static std::function<void(const TmuxSession&)> pause_past(int row, double value, bool above) {
        return [=](const TmuxSession& t) {
            ASSERT_NO_FATAL_FAILURE(wait_for_readout(t, row, value, above));
            ASSERT_NO_FATAL_FAILURE(pause(t));
        };
    }

    // The traced path of X, Y and Z in program units, with the time of each point.
    struct traced_path {
        std::vector<point> points;
        std::vector<std::int64_t> times;
    };
    traced_path traced(const PinTrace& pins) const {
        traced_path p;
        for (const PinTrace::path_point& q : pins.path(xyz_lines)) {
            p.points.push_back({q.steps[0] * h.x_per_step, q.steps[1] * h.y_per_step, q.steps[2] * h.z_per_step});
            p.times.push_back(q.time);
        }
        return p;
    }
    // One step of the plane axes, the tolerance of every comparison in the plane.
    double plane_step() const { return std::max(h.x_per_step, h.y_per_step); }

    // Where the machine stood longest between two steps of the run: where
    // the stop held it.
    static point longest_standstill(const traced_path& p) {
        size_t at = 1;  // the first step begins the run
        for (size_t i = 2; i < p.times.size(); ++i)
            if (p.times[i] - p.times[i - 1] > p.times[at + 1] - p.times[at]) at = i - 1;
        return p.points[at];
    }
    // The path passes within one step of each of `corners` in their order.
    void expect_corners_in_order(const std::vector<point>& path, const std::vector<point>& corners) const {
        size_t at = 0;
        for (const point& c : corners) {
            while (at < path.size() && std::hypot(path[at].x - c.x, path[at].y - c.y) > plane_step() + 1e-9) ++at;
            EXPECT_LT(at, path.size()) << "the path never reached (" << c.x << ", " << c.y << ") in its turn";
            if (at == path.size()) return;
        }
    }
    void expect_ends_at(const std::vector<point>& path, double x, double y) const {
        ASSERT_FALSE(path.empty());
        EXPECT_NEAR(path.back().x, x, h.x_per_step / 2) << "final X";
        EXPECT_NEAR(path.back().y, y, h.y_per_step / 2) << "final Y";
    }

    TempFolder work;
    hard_setup h;
    soft_setup s;
    std::string clock = "--virtual-time=" + std::to_string(short_pace);  // of the short programs
};

// A case of a table: a name and a program.
struct program_case {
    const char* name;
    const char* program;
};
std::string case_name(const ::testing::TestParamInfo<program_case>& info) { return info.param.name; }
void PrintTo(const program_case& c, std::ostream* os) { *os << c.name; }

// P during an arc: the machine comes to rest on it, and E finishes the arc
// from there before the next line, in absolute and relative positioning and
// under the look-ahead. The arc is the upper half of the circle of radius 2
// about (2, 0), from (0, 0) clockwise to (4, 0); the program ends at (6, 0).
class ArcResumeE2E : public ResumeE2E, public ::testing::WithParamInterface<program_case> {};

TEST_P(ArcResumeE2E, ArcPausedMidwayIsFinishedBeforeTheNextLine) {
    // well inside the arc: it is above Y 1 from X 0.27 to X 3.73
    ASSERT_NO_FATAL_FAILURE(run_interrupted(GetParam().program, pause_past(y_row, 1.0, true)));
    const traced_path traced_run = traced(PinTrace(trace_path()));
    const std::vector<point>& path = traced_run.points;
    ASSERT_GT(path.size(), 3u);
    const point stop = longest_standstill(traced_run);
    ASSERT_GT(stop.y, 0.5) << "the pause held the machine on the arc, not at (" << stop.x << ", " << stop.y << ")";
    const double step = plane_step();
    // the arc ends where the path first goes on beyond X 4
    const auto beyond = std::find_if(path.begin(), path.end(), [&](const point& p) { return p.x > 4 + step + 1e-9; });
    ASSERT_NE(beyond, path.begin());
    ASSERT_NE(beyond, path.end()) << "the path never went beyond X 4";
    const point arc_end = *(beyond - 1);
    EXPECT_NEAR(arc_end.x, 4, step + 1e-9) << "traced end of the arc";
    EXPECT_NEAR(arc_end.y, 0, step + 1e-9) << "traced end of the arc";
    const auto inside = std::find_if(path.begin(), path.end(),
                                     [&](const point& p) { return std::hypot(p.x - 2, p.y) < 2 - step - 1e-9; });
    if (inside != path.end())
        ADD_FAILURE() << "a traced point lies inside the circle by more than one step: (" << inside->x << ", "
                      << inside->y << ")";
    expect_ends_at(path, 6, 0);
}

INSTANTIATE_TEST_SUITE_P(, ArcResumeE2E,
                         ::testing::Values(program_case{"G90", "G90 G1 F0.5\nG2 X4 Y0 I2 J0\nG1 X6\nM30\n"},
                                           program_case{"G91", "G91 G1 F0.5\nG2 X4 Y0 I2 J0\nG1 X2\nM30\n"},
                                           program_case{"G64", "G90 G64 G1 F0.5\nG2 X4 Y0 I2 J0\nG1 X6\nM30\n"}),
                         case_name);

// P during the feed of a drilling cycle: the hole is drilled to its bottom
// and the drill comes up to R before X or Y move again.
class HoleResumeE2E : public ResumeE2E, public ::testing::WithParamInterface<program_case> {};

TEST_P(HoleResumeE2E, HolePausedInItsFeedRetractsBeforeTheTableMoves) {
    constexpr double r_plane = 0.2, bottom = -0.5;
    // below the top of the stock: feeding
    ASSERT_NO_FATAL_FAILURE(run_interrupted(GetParam().program, pause_past(z_row, 0.0, false)));
    const std::vector<point> path = traced(PinTrace(trace_path())).points;
    const double z_step = h.z_per_step;
    for (size_t i = 1; i < path.size(); ++i) {
        const bool plane_moved = path[i].x != path[i - 1].x || path[i].y != path[i - 1].y;
        if (plane_moved && path[i].z < r_plane - z_step - 1e-9) {
            ADD_FAILURE() << "X or Y stepped with the drill at Z " << path[i].z << ", below R, at (" << path[i].x
                          << ", " << path[i].y << ")";
            break;
        }
    }
    const auto deepest =
        std::min_element(path.begin(), path.end(), [](const point& a, const point& b) { return a.z < b.z; });
    EXPECT_NEAR(deepest->z, bottom, z_step + 1e-9) << "the paused hole reaches its bottom";
    expect_ends_at(path, 1, 0);
    EXPECT_GE(path.back().z, r_plane - z_step - 1e-9) << "the drill ends above the stock";
}

INSTANTIATE_TEST_SUITE_P(, HoleResumeE2E,
                         ::testing::Values(program_case{"G81", "G90 G0 Z0.5\nG81 Z-0.5 R0.2 F0.1\nG0 X1\nG80\nM30\n"},
                                           program_case{"G83",
                                                        "G90 G0 Z0.5\nG83 Z-0.5 R0.2 Q0.2 F0.1\nG0 X1\nG80\nM30\n"}),
                         case_name);

// P inside a subprogram: E goes on inside it, and the square is cut.
TEST_F(ResumeE2E, PauseInsideASubprogramResumesInsideIt) {
    ASSERT_NO_FATAL_FAILURE(run_interrupted("G90 G1 F0.5\nG22 P1\nG1 X0 Y0\nM30\n$1\nX2\nY2\nX0\nM2\n",
                                            pause_past(x_row, 0.5, true)));  // during X2
    const std::vector<point> path = traced(PinTrace(trace_path())).points;
    expect_corners_in_order(path, {{2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    expect_ends_at(path, 0, 0);
}

// The E-stop pressed in the middle of a line (limits and E-stop on): after
// the release, E tells which outputs go on again, switches output 1 back on
// before the cut goes on, finishes the line from where the machine stopped
// and runs the line the look-ahead held back.
struct estop_case {
    const char* name;
    const char* program;
    std::vector<point> corners;  // in order
    point end;
};
void PrintTo(const estop_case& c, std::ostream* os) { *os << c.name; }
class EStopResumeE2E : public ResumeE2E, public ::testing::WithParamInterface<estop_case> {};

TEST_P(EStopResumeE2E, EStopMidLineFinishesTheLineWithTheOutputsOnAgain) {
    const estop_case& c = GetParam();
    write_setup(true);
    // the press and the release are told apart by the time between them,
    // which a simulated clock, standing still with the machine, does not give
    clock = "";
    const auto estop_and_release = [](const TmuxSession& t) {
        ASSERT_NO_FATAL_FAILURE(wait_for_readout(t, x_row, 1.0, true));
        ASSERT_NO_FATAL_FAILURE(step(t, "C-e", "<<Emergeny Stop>>"));  // the simulated E-stop button
        t.keys("q");
        ASSERT_TRUE(t.hides("<<Emergeny Stop>>")) << t.screen();
        t.keys("C-e");  // released
        ASSERT_NO_FATAL_FAILURE(step(t, "e", "Run Program?"));
        EXPECT_TRUE(t.shows("Outputs On Again: IO1", 2)) << "the box tells before any motion:\n" << t.screen();
        t.keys("Escape");  // run_interrupted asks again
        ASSERT_TRUE(t.hides("Run Program?")) << t.screen();
    };
    ASSERT_NO_FATAL_FAILURE(run_interrupted(c.program, estop_and_release));

    const PinTrace pins(trace_path());
    const traced_path p = traced(pins);
    expect_corners_in_order(p.points, c.corners);
    expect_ends_at(p.points, c.end.x, c.end.y);

    // the input is traced when it is next read: the release may show only
    // when the run resumes
    const std::int64_t pressed = pins.first("ESTOP_pin11", true);
    ASSERT_GT(pressed, 0);
    const std::int64_t released = pins.first("ESTOP_pin11", false, pressed);
    ASSERT_GT(released, pressed);
    const std::int64_t switched_off = pins.first("OUT1_pin1", false, pressed);
    ASSERT_GE(switched_off, pressed) << "the E-stop switched output 1 off";
    const std::int64_t stood = std::max(released, switched_off);
    const auto resumed = std::find_if(p.times.begin(), p.times.end(), [&](std::int64_t t) { return t > stood; });
    ASSERT_NE(resumed, p.times.end()) << "nothing moved after the release";
    for (auto at = resumed; at != p.times.end(); ++at)
        if (!pins.level_at("OUT1_pin1", *at)) {
            ADD_FAILURE() << "output 1 off while the cut went on, at " << *at << " ns";
            break;
        }
}

std::string estop_case_name(const ::testing::TestParamInfo<estop_case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(, EStopResumeE2E,
                         ::testing::Values(estop_case{"G90", "G90 G1 F0.5\nM3\nX4\nY1\nM30\n", {{4, 0, 0}, {4, 1, 0}},
                                                      {4, 1, 0}},
                                           estop_case{"G64",
                                                      "G90 G64 G1 F0.5\nM3\nX4\nY1\nX0\nM30\n",
                                                      {{4, 0, 0}, {4, 1, 0}, {0, 1, 0}},
                                                      {0, 1, 0}}),
                         estop_case_name);

// The shipped pocket program, paused once in each of its two passes and
// resumed: it ends with the motor step counts of `quillon run`, and every
// motor made the steps of an uninterrupted run. Its four minutes of machine
// time pass on a simulated clock paced at ten times the wall clock, so that
// the pauses still fall where the screen shows the machine cutting.
TEST_F(ResumeE2E, PocketPausedInEveryPassCutsWhatTheDryRunCuts) {
    std::filesystem::copy_file(QUILLON_SHIPPED_DIR "/GCODE/POCKET.TXT", "home/GCODE/POCKET.TXT");
    const std::string program = work.path() + "/home/GCODE/POCKET.TXT";

    const std::string summary =
        shell_output(std::string(QUILLON_BINARY) + " run --json --home " + work.path() + "/home " + program);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(summary, m,
                                  std::regex("\"steps\":\\s*\\{\"x\":\\s*(-?\\d+),\\s*\"y\":\\s*(-?\\d+),\\s*\"z\":\\s*(-?\\d+)")))
        << summary;
    const long dry_steps[] = {std::stol(m[1]), std::stol(m[2]), std::stol(m[3])};

    // the steps of an uninterrupted run, on the simulated clock
    std::vector<PinTrace::step_count> uninterrupted;
    {
        auto t = open_console(program, "--virtual-time");
        ASSERT_NO_FATAL_FAILURE(step(*t, "e", "Run Program?"));
        t->keys("Enter");  // over in a moment: the warning row may never be seen
        ASSERT_NO_FATAL_FAILURE(run_ends(*t));
        ASSERT_NO_FATAL_FAILURE(leave(*t));
        const PinTrace pins(trace_path());
        for (const auto& axis : xyz_lines) uninterrupted.push_back(pins.steps(axis.step, axis.dir));
    }
    // the next run starts where this one did, not where it left the machine
    std::filesystem::remove("home/SCREEN.INI");

    {
        auto t = open_console(program, "--virtual-time=" + std::to_string(pocket_pace));
        ASSERT_NO_FATAL_FAILURE(start_run(*t));
        // each pass cuts at its depth V1; the listing runs ahead of the
        // machine under the look-ahead, so the Z readout tells the pass
        for (const double depth : {-1.5, -3.0}) {
            SCOPED_TRACE(depth);
            const bool in_pass = TmuxSession::eventually(
                [&] { return std::fabs(readout(*t, z_row) - depth) < 0.05; }, 200);
            ASSERT_TRUE(in_pass) << "the pass never began to cut:\n" << t->screen();
            ASSERT_NO_FATAL_FAILURE(pause(*t));
            ASSERT_NO_FATAL_FAILURE(start_run(*t));
        }
        ASSERT_NO_FATAL_FAILURE(run_ends(*t, 250));
        ASSERT_NO_FATAL_FAILURE(leave(*t));
    }
    const PinTrace pins(trace_path());
    for (size_t a = 0; a < xyz_lines.size(); ++a) {
        SCOPED_TRACE(xyz_lines[a].step);
        EXPECT_EQ(pins.net_steps(xyz_lines[a].step, xyz_lines[a].dir), dry_steps[a]);
        const PinTrace::step_count made = pins.steps(xyz_lines[a].step, xyz_lines[a].dir);
        // a stop and its resume may cost a step each way where it lands on an arc
        EXPECT_NEAR(made.forward, uninterrupted[a].forward, 2) << "steps forward";
        EXPECT_NEAR(made.backward, uninterrupted[a].backward, 2) << "steps backward";
    }
}

}  // namespace
