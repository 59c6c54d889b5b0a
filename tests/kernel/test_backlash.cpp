// Backlash take-up and its prediction, seen at the motors: the play is
// taken up by the motor alone, so the motor stands the take-ups away from
// the programmed position while the position record keeps the program's.
#include <cmath>
#include <random>

#include "motion_fixture.h"

namespace {

constexpr double pi = 3.14159265358979;

class BacklashTest : public MotionTest {
protected:
    int line_then(double x, double y, double x3, double y3, float feed = 2) {
        sp_limit = feed;
        return move(&hardware, &software, &world, &cur_speed, &sp_limit, x, y, 0, 0, 0, element_line, x3, y3, 0, 0,
                    0, element_line);
    }
};

TEST_F(BacklashTest, ReversalTakesUpThePlayOnce) {
    struct reversal_case {
        const char* what;
        float back_x;
        double motor_x;  // where the X motor ends after +1 then -0.5
    };
    const reversal_case cases[] = {
        {"play of five steps", 0.05f, 0.45},
        {"play of half a step", 0.005f, 0.495},
        {"play below the threshold", 0.000005f, 0.5},
    };
    for (const reversal_case& c : cases) {
        restart();
        hardware.back_x = c.back_x;
        EXPECT_EQ(line(1, 0, 0, 0, 2), 1) << c.what;
        EXPECT_EQ(line(-0.5, 0, 0, 0, 2), 1) << c.what;
        EXPECT_DOUBLE_EQ(world.x_pos, 0.5) << c.what;
        EXPECT_MOTOR_AT(axis_x, c.motor_x);
    }
}

TEST_F(BacklashTest, TheFirstMoveAfterStartUpIsTheReference) {
    hardware.back_x = 0.05f;
    hardware.back_y = 0.05f;
    EXPECT_EQ(line(-1, 0.5, 0, 0, 2), 1);
    EXPECT_EQ(port.quiet_writes(), 1);
    EXPECT_MOTOR_AT(axis_x, -1);
    EXPECT_MOTOR_AT(axis_y, 0.5);
}

TEST_F(BacklashTest, TwoAxesReversingShareOneTakeUp) {
    hardware.back_x = 0.05f;
    hardware.back_y = 0.03f;
    EXPECT_EQ(line(1, 1, 0, 0, 2), 1);
    port.reset();
    EXPECT_EQ(line(-0.5, -0.5, 0, 0, 2), 1);
    // together: Y's first step back comes long before X has taken up its
    // five steps of play
    ASSERT_GE(port.step_ticks(axis_x).size(), 5u);
    EXPECT_LT(port.step_ticks(axis_y).front(), port.step_ticks(axis_x)[4]);
    EXPECT_MOTOR_AT(axis_x, 0.5 - 0.05);
    EXPECT_MOTOR_AT(axis_y, 0.5 - 0.03);
}

// +X, then Y alone, then -X: the reversal is foreseen across the element
// that does not move X, so the Y move ends at rest, and the take-up comes
// at the start of the -X move.
TEST_F(BacklashTest, ReversalIsForeseenAcrossAnElementThatLeavesTheAxis) {
    hardware.back_x = 0.05f;
    EXPECT_EQ(line_then(1, 0, 0, 1), 1);
    EXPECT_NEAR(cur_speed, 1, 0.012) << "corner into Y at its corner speed";
    EXPECT_EQ(line_then(0, 1, -1, 0), 1);
    EXPECT_EQ(cur_speed, 0);
    EXPECT_EQ(line_then(-1, 0, 0, 0), 1);
    EXPECT_MOTOR_AT(axis_x, -0.05);
    EXPECT_DOUBLE_EQ(world.x_pos, 0);

    // without play the Y move keeps its corner speed
    restart();
    hardware.back_x = 0;
    EXPECT_EQ(line_then(1, 0, 0, 1), 1);
    EXPECT_EQ(line_then(0, 1, -1, 0), 1);
    EXPECT_NEAR(cur_speed, 1, 0.012);
}

// Random lines and rapids, each handed over with its successor: after every
// element a motor stands where the program put its axis, plus one take-up
// of play when the axis last moved against its very first direction.
TEST_F(BacklashTest, NoDriftThroughAnySequenceOfTakeUps) {
    software.a_status = 1;
    const float play[4] = {0.03f, 0.05f, 0.012f, 0.02f};
    hardware.back_x = play[0];
    hardware.back_y = play[1];
    hardware.back_z = play[2];
    hardware.back_a = play[3];
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> distance(-0.2, 0.2);
    std::uniform_int_distribution<int> pick(0, 9);
    struct piece {
        double d[4];
        int object;
    };
    std::vector<piece> program(80);
    for (piece& p : program) {
        for (double& v : p.d) v = pick(rng) < 4 ? 0 : distance(rng);
        p.object = pick(rng) < 3 ? element_rapid : element_line;
    }
    int first[4] = {}, last[4] = {};
    for (std::size_t i = 0; i < program.size(); ++i) {
        const piece& e = program[i];
        const piece next = i + 1 < program.size() ? program[i + 1] : piece{{0, 0, 0, 0}, element_line};
        sp_limit = 1.5f;
        ASSERT_EQ(move(&hardware, &software, &world, &cur_speed, &sp_limit, e.d[0], e.d[1], e.d[2], e.d[3], 0,
                       e.object, next.d[0], next.d[1], next.d[2], next.d[3], 0, next.object),
                  1)
            << "element " << i;
        const double where[4] = {world.x_pos, world.y_pos, world.z_pos, world.a_pos};
        for (int axis = 0; axis < 4; ++axis) {
            if (e.d[axis] != 0) last[axis] = e.d[axis] > 0 ? 1 : -1;
            if (first[axis] == 0) first[axis] = last[axis];
            const double taken_up = last[axis] == first[axis] ? 0 : last[axis] * play[axis];
            EXPECT_MOTOR_AT(axis, where[axis] + taken_up) << " after element " << i;
        }
    }
}

TEST(BacklashPrediction, RemembersDirectionsWhileTheFlagsSaySo) {
    hard_setup hardware{};
    soft_setup software{};
    define_data(&hardware, &software);
    hardware.back_x = 0.01f;
    reset_motion_state();
    const unit_vect plus_x{1, 0, 0, 0}, minus_x{-1, 0, 0, 0}, plus_y{0, 1, 0, 0}, none{0, 0, 0, 0};
    EXPECT_EQ(backlash_to_come(&hardware, &plus_x, &minus_x, 0, 0), 1);
    EXPECT_EQ(backlash_to_come(&hardware, &plus_x, &plus_y, 0, 0), 0);
    // flags set: the remembered +X stays although the current end says nothing about X
    EXPECT_EQ(backlash_to_come(&hardware, &plus_y, &minus_x, 1, 0), 1);
    // flags clear: the current end direction is the reference
    EXPECT_EQ(backlash_to_come(&hardware, &none, &minus_x, 0, 0), 0);
    hardware.back_x = 0;
    EXPECT_EQ(backlash_to_come(&hardware, &plus_x, &minus_x, 0, 0), 0);
}

TEST_F(BacklashTest, AFailedTakeUpEndsTheElementAndRestoresTheSettings) {
    hardware.back_x = 0.05f;
    software.e_stop = 1;
    ASSERT_EQ(line(1, 0, 0, 0, 2), 1);
    sim.set_estop(true);
    const soft_setup before = software;
    EXPECT_EQ(line(-1, 0, 0, 0, 2), 12);
    EXPECT_DOUBLE_EQ(world.x_pos, 1) << "the element's own motion is not made";
    EXPECT_EQ(software.keyboard, before.keyboard);
    EXPECT_EQ(software.display_x, before.display_x);
    EXPECT_EQ(software.display_s, before.display_s);
    EXPECT_EQ(software.display_fr, before.display_fr);
}

// Y carries the motion where X turns back in this half circle; the take-up
// of X must start from rest, so Y slows to its start/stop speed first.
TEST_F(BacklashTest, ArcsComeToRestBeforeAPlaneAxisTurnsBack) {
    hardware.back_x = 0.004f;
    sp_limit = 2;
    EXPECT_EQ(move(&hardware, &software, &world, &cur_speed, &sp_limit, 0, 1, 0, 0, pi, element_arc_xy, 0, 0, 0, 0,
                   0, 0),
              1);
    EXPECT_NEAR(world.x_pos, 0, 1e-9);
    EXPECT_NEAR(world.y_pos, 2, 1e-9);
    EXPECT_MOTOR_AT(axis_x, -0.004);
    EXPECT_MOTOR_AT(axis_y, 2);
    // the take-up is the longest pause of Y in the middle of the arc
    const std::vector<long>& y = port.step_ticks(axis_y);
    std::size_t pause = 80;
    for (std::size_t i = 80; i < 120; ++i)
        if (y[i] - y[i - 1] > y[pause] - y[pause - 1]) pause = i;
    EXPECT_GT(y[pause] - y[pause - 1], 100);
    EXPECT_GE(y[pause - 1] - y[pause - 2], 70) << "Y was still at speed when X turned back";
}

}  // namespace
