// Programs run by the runner through the real interpreter on the simulated
// machine in virtual time: where the machine ends, what the variables hold
// and the status the run stopped with.
#include <cmath>
#include <filesystem>

#include "../support/temp_folder.h"
#include "gcode_fixture.h"
#include "runner_fixture.h"

namespace {

// Runs program files through run_program with do_gcode on the GcodeTest machine. SetUp resets the
// runner after the machine, so no variables or labels carry over from one test to the next, and
// TearDown closes the program before the machine is torn down.
class RunnerMachineTest : public GcodeTest {
protected:
    void SetUp() override {
        GcodeTest::SetUp();
        reset_runner_state();
    }
    void TearDown() override {
        close_program();
        GcodeTest::TearDown();
    }
    // Writes P.TXT in the temporary folder, opens it and returns the first run's status; later
    // runs go through resume.
    int run_file(const std::string& text, bool line_by_line = false) {
        TempFolder::write("P.TXT", text);
        EXPECT_TRUE(open_program("P.TXT"));
        return resume(line_by_line);
    }
    // Carries on from where the last run stopped, with records pointing at the fixture's current
    // machine.
    int resume(bool line_by_line = false) {
        const run_records records{&c->hardware, &c->software, &c->gcode, &c->ctrl, &c->world, do_gcode};
        return run_program(records, console, line_by_line);
    }
    // Converts the motor's net steps on axis 0 to units, so a test can check the motor against
    // world.x_pos.
    double steps_x() const { return double(sim->net_steps(0)) * c->hardware.x_per_step; }

    TempFolder folder;
    scripted_console console;
};

struct machine_case {
    const char* name;
    const char* program;
    int status;       // the run's status
    double x, y;      // machine position at the end, unit
    int variable;     // a variable to look at afterwards
    double value;     // its value
};

// feed_line_and_arc in G91: X0.2 and then a counterclockwise half circle about I0.1 that ends
// another 0.2 along X, at 0.4, 0. variable_beyond_100_reads_0 looks at V100 to show that V200=1
// stored nothing there.
const machine_case machine_cases[] = {
    {"comment_hides_a_word", "G90 G0 X0.5 (then) Y0.2\nM30\n", gcode_end, 0.5, 0, 0, 0},
    {"variable_reference", "V3=0.25\nG91 G0 X V3 Y V3\nM0\n", gcode_stopped, 0.25, 0.25, 3, 0.25},
    {"variable_beyond_100_reads_0", "V200=1\nG90 G0 X0.1 Y V200\nM0\n", gcode_stopped, 0.1, 0, 100, 0},
    {"repeat_three_times", "G91 G0 X0.1 L3\nM30\n", gcode_end, 0.3, 0, 0, 0},
    {"repeat_zero_runs_once", "G91 G0 X0.1 L0\nM30\n", gcode_end, 0.1, 0, 0, 0},
    {"subprogram_with_m30_and_m2", "G22 P1\nG91 G0 Y0.1\nM30\n$1\nG91 G0 X0.5\nM2\n", gcode_end, 0.5, 0.1, 0, 0},
    {"missing_label", "G22 P4\nG90 G0 Y0.3\nM30\n$1\nG0 X5\nM2\n", gcode_end, 0, 0.3, 0, 0},
    {"file_without_m30", "G90 G0 X0.4\nG0 Y0.1", gcode_end, 0.4, 0.1, 0, 0},
    {"feed_line_and_arc", "G91 G1 X0.2 F5\nG3 X0.2 Y0 I0.1 J0\nM30\n", gcode_end, 0.4, 0, 0, 0},
};

class RunnerPrograms : public RunnerMachineTest, public ::testing::WithParamInterface<machine_case> {};

TEST_P(RunnerPrograms, EndWhereExpected) {
    const machine_case& m = GetParam();
    EXPECT_EQ(run_file(m.program), m.status);
    EXPECT_NEAR(c->world.x_pos, m.x, 1e-9);
    EXPECT_NEAR(c->world.y_pos, m.y, 1e-9);
    EXPECT_NEAR(steps_x(), m.x, 1e-6) << "the motor stands where the record says";
    EXPECT_EQ(get_var(m.variable, 0, 2), m.value);
}

INSTANTIATE_TEST_SUITE_P(Runner, RunnerPrograms, ::testing::ValuesIn(machine_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunnerMachineTest, M99RunsAgainFromTheFirstLine) {
    console.reruns_allowed = 2;
    // Two reruns allowed give three passes of G91 X0.1, so X ends at 0.3.
    EXPECT_EQ(run_file("G91 G0 X0.1\nM99\n"), gcode_rerun);
    EXPECT_NEAR(c->world.x_pos, 0.3, 1e-9);
}

TEST_F(RunnerMachineTest, ChainRunsTheNextFile) {
    TempFolder::write("NEXT.TXT", "G91 G0 Y0.2\nM30\n");
    // The G0 X5 after the chain line never runs, so X stays at 0.1.
    EXPECT_EQ(run_file("G91 G0 X0.1\nG95 #NEXT.TXT\nG0 X5\n"), gcode_end);
    EXPECT_NEAR(c->world.x_pos, 0.1, 1e-9);
    EXPECT_NEAR(c->world.y_pos, 0.2, 1e-9);
}

TEST_F(RunnerMachineTest, PauseAndResumeInsideARepeatedLine) {
    int pauses = 0;
    for (int s = run_file("G91 G0 X0.1 M0 L3\nG0 Y0.1\nM30\n"); s == gcode_stopped; s = resume()) {
        ++pauses;
        // At the n-th pause the machine has made n-1 moves of 0.1, because a pass's move goes only
        // at its line end.
        EXPECT_NEAR(c->world.x_pos, 0.1 * (pauses - 1), 1e-9) << "the line's move waits for its end";
    }
    EXPECT_EQ(pauses, 3);
    EXPECT_NEAR(c->world.x_pos, 0.3, 1e-9);
    EXPECT_NEAR(c->world.y_pos, 0.1, 1e-9);
}

TEST_F(RunnerMachineTest, PauseInsideASubprogramResumesItsRest) {
    // The subprogram moves X0.1 and pauses. The resume runs G0 X0.2 and M2, then the main line's
    // Y0.1 and M30.
    EXPECT_EQ(run_file("G22 P1\nG91 G0 Y0.1\nM30\n$1\nG91 G0 X0.1\nM0\nG0 X0.2\nM2\n"), gcode_stopped);
    EXPECT_NEAR(c->world.x_pos, 0.1, 1e-9);
    EXPECT_EQ(resume(), gcode_end);
    EXPECT_NEAR(c->world.x_pos, 0.3, 1e-9);
    EXPECT_NEAR(c->world.y_pos, 0.1, 1e-9);
    EXPECT_NEAR(steps_x(), 0.3, 1e-6);
}

// A pause inside the last arc of a program in contour mode: whatever ends
// or restarts the program after it (M99, M30, a chain) waits until the
// resume has turned the rest of the arc, so every later pass starts where
// the first did.
TEST_F(RunnerMachineTest, APauseInTheLastArcIsCutBeforeTheProgramEndsOrRestarts) {
    struct ending {
        const char* name;
        const char* mode;
        const char* last_line;
        int status;  // after the resume
        double y;    // where the program leaves the machine
    };
    const ending endings[] = {
        {"M99 in G64", "G64", "M99\n", gcode_rerun, 0},
        {"M30 in G64", "G64", "M30\n", gcode_end, 0},
        {"chain in G64", "G64", "G95 #NEXT.TXT\n", gcode_end, 0.5},
        {"M99 in G60", "G60", "M99\n", gcode_rerun, 0},
    };
    constexpr int key_pause = 0x19;
    for (const ending& e : endings) {
        SCOPED_TRACE(e.name);
        // Each ending starts on a fresh machine and runner state.
        SetUp();
        clock->take_every_tick(true);
        // The pause key goes in at time 7, counted in ticks of dt, and the same code with bit 0x80
        // set goes in ten ticks later.
        const long at = std::lround(7.0 / c->software.dt);
        clock->after(at, [] { keys::deliver_raw(key_pause); });
        clock->after(at + 10, [] { keys::deliver_raw(key_pause | 0x80); });
        TempFolder::write("NEXT.TXT", "G91 G0 Y0.5\nM30\n");
        // Relative path at F1: X1, a quarter arc to 2,-1, Y-1, and X-2 to 0,-2. A half circle
        // about 0,-1 then returns to 0,0, passing x 1 on the way.
        const std::string program = std::string("G91 ") + e.mode +
                                    " G1 F1\nX1\nG2 X1 Y-1 I0 J-1\nG1 Y-1\nX-2\nG3 X0 Y2 I0 J1\n" + e.last_line;
        ASSERT_EQ(run_file(program), gcode_stopped);
        ASSERT_GT(c->world.x_pos, 0.2) << "the pause came inside the closing arc";
        EXPECT_EQ(resume(), e.status);
        EXPECT_NEAR(c->world.x_pos, 0, 1e-9);
        // The chain ends 0.5 up in Y from NEXT.TXT; the other endings finish back at 0,0.
        EXPECT_NEAR(c->world.y_pos, e.y, 1e-9);
        EXPECT_NEAR(steps_x(), 0, 1e-6) << "the motor stands where the record says";
    }
}

TEST_F(RunnerMachineTest, LineByLineAnsweredBothWays) {
    // Declining the second question stops after two moves, at 0.2; the line-by-line resume adds
    // the third.
    console.decline_continue_at = 2;
    EXPECT_EQ(run_file("G91 G0 X0.1\nG0 X0.1\nG0 X0.1\nM30\n", true), gcode_stopped);
    EXPECT_NEAR(c->world.x_pos, 0.2, 1e-9);
    EXPECT_EQ(resume(true), gcode_end);
    EXPECT_NEAR(c->world.x_pos, 0.3, 1e-9);
    EXPECT_EQ(console.continues, 3);
}

TEST_F(RunnerMachineTest, LimitStopsTheRunWhereTheMachineStands) {
    switches(2);  // carriages in the middle: 1 unit to either switch
    // X3 runs into the positive switch about one unit out. The Y line never runs, and goloop ends
    // at 0.
    EXPECT_EQ(run_file("G91 G1 X3 F5\nG1 Y1\nM30\n"), status_limit_positive);
    EXPECT_GT(c->world.x_pos, 0.9);
    EXPECT_LT(c->world.x_pos, 1.5);
    EXPECT_EQ(c->world.y_pos, 0);
    EXPECT_EQ(runner.goloop, 0);
}

}  // namespace
