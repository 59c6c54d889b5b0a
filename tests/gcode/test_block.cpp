// Block motion: targets, arcs in the three planes, the contour look-ahead
// and the position record against the motors.
#include <algorithm>
#include <cmath>

#include "gcode_fixture.h"

namespace {

constexpr double pi = 3.14159265358979;

TEST(ArcAngles, GetAngAndAngOf) {
    struct row {
        int rot;
        double x1, y1, x2, y2, expected;
    };
    const row rows[] = {
        {-1, -5, 0, 5, 0, -pi},          // clockwise half circle
        {1, -5, 0, 5, 0, pi},            // counter-clockwise half circle
        {-1, 1, 0, 0, 1, -3 * pi / 2},   // clockwise the long way round
        {1, 1, 0, 0, 1, pi / 2},
        {-1, 1, 0, 1, 0, -2 * pi},       // same direction: a full circle
        {1, 2, 0, 7, 0, 2 * pi},
        {1, 0, 0, 1, 0, 0},              // a zero vector
        {-1, 1, 1, 0, 0, 0},
    };
    for (const row& r : rows) EXPECT_NEAR(get_ang(r.rot, r.x1, r.y1, r.x2, r.y2), r.expected, 1e-6) << r.rot << " " << r.x2 << "," << r.y2;
    EXPECT_EQ(ang_of(0, 0), 0);
    EXPECT_NEAR(ang_of(1, -1), 3 * pi / 4, 1e-12);
}

TEST(MoveValues, AbsoluteScaledAndRelative) {
    // scaled target in program coordinates minus where the axis stands
    EXPECT_DOUBLE_EQ(get_move_val(2, 5, 1, 1, 2, 1), 1 + 2 * (2 - 1) - (5 - 1));
    EXPECT_DOUBLE_EQ(get_move_val(2, 5, 1, 1, 2, 0), 4);
    EXPECT_DOUBLE_EQ(get_move_val(-3, 0, 0, 0, 1, 1), -3);
}

using BlockTest = GcodeTest;

TEST_F(BlockTest, LinesAndRapidsReachTheirTargets) {
    for (int safer : {0, 1}) {
        SCOPED_TRACE(safer);
        SetUp();
        c->gcode.safer = safer;
        c->ctrl.frate = 2;
        EXPECT_EQ(program("G90 G0 X1 Y0.5\nG1 X2 Z-0.3\nG91 Y-0.25\nX-1 Y0.25 Z0.3\n"), 1);
        expect_point(c->world, 1, 0.5, 0, 0, 1e-6);
        expect_motors_at_world();
    }
}

TEST_F(BlockTest, ArcsInTheThreePlanes) {
    struct row {
        const char* program;
        double x, y, z;  // end point, then X goes to 0.2
    };
    const row rows[] = {
        {"G90 G17 G2 X1 Y0 I0.5 J0\n", 1, 0, 0},
        {"G90 G17 G3 X1 Y0 I0.5 J0\n", 1, 0, 0},
        {"G90 G17 G2 X0 Y0 I0.5 J0 Z0.3\n", 0, 0, 0.3},          // full circle with helix
        {"G90 G19 G2 Y1 Z0 J0.5 K0 I7\n", 0, 1, 0},              // I is not used in YZ
        {"G90 G18 G3 Z1 X0 K0.5 I0\n", 0, 0, 1},
        {"G91 G17 G3 X1 Y1 I1 J0\n", 1, 1, 0},
        // an end point off the circle ends on the circle in its direction
        {"G90 G17 G2 X1 Y0.5 I0.5 J0\n", 0.5 + 0.5 * 0.5 / std::sqrt(0.5), 0.5 * 0.5 / std::sqrt(0.5), 0},
    };
    for (int cv : {0, 1}) {
        for (const row& r : rows) {
            SCOPED_TRACE(r.program);
            SCOPED_TRACE(cv);
            SetUp();
            c->ctrl.frate = 2;
            c->ctrl.cvv = cv;
            EXPECT_EQ(program(std::string(r.program) + "G90 G1 X0.2\nM30\n"), gcode_end);
            expect_point(c->world, 0.2, r.y, r.z, 0, 1e-6);
            expect_motors_at_world();
        }
    }
}

}  // namespace

namespace {

using LookAheadTest = GcodeTest;

bool output1_on(const console_state& c, int pins) { return ((pins & c.hardware.io1_bit) != 0) == (c.hardware.io1_on == 1); }

TEST_F(LookAheadTest, ThePositionRecordRunsOneElementAhead) {
    c->gcode.lookahead = 1;  // one element held back, whatever depth the suite runs at
    c->ctrl.frate = 2;
    EXPECT_EQ(program("G64 G90 G1 X1\n"), 1);
    EXPECT_EQ(sim->net_steps(0), 0) << "the first element waits for the next";
    EXPECT_DOUBLE_EQ(c->world.x_pos, 1);
    EXPECT_EQ(program("X2 Y1\n"), 1);
    EXPECT_NEAR(motor(0), 1, 1e-6);
    EXPECT_NEAR(motor(1), 0, 1e-6);
    expect_point(c->world, 2, 1, 0, 0);
    EXPECT_EQ(program("M30\n"), gcode_end);
    expect_motors_at_world();
}

TEST_F(LookAheadTest, ACodeThatMustWaitFlushesTheHeldElementFirst) {
    c->ctrl.frate = 2;
    program("G64 G1 X1\n");
    EXPECT_EQ(program("X2 M3\n"), 1);
    EXPECT_NEAR(motor(0), 1, 1e-6) << "X1 ran before the output switched";
    EXPECT_TRUE(output1_on(*c, output_pins()));
    EXPECT_EQ(c->ctrl.M03, 1);
    ASSERT_FALSE(recorder->output_writes.empty());
    EXPECT_GE(recorder->output_writes.back(), recorder->last_step[0]);
    EXPECT_DOUBLE_EQ(c->world.x_pos, 2) << "X2 is held";
    // a code already in force does nothing, not even a flush
    EXPECT_EQ(program("M3\n"), 1);
    EXPECT_NEAR(motor(0), 1, 1e-6);
    program("M30\n");
    EXPECT_NEAR(motor(0), 2, 1e-6);
}

TEST_F(LookAheadTest, WithoutContourTheOutputSwitchesBeforeTheLineMoves) {
    c->ctrl.frate = 2;
    EXPECT_EQ(program("G1 X1 M3\n"), 1);
    ASSERT_FALSE(recorder->output_writes.empty());
    EXPECT_LT(recorder->output_writes.back(), recorder->first_step[0]);
    EXPECT_NEAR(motor(0), 1, 1e-6);
}

TEST_F(LookAheadTest, ExactStopRunsTheHeldElementOnItsOwn) {
    c->ctrl.frate = 2;
    program("G64 G1 X1\n");
    EXPECT_EQ(program("G60\n"), 1);
    EXPECT_EQ(c->ctrl.cvv, 0);
    EXPECT_NEAR(motor(0), 1, 1e-6);
    EXPECT_DOUBLE_EQ(c->world.x_pos, 1);
    program("X2\n");
    EXPECT_NEAR(motor(0), 2, 1e-6) << "without contour every block runs at once";
}

// A feed rate is latched with the element it was given for; the feed-rate
// keys' change during a held element stays in force afterwards.
TEST_F(LookAheadTest, FeedRatesAreLatchedWithTheirElement) {
    c->gcode.lookahead = 1;  // one element held back, whatever depth the suite runs at
    program("G64 G1 X1 F1\n");
    EXPECT_FLOAT_EQ(interpreter.fd_now, 1);
    double t0 = clock->now();
    program("X2 F2\n");
    const double first = clock->now() - t0;
    EXPECT_FLOAT_EQ(interpreter.fd_now, 2);
    EXPECT_NEAR(first, 1.0, 0.1) << "X1 ran at 1";
    interpreter.fd_now = 1.5f;  // as the feed-rate keys leave it
    t0 = clock->now();
    program("X3\n");
    EXPECT_NEAR(clock->now() - t0, 1 / 1.5, 0.1) << "X2 ran at the rate the keys left";
    EXPECT_FLOAT_EQ(c->ctrl.frate, 1.5f);
    c->software.time = 60;
    program("F30\n");
    EXPECT_FLOAT_EQ(c->ctrl.frate, 0.5f);
    EXPECT_EQ(interpreter.fd_ch, 1);
}

// Over short segments a deep look-ahead keeps the programmed speed, where
// with one element ahead the machine must be able to stop within each: the
// same path to the same end, in far less time.
TEST_F(LookAheadTest, ADeepQueueKeepsSpeedThroughShortSegments) {
    std::string text = "G64 G91 G1 F3\n";
    for (int i = 0; i < 200; ++i) text += i % 2 ? "X0.005 Y0.001\n" : "X0.005 Y-0.001\n";
    text += "M30\n";
    double seconds[2] = {};
    const int depths[2] = {1, 64};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(depths[k]);
        SetUp();
        c->gcode.lookahead = depths[k];
        const double t0 = clock->now();
        EXPECT_EQ(program(text), gcode_end);
        seconds[k] = clock->now() - t0;
        EXPECT_NEAR(c->world.x_pos, 1.0, 1e-9);
        EXPECT_NEAR(c->world.y_pos, 0, 1e-9);
        expect_motors_at_world();
    }
    EXPECT_LT(seconds[1], 0.7 * seconds[0]);
}

TEST_F(LookAheadTest, ALimitInTheFlushStopsEverything) {
    switches(4);
    c->ctrl.frate = 2;
    program("G64 G1 X1\nX30 M3\n");
    EXPECT_EQ(c->ctrl.M03, 1);
    EXPECT_EQ(program("M5\nY1\n"), 3);
    EXPECT_EQ(results, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 3})) << "M5 ended it, Y1 never came";
    EXPECT_EQ(c->ctrl.M03, 1) << "the output change behind the flush is dropped";
    EXPECT_TRUE(output1_on(*c, output_pins()));
    EXPECT_EQ(interpreter.init_M00, 1);
    {
        SCOPED_TRACE("after the limit");
        expect_motors_at_world();
    }
    EXPECT_LT(c->world.x_pos, 2.1);
    // the next run starts without the dropped element
    call(gcode_continuous, 0);
    EXPECT_EQ(program("G91 X-1\nM30\n"), gcode_end);
    expect_motors_at_world();
}

TEST_F(LookAheadTest, AnEmergencyStopEndsTheBlockWhereTheMachineStands) {
    for (int cv : {0, 1}) {
        SCOPED_TRACE(cv);
        SetUp();
        c->software.e_stop = 1;
        c->ctrl.frate = 2;
        c->ctrl.cvv = cv;
        clock->after(3000, [&] { sim->set_estop(true); });
        EXPECT_EQ(program("G1 X2\nM3\nM30\n"), status_estop);
        EXPECT_EQ(c->ctrl.M03, 0);
        EXPECT_GT(c->world.x_pos, 0.1);
        EXPECT_LT(c->world.x_pos, 1.9);
        expect_motors_at_world();
        sim->set_estop(false);
    }
}

TEST_F(LookAheadTest, RelativeModeStopInsideTheHeldElementKeepsThePosition) {
    c->gcode.lookahead = 1;  // one element held back, whatever depth the suite runs at
    switches(4);
    c->ctrl.frate = 2;
    EXPECT_EQ(program("G64 G91 G1 X0.5\nX5\nY1\n"), 3);
    expect_motors_at_world();
}

}  // namespace

namespace {

// A feed move without a feed rate moves nothing; the position record must
// not run ahead of the machine when it was held back.
TEST_F(LookAheadTest, WithoutAFeedRateNothingMovesAndTheRecordAgrees) {
    for (int cv : {0, 1}) {
        SCOPED_TRACE(cv);
        SetUp();
        c->ctrl.cvv = cv;
        c->ctrl.frate = 0;
        program("G1 X1\nX2 Y1\n");
        EXPECT_EQ(program("M30\n"), gcode_end);
        EXPECT_TRUE(std::count(results.begin(), results.end(), status_no_feed) > 0);
        expect_point(c->world, 0, 0, 0, 0, 1e-9);
        expect_motors_at_world();
        call(gcode_continuous, 0);
        EXPECT_EQ(program("G0 X1\nM30\n"), gcode_end);
        expect_point(c->world, 1, 0, 0, 0, 1e-9);
        expect_motors_at_world();
    }
}

}  // namespace

namespace {

// The auxiliary axis by its own letter, and following another axis.
TEST_F(LookAheadTest, TheAuxiliaryAxisMovesAndFollows) {
    struct row {
        int cv;
        const char* program;
        double x, a;
    };
    const row rows[] = {
        {0, "G1 X1 W0.5\n", 1, 0.5},
        {1, "G1 X1 W0.5\nM30\n", 1, 0.5},
        {0, "G71\nG1 X1\n", 1, 1},
        {1, "G71\nG1 X1\nX0.5\nM30\n", 0.5, 0.5},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.program);
        SCOPED_TRACE(r.cv);
        SetUp();
        c->software.a_status = 1;
        c->ctrl.frate = 2;
        c->ctrl.cvv = r.cv;
        program(r.program);
        EXPECT_NEAR(c->world.x_pos, r.x, 1e-9);
        EXPECT_NEAR(c->world.a_pos, r.a, 1e-9);
        expect_motors_at_world();
    }
}

// The pause key lets the line finish, then the program stops.
TEST_F(LookAheadTest, ThePauseKeyStopsAfterTheLine) {
    for (int cv : {0, 1}) {
        SCOPED_TRACE(cv);
        SetUp();
        c->ctrl.frate = 3;
        c->ctrl.cvv = cv;
        clock->after(3000, [] { keys::deliver_raw(0x19); });
        clock->after(3010, [] { keys::deliver_raw(0x19 | 0x80); });
        EXPECT_EQ(program("G1 X1\nX2\nX3\nM30\n"), gcode_stopped);
        EXPECT_LT(c->world.x_pos, 3);
        expect_motors_at_world();
    }
}

}  // namespace
