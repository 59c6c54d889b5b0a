// Drilling cycles G81 and G83 on the simulated machine: the Z path of
// every hole is read from the motor's turning points.
#include "gcode_fixture.h"

namespace {

using CycleTest = GcodeTest;

constexpr double half_z_step = 0.003;

TEST_F(CycleTest, HolesFollowEveryMotionBlock) {
    struct row {
        const char* program;
        std::vector<double> z_path;  // turning points of Z and its end
        double x;
    };
    const row rows[] = {
        // the first hole where the machine stands
        {"G90 G81 X1 Y1 Z-0.5 R0.1\n", {0.1, -0.5, 0.1}, 0},
        {"G90 G81 X1 Y1 Z-0.5 R0.1\nX1 Y1\n", {0.1, -0.5, 0.1, -0.5, 0.1}, 1},
        // the block's own Z moves with X, then the hole
        {"G90 G81 Z-0.5 R0.1\nG1 X2 Z-1\n", {0.1, -0.5, 0.1, -1, 0.1, -0.5, 0.1}, 2},
        // heights stay program heights in relative mode
        {"G90 G0 Z0.3\nG91 G81 Z-0.5 R0.1\n", {0.3, -0.5, 0.1}, 0},
        {"G90 G83 Z-0.5 R0.1 Q0.25\n", {0.1, -0.15, 0.1, -0.4, 0.1, -0.5, 0.1}, 0},
        // a peck depth of 0 drills in one feed
        {"G90 G83 Z-0.5 R0.1 Q0\n", {0.1, -0.5, 0.1}, 0},
        {"G90 G83 Z-0.5 R0.1\n", {0.1, -0.5, 0.1}, 0},
        // lines without motion do not drill
        {"G90 G81 Z-0.5 R0.1\nF3\nM3\n", {0.1, -0.5, 0.1}, 0},
        // G80, then G81 again with the bottom and plane of before
        {"G90 G81 Z-0.5 R0.1\nG80\nX1\nG81\n", {0.1, -0.5, 0.1, -0.5, 0.1}, 1},
        // G83 while G81 runs switches the cycle
        {"G90 G81 Z-0.5 R0.1\nG83 Q0.3\n", {0.1, -0.5, 0.1, -0.2, 0.1, -0.5, 0.1}, 0},
        // the contour look-ahead runs out before the cycle starts
        {"G90 G64 G1 X1\nG81 Z-0.5 R0.1\n", {0.1, -0.5, 0.1}, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.program);
        SetUp();
        c->ctrl.frate = 2;
        EXPECT_EQ(program(r.program), 1);
        expect_values(path(2), r.z_path, half_z_step);
        EXPECT_NEAR(c->world.x_pos, r.x, 1e-9);
        EXPECT_EQ(interpreter.drilling, 0);
        expect_motors_at_world();
    }
}

TEST_F(CycleTest, TheMotionModeReturnsAfterEveryHole) {
    c->ctrl.frate = 2;
    program("G90 G1 G81 Z-0.5 R0.1\n");
    EXPECT_EQ(interpreter.ENT_TYPE, element_line);
    program("G0 X1\n");
    EXPECT_EQ(interpreter.ENT_TYPE, element_rapid);
    program("M30\n");
    call(gcode_continuous, 0);
    EXPECT_EQ(interpreter.dcycle81, 0);
    EXPECT_EQ(interpreter.dcycleZ, 0);
}

TEST_F(CycleTest, ALimitMidHoleEndsTheCycleStep) {
    switches(0.8);
    c->ctrl.frate = 2;
    EXPECT_EQ(program("G90 G81 Z-0.5 R0.1\n"), 9);
    EXPECT_EQ(path(2).size(), 2u) << "no retract after the limit";
    EXPECT_EQ(interpreter.drilling, 0);
    EXPECT_EQ(interpreter.ENT_TYPE, element_line);
    EXPECT_EQ(interpreter.dcycle81, 1) << "the cycle stays on for a resume";
    expect_motors_at_world();
}

// A tool change inside a cycle stops for the tool; it drills no hole at the
// tool-change position.
TEST_F(CycleTest, AToolChangeInACycleStopsWithoutAHole) {
    c->gcode.tool_ch_z = 1;
    c->ctrl.frate = 2;
    program("G90 G81 Z-0.5 R0.1\n");
    EXPECT_EQ(program("M6\n"), gcode_stopped);
    expect_values(path(2), {0.1, -0.5, 1}, half_z_step);
}

}  // namespace

namespace {

// A hole whose bottom or retract plane the machine cannot reach (beyond
// its step counters, or no number once scaled) is refused like a move
// there, before anything of the hole moves.
TEST_F(CycleTest, AHoleBeyondTheReachIsRefusedBeforeItMoves) {
    const char* const programs[] = {
        "G90 G81 Z-1e40 R0.1\n",
        "G90 G81 Z-0.5 R1e40\n",
        "G90 G83 Z-0.5 R1e300 Q0.1\n",
        "G91 G81 Z-1e300 R0.1\n",
        "G90 G51 P1e39\nG81 Z-0.5 R0.1\n",
    };
    for (const char* text : programs) {
        SCOPED_TRACE(text);
        SetUp();
        c->ctrl.frate = 2;
        EXPECT_EQ(program(text), status_unreachable);
        expect_values(path(2), {0}, half_z_step);
        EXPECT_EQ(interpreter.drilling, 0);
        EXPECT_EQ(c->world.z_pos, 0);
        expect_motors_at_world();
    }
}

}  // namespace
