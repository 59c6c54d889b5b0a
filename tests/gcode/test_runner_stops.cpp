// Runs that stop before the program's end (a pause, a limit, the E-stop, a
// move the machine cannot make) and the run that resumes them: nothing the
// program says may be skipped or done twice, inside a subprogram or a
// repeated line, and a stop at the very start of a run reads nothing.
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "runner_fixture.h"

namespace {

// A pocket of sides X2, Y2, X0 in a subprogram; the interpreter stops at the
// end of the first side.
const char* const pocket = "G90 G1 F0.5\nG22 P1\nG1 X0 Y0\nM30\n$1\nX2\nY2\nX0\nM2\n";
constexpr long calling_line_start = 12;  // "G22 P1"
constexpr long first_side_line = 6;      // "X2"

struct stop_case {
    const char* name;
    int status;
    bool paused;          // E resumes it as a pause (M00 = 1)
    const char* message;  // the message line after the stop; "" for none of the runner's
};

const stop_case stop_cases[] = {
    {"pause", gcode_stopped, true, "Program Paused...<E>/<Alt-E> To Cont."},
    {"limit", status_limit_positive + 1, false, ""},
    {"estop", status_estop, false, ""},
    {"no_feed_rate", status_no_feed, true, "No Feed Rate For Move: Line 6"},
    {"out_of_reach", status_unreachable, true, "Out Of Machine Reach: Line 6"},
};

class StopInSubprogram : public RunnerTest, public ::testing::WithParamInterface<stop_case> {};

TEST_P(StopInSubprogram, ResumesInsideItThenAfterTheCallingLine) {
    const stop_case& c = GetParam();
    open(pocket);
    scripted_statuses() = {{"X2 /", c.status}};
    EXPECT_EQ(run(), "<2> G90 G1 F0.5 / / / X2 /");
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(line_at(runner.stop_path, runner.stop_offset), first_side_line);
    EXPECT_EQ(ctrl.M00, c.paused ? 1 : 0);
    EXPECT_EQ(console.messages.back(), *c.message ? c.message : "Program In Progress.");
    EXPECT_EQ(runner.fpos1, calling_line_start) << "the calling line is not finished yet";
    EXPECT_EQ(console.lines_finished, 1);

    EXPECT_EQ(run(), "<2> Y2 / X0 / G1 X0 Y0 / M30");
    EXPECT_EQ(status, gcode_end);
    EXPECT_EQ(console.lines_finished, 3);
}

INSTANTIATE_TEST_SUITE_P(Runner, StopInSubprogram, ::testing::ValuesIn(stop_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunnerTest, ResumedSubprogramReturnsAsANormalReturnDoes) {
    open(pocket);
    scripted_statuses() = {{"X2 /", gcode_stopped}};
    EXPECT_EQ(run(true), "<1> G90 G1 F0.5 / / / X2 /");
    EXPECT_EQ(console.continues, 1);  // after the first line only
    EXPECT_EQ(run(true), "<1> Y2 / X0 / G1 X0 Y0 / M30");
    EXPECT_EQ(console.continues, 3);  // after the calling line and after G1 X0 Y0
}

TEST_F(RunnerTest, StopsInsideASubprogramOneAfterAnother) {
    open(pocket);
    scripted_statuses() = {{"X2 /", gcode_stopped}, {"Y2 /", status_estop}};
    EXPECT_EQ(run(), "<2> G90 G1 F0.5 / / / X2 /");
    EXPECT_EQ(run(), "<2> Y2 /");
    EXPECT_EQ(line_at(runner.stop_path, runner.stop_offset), first_side_line + 1);
    EXPECT_EQ(run(), "<2> X0 / G1 X0 Y0 / M30");
}

TEST_F(RunnerTest, StopAtTheCallingLinesEndLeavesTheWholeSubprogram) {
    open(pocket);
    scripted_statuses() = {{"F0.5 / /", gcode_stopped}};
    EXPECT_EQ(run(), "<2> G90 G1 F0.5 / /");
    EXPECT_EQ(line_at(runner.stop_path, runner.stop_offset), 2);
    EXPECT_EQ(run(), "<2> / X2 / Y2 / X0 / G1 X0 Y0 / M30");
}

TEST_F(RunnerTest, StopAtAWordInsideASubprogramGoesOnAfterTheWord) {
    open("G22 P1\nX9\nM30\n$1\nX1\nM0\nX2\nM2\n");
    EXPECT_EQ(run(), "<2> / / X1 / M0");
    EXPECT_EQ(line_at(runner.stop_path, runner.stop_offset), 6);
    EXPECT_EQ(run(), "<2> / X2 / X9 / M30");
}

// Program control moves the file away from where the run stopped (skip
// forward, skip back, rewind, another program): the rest of the subprogram
// is given up there and reading goes on where the program now stands.
TEST_F(RunnerTest, ProgramMovedElsewhereGivesTheSubprogramUp) {
    struct moved {
        const char* how;
        long to;  // the start of the line program control left it at
        const char* calls;
    } const cases[] = {
        {"skipped forward", 19, "<2> G1 X0 Y0 / M30"},
        {"skipped back to the calling line", calling_line_start, "<2> / / X2 / Y2 / X0 / G1 X0 Y0 / M30"},
        {"skipped back and forward again", 19, "<2> G1 X0 Y0 / M30"},
    };
    for (const moved& m : cases) {
        open(pocket);
        scripted_statuses() = {{"X2 /", gcode_stopped}};
        run();
        std::fseek(runner.ifp, m.to, SEEK_SET);
        runner.fpos1 = m.to;
        EXPECT_EQ(run(), m.calls) << m.how;
    }

    open(pocket);
    scripted_statuses() = {{"X2 /", gcode_stopped}};
    run();
    rewind_program();
    EXPECT_EQ(run(), "<2> G90 G1 F0.5 / / / X2 / Y2 / X0 / G1 X0 Y0 / M30") << "rewound";

    open(pocket);
    scripted_statuses() = {{"X2 /", gcode_stopped}};
    run();
    open(pocket);
    EXPECT_EQ(run(), "<2> G90 G1 F0.5 / / / X2 / Y2 / X0 / G1 X0 Y0 / M30") << "opened again";
}

// The interpreter may move at the mode call (what a stopped program still
// owes); when that stops, the run reads nothing and the next one goes on
// from the same place.
TEST_P(StopInSubprogram, AtTheModeCallReadsNothing) {
    const stop_case& c = GetParam();
    open(pocket);
    scripted_statuses() = {{"X2 /", gcode_stopped}};
    run();
    scripted_statuses() = {{"<2>", c.status}};
    EXPECT_EQ(run(), "<2>");
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(line_at(runner.stop_path, runner.stop_offset), first_side_line) << "the stop keeps its place";
    EXPECT_EQ(console.messages.back(), *c.message ? c.message : "Program In Progress.");
    EXPECT_EQ(run(), "<2> Y2 / X0 / G1 X0 Y0 / M30");
}

TEST_F(RunnerTest, ModeCallStopOfAFreshRun) {
    open("X1\nM30\n");
    scripted_statuses() = {{"<2>", status_estop}};
    EXPECT_EQ(run(), "<2>");
    EXPECT_EQ(status, status_estop);
    EXPECT_EQ(console.lines_finished, 0);
    EXPECT_EQ(run(), "<2> X1 / M30");
}

// A feed move without a feed rate and a move out of reach stop the run as a
// pause does, naming the line; E goes on after it.
TEST_F(RunnerTest, MovesThatCannotBeMadeStopAsAPause) {
    for (const int cannot : {status_no_feed, status_unreachable}) {
        open("G1 X1\nG1 X2\nX3\nM30\n");
        scripted_statuses() = {{"X2 /", cannot}};
        console.continues = 0;
        EXPECT_EQ(run(true), "<1> G1 X1 / G1 X2 /");
        EXPECT_EQ(status, cannot);
        EXPECT_EQ(ctrl.M00, 1);
        EXPECT_EQ(console.messages.back(),
                  cannot == status_no_feed ? "No Feed Rate For Move: Line 2" : "Out Of Machine Reach: Line 2");
        EXPECT_EQ(console.continues, 1) << "no \"Continue?\" after the stop";
        EXPECT_EQ(run(true), "<1> X3 / M30");
        ctrl.M00 = 0;
    }
}

TEST_F(RunnerTest, MoveThatCannotBeMadeAtAWordNamesItsLine) {
    open("X1\n\nG92 X1e300 Y1\nX2\n");
    scripted_statuses() = {{"G92", status_unreachable}};
    EXPECT_EQ(run(), "<2> X1 / / G92");
    EXPECT_EQ(console.messages.back(), "Out Of Machine Reach: Line 3");
    EXPECT_EQ(run(), "<2> X1e+300 Y1 / X2 / M30");
}

// A repeated line that stops keeps its passes, whatever stopped it: each
// pass is cut once.
TEST_F(RunnerTest, RepeatedLineKeepsItsPassesAcrossAStop) {
    for (const int stop : {int(gcode_stopped), int(status_limit_positive), int(status_estop), int(status_no_feed)}) {
        open("G91 X1 L3\nX9\nM30\n");
        scripted_statuses() = {{"X1 /", stop}};
        EXPECT_EQ(run(), "<2> G91 X1 /") << stop;
        EXPECT_EQ(run(), "<2> G91 X1 / G91 X1 / X9 / M30") << stop;
    }
}

}  // namespace
