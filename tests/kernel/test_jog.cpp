// Jogging with held keys and increments, and homing against the simulated
// machine's switches.
#include <algorithm>
#include <cmath>
#include <vector>

#include "motion_fixture.h"

namespace {

constexpr int right = 0x4D, esc = 0x01, space = 0x39, key_p = 0x19;
constexpr int fast = 0, slow = 1, increment = 2;

class JogTest : public MotionTest {
protected:
    int jog_x(int type, double inc = 0, int dir = 1) { return jog(&hardware, &software, &world, type, inc, 1, dir); }
    // Holds the jog key now and lets it go `ticks` later.
    void hold_for(long ticks) {
        press(right);
        clock.after(ticks, [this] { release(right); });
    }
};

TEST_F(JogTest, IncrementMovesExactlyAndTinyOnesNotAtAll) {
    EXPECT_EQ(jog_x(increment, 0.0000005), 1);
    EXPECT_EQ(port.writes(), 0);
    EXPECT_EQ(jog(&hardware, &software, &world, increment, 0.25, 2, -1), 1);
    EXPECT_DOUBLE_EQ(world.y_pos, -0.25);
    EXPECT_MOTOR_AT(axis_y, -0.25);
    EXPECT_EQ(software.keyboard, 1);
}

TEST_F(JogTest, FastJogRunsOutItsStoppingDistanceAfterTheRelease) {
    hold_for(5000);
    EXPECT_EQ(jog_x(fast), 1);
    // released at 0.04 + 0.48 x 3 = 1.48 at 3 unit/s, then 9 / 200 further
    EXPECT_NEAR(world.x_pos, 1.48 + 0.045, 0.004);
    EXPECT_MOTOR_AT(axis_x, world.x_pos);
    EXPECT_EQ(software.keyboard, 1);
    EXPECT_EQ(cur_speed, 0);
}

TEST_F(JogTest, SlowJogStopsWhereTheKeyCameUp) {
    hold_for(5000);
    EXPECT_EQ(jog_x(slow), 1);
    EXPECT_NEAR(world.x_pos, 0.5, 0.001);
    EXPECT_MOTOR_AT(axis_x, world.x_pos);
}

TEST_F(JogTest, AKeyReleasedBeforeTheMoveBeganStillEndsIt) {
    press(right);
    release(right);  // before the hook is in place
    EXPECT_EQ(jog_x(slow), 1);
    EXPECT_LT(std::fabs(world.x_pos), 0.001);
    EXPECT_LT(seconds(), 0.001);
}

// Whatever becomes of the key's release, a break stops a held jog at once,
// with the run-out a break has everywhere.
TEST_F(JogTest, EscOrSpaceStopsAHeldJog) {
    for (int code : {esc, space}) {
        restart();
        clock.after(2000, [this, code] { press(code); });
        hold_for(5000);
        EXPECT_EQ(jog_x(fast), 13) << code;
        // broken at 0.04 + 0.18 x 3 = 0.58 at 3 unit/s, then 9 / 200 further
        EXPECT_NEAR(world.x_pos, 0.58 + 0.045, 0.004) << code;
        EXPECT_MOTOR_AT(axis_x, world.x_pos);
        EXPECT_EQ(software.keyboard, 1);
        clock.run_script();
    }
}

TEST_F(JogTest, APauseRequestedDuringAHeldJogStillRunsOutAfterTheRelease) {
    clock.after(2000, [this] { press(key_p); });
    hold_for(5000);
    EXPECT_EQ(jog_x(fast), 14);
    EXPECT_NEAR(world.x_pos, 1.48 + 0.045, 0.004);
    EXPECT_MOTOR_AT(axis_x, world.x_pos);
    EXPECT_EQ(software.keyboard, 1);
}

TEST_F(JogTest, ALimitEndsAJogWithoutRunOut) {
    software.limit = 1;
    rewire(10);
    sim.set_position(axis_x, 9.5);
    press(right);
    EXPECT_EQ(jog_x(fast), 3);
    EXPECT_NEAR(sim.position(axis_x), 10.02, 0.02);
    EXPECT_EQ(software.keyboard, 1);
}

class HomingTest : public MotionTest {
protected:
    void SetUp() override {
        MotionTest::SetUp();
        software.limit = 1;
        rewire(10);
        for (int axis = 0; axis < 4; ++axis) sim.set_position(axis, 5);
    }
    int home(int id1, int dir1, int id2 = 0, int dir2 = 0) {
        return homing(&hardware, &software, &world, id1, dir1, id2, dir2);
    }
    // The switch has just been left behind: clear for the debounce distance
    // (the carriage moves, and the switch flips, a whole step at a time).
    void expect_just_clear(int axis, double switch_at, int side) {
        const double clear_by = side * (switch_at - sim.position(axis));
        EXPECT_GE(clear_by, 0.02 - per_step(axis) - 1e-9) << "axis " << axis;
        EXPECT_LE(clear_by, 0.02 + per_step(axis) + 1e-9) << "axis " << axis;
        EXPECT_FALSE(sim.limit_pressed(axis));
    }
};

TEST_F(HomingTest, OneAxisEndsAtZeroJustOffItsSwitch) {
    world.x_pos = 3.3;
    const hard_setup before = hardware;
    EXPECT_EQ(home(1, 0), 1);
    EXPECT_EQ(world.x_pos, 0);
    expect_just_clear(axis_x, 0, -1);
    EXPECT_EQ(hardware.vel_x, before.vel_x);
    EXPECT_EQ(motion.limit[axis_x], 1) << "armed again";
}

TEST_F(HomingTest, TwoAxesSeekTogetherAndBackOffInTurn) {
    sim.set_position(axis_x, 2);  // nearer its switch than Y
    sim.set_position(axis_y, 6);
    world.x_pos = world.y_pos = 7;
    EXPECT_EQ(home(1, 0, 2, 0), 1);
    EXPECT_EQ(world.x_pos, 0);
    EXPECT_EQ(world.y_pos, 0);
    expect_just_clear(axis_x, 0, -1);
    expect_just_clear(axis_y, 0, -1);
    // Y went on seeking after X found its switch, and X backed off first
    const std::vector<long>& x = port.step_ticks(axis_x);
    const std::vector<long>& y = port.step_ticks(axis_y);
    EXPECT_LT(x[200], y[400]);
    EXPECT_GT(y.size(), 600u);
    const long x_backoff_end = x.back();
    EXPECT_LT(x_backoff_end, y.back());
}

TEST_F(HomingTest, AGivenDirectionOverridesTheConfiguredOne) {
    ASSERT_EQ(software.home_x, -1);
    EXPECT_EQ(home(1, 1), 1);
    EXPECT_EQ(world.x_pos, 0);
    expect_just_clear(axis_x, 10, 1);
}

TEST_F(HomingTest, TheAuxiliaryAxisOnlyWhenSwitchedOn) {
    world.a_pos = 1.5;
    EXPECT_EQ(home(4, 0), 1);
    EXPECT_EQ(port.writes(), 0);
    EXPECT_EQ(world.a_pos, 1.5);
    software.a_status = 1;
    software.a_follow = 2;
    EXPECT_EQ(home(4, 0, 3, 0), 1);
    EXPECT_EQ(world.a_pos, 0);
    EXPECT_EQ(world.z_pos, 0);
    expect_just_clear(axis_a, 0, -1);
    EXPECT_EQ(software.a_follow, 2) << "following comes back after homing";
}

// A seek runs at the home speed (1 unit/s: a step every 100 ticks), never at
// the maximum velocity: also after an independent move that a limit cut
// short while another axis ran at full speed.
TEST_F(HomingTest, SeeksAtTheHomeSpeed) {
    struct seek_case {
        const char* what;
        bool tripped_rapid_before;
    };
    const seek_case cases[] = {{"fresh", false}, {"after a rapid cut short by a limit", true}};
    for (const seek_case& c : cases) {
        restart();
        sim.set_position(axis_y, 5);
        if (c.tripped_rapid_before) {
            sim.set_position(axis_x, 9.9);
            sp_limit = -1;
            ASSERT_EQ(segment(5, 5, 0, 0, -1), 3) << "X trips while Y runs at 3 unit/s";
            port.reset();
        }
        EXPECT_EQ(home(2, 0), 1) << c.what;
        const std::vector<long>& y = port.step_ticks(axis_y);
        ASSERT_GT(y.size(), 10u) << c.what;
        std::vector<long> gaps;
        for (std::size_t i = 1; i < y.size(); ++i) gaps.push_back(y[i] - y[i - 1]);
        std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
        EXPECT_NEAR(gaps[gaps.size() / 2], 100, 2) << c.what;
    }
}

// A limit dialog left with Alt-Backspace, or a back-off cut short, leaves a
// pressed switch overridden. Seeking into it must still stop at it; seeking
// away from it must not take it for the switch being sought.
TEST_F(HomingTest, ASwitchLeftOverriddenStillEndsTheSeekInItsDirection) {
    rewire(2);
    struct override_case {
        const char* what;
        double start;  // unit from the low end
        int trip_dir;  // direction of the move that tripped the switch
    };
    const override_case cases[] = {
        {"pressed at the end it seeks", 1.95, 1},
        {"pressed at the other end", 0.05, -1},
    };
    for (int axis = 0; axis < 4; ++axis) sim.set_position(axis, 1);
    for (const override_case& c : cases) {
        restart();
        sim.set_position(axis_x, c.start);
        ASSERT_EQ(segment(0.5 * c.trip_dir, 0, 0, 0, 1), c.trip_dir > 0 ? 3 : 7) << c.what;
        ASSERT_TRUE(sim.limit_pressed(axis_x)) << c.what;
        init_key();
        clock.after(200000, [this] { press(esc); });  // would otherwise run into the hard stop
        EXPECT_EQ(home(1, 1), 1) << c.what;
        EXPECT_EQ(world.x_pos, 0) << c.what;
        expect_just_clear(axis_x, 2, 1);
        clock.run_script();
        restore_key();
    }
}

TEST_F(HomingTest, EStopAndBreakEndHomingAndRestoreTheSpeeds) {
    const hard_setup before = hardware;
    software.e_stop = 1;
    clock.after(5000, [this] { sim.set_estop(true); });
    EXPECT_EQ(home(1, 0), 12);
    EXPECT_EQ(hardware.vel_x, before.vel_x);
    sim.set_estop(false);

    init_key();
    clock.after(5000, [this] { press(esc); });
    EXPECT_EQ(home(2, 0), 13);
    EXPECT_EQ(hardware.vel_y, before.vel_y);
    EXPECT_NE(world.y_pos, 0);
}

}  // namespace
