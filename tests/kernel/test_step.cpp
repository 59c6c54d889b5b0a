// The step generator against the simulated machine in virtual time.
#include <algorithm>
#include <random>

#include "motion_fixture.h"

namespace {

constexpr int esc = 0x01, space = 0x39, key_f = 0x21, key_s = 0x1F, key_p = 0x19;

using StepHelpers = MotionTest;
using StepGenerator = MotionTest;

TEST(StepHelperMath, SignTotalAndLargest) {
    EXPECT_EQ(sign(-1.5f), -1);
    EXPECT_EQ(sign(0.0f), 1);
    EXPECT_EQ(sign(-0.0f), 1);
    EXPECT_EQ(sign(2.0f), 1);
    EXPECT_DOUBLE_EQ(total_vect(3, 4, 0, 7), 5);   // the auxiliary axis rides along
    EXPECT_DOUBLE_EQ(total_vect(0, 0, 0, -2), 2);  // unless it moves alone
    EXPECT_FLOAT_EQ(get_max_4(1, 3, 3, 2), 3);
    EXPECT_FLOAT_EQ(get_max_4(-4, -2, -3, -5), -2);
}

TEST_F(StepHelpers, PathLimitsFollowTheMostDemandingAxis) {
    hardware.vel_y = 1;
    struct limit_case {
        float x, y, z, a, total;
        float accel, speed, min_speed;
    };
    const float diagonal = std::sqrt(2.0f);
    const limit_case cases[] = {
        {1, 0, 0, 0, 1, 100, 3, 1},
        {1, 1, 0, 0, diagonal, 100 * diagonal, diagonal, diagonal},  // Y's velocity limits the path
        {0, 0, -0.5f, 0, 0.5f, 100, 1, 0.7745967f},
        {0, 0, 0, 2, 2, 100, 3, 1},
        {0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const limit_case& c : cases) {
        EXPECT_NEAR(get_max_accel(&hardware, c.x, c.y, c.z, c.a, c.total), c.accel, 1e-4) << c.x << "," << c.y;
        EXPECT_NEAR(get_max_speed(&hardware, c.x, c.y, c.z, c.a, c.total), c.speed, 1e-5) << c.x << "," << c.y;
        EXPECT_NEAR(get_min_speed(&hardware, c.x, c.y, c.z, c.a, c.total), c.min_speed, 1e-5) << c.x << "," << c.y;
    }
}

TEST_F(StepGenerator, NothingToDoOrNoFeed) {
    EXPECT_EQ(segment(0, 0, 0, 0, 1), 1);
    EXPECT_EQ(port.writes(), 0);
    cur_speed = 0.5f;
    for (float feed : {0.0f, 5e-6f, -5e-6f}) {
        EXPECT_EQ(segment(1, 0, 0, 0, feed), 2) << feed;
        EXPECT_EQ(world.x_pos, 0);
        EXPECT_EQ(cur_speed, 0.5f);
    }
    EXPECT_EQ(sim.steps_forward(axis_x), 0);
}

TEST_F(StepGenerator, OneInchIsOneHundredStepsAndRemaindersCarry) {
    EXPECT_EQ(segment(1.0, 0, 0, 0, 3), 1);
    EXPECT_EQ(sim.net_steps(axis_x), 100);
    EXPECT_DOUBLE_EQ(world.x_pos, 1.0);
    // 0.004 is less than half a step; twice that is more
    EXPECT_EQ(segment(0.004, 0, 0, 0, 1), 1);
    EXPECT_EQ(sim.net_steps(axis_x), 100);
    EXPECT_EQ(segment(0.004, 0, 0, 0, 1), 1);
    EXPECT_EQ(sim.net_steps(axis_x), 101);
    EXPECT_DOUBLE_EQ(world.x_pos, 1.008);
}

// Any mix of coordinated pieces, rapids, reversals, carried speeds and all
// four axes leaves every motor within half a step of the net distance.
TEST_F(StepGenerator, NoDriftOverRandomMoves) {
    software.a_status = 1;
    hardware.z_per_step = 0.0037f;
    hardware.a_per_step = 0.007f;
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> distance(-0.25, 0.25);
    std::uniform_int_distribution<int> pick(0, 9);
    for (int i = 0; i < 120; ++i) {
        double d[4];
        for (double& v : d) v = pick(rng) < 3 ? 0 : distance(rng);
        const float feed = pick(rng) < 2 ? -1.0f : 0.3f + 0.3f * float(pick(rng));
        const float end_sq = float(pick(rng) < 5 ? 0 : 0.5 * pick(rng));
        const int status = segment(d[0], d[1], d[2], d[3], feed, end_sq);
        ASSERT_EQ(status, 1) << "move " << i;
        if (i % 10 == 0)
            for (int axis = 0; axis < 4; ++axis) {
                const double where[] = {world.x_pos, world.y_pos, world.z_pos, world.a_pos};
                EXPECT_MOTOR_AT(axis, where[axis]);
            }
    }
    EXPECT_MOTOR_AT(axis_x, world.x_pos);
    EXPECT_MOTOR_AT(axis_y, world.y_pos);
    EXPECT_MOTOR_AT(axis_z, world.z_pos);
    EXPECT_MOTOR_AT(axis_a, world.a_pos);
}

// Analytic trapezoids for X alone (A = 100, V = 3, start/stop 1 unit/s).
// Braking is planned towards the end speed, so a segment that ends at rest
// starts braking (v^2 - 0) / 2A before its end, reaches the start/stop
// speed 1 / 2A = 0.005 early and crawls the rest at that speed.
TEST_F(StepGenerator, SpeedFollowsTheTrapezoid) {
    struct profile_case {
        const char* what;
        float entry, feed, end_sq;
        double distance;
        double seconds;  // expected duration
        float exit;      // expected path speed at the end
    };
    const profile_case cases[] = {
        {"ramp, cruise at 3, ramp", 0, 3, 0, 2, 0.02 + (2 - 0.04 - 0.045) / 3 + 0.02 + 0.005, 0},
        {"feed below start/stop speed runs flat", 0, 0.5f, 0, 0.1, 0.2, 0},
        {"a corner that allows more keeps a slow feed", 0.5f, 0.5f, 1, 0.1, 0.2, 0.5f},
        {"entry above a lowered feed falls to it", 3, 1, 0, 1, 0.02 + 0.96, 0},
        {"ends at full speed", 0, 3, 9, 1, 0.02 + 0.32, 3},
        {"carried in and out at 2", 2, 3, 4, 1, 0.01 + 0.95 / 3 + 0.01, 2},
    };
    for (const profile_case& c : cases) {
        cur_speed = c.entry;
        const double start = seconds();
        EXPECT_EQ(segment(c.distance, 0, 0, 0, c.feed, c.end_sq), 1) << c.what;
        EXPECT_NEAR(seconds() - start, c.seconds, c.seconds * 0.005 + 3e-4) << c.what;
        EXPECT_NEAR(cur_speed, c.exit, 0.011) << c.what;
    }
    // never faster than the axis allows: one step at most every 1/300 s
    const std::vector<long>& steps = port.step_ticks(axis_x);
    long shortest = 1 << 30;
    for (std::size_t i = 1; i < steps.size(); ++i) shortest = std::min(shortest, steps[i] - steps[i - 1]);
    EXPECT_GE(shortest, 33);
}

TEST_F(StepGenerator, IndependentAxesEachRunTheirOwnTrapezoid) {
    // X: 1 inch at 3 unit/s; Z: 0.5 inch at 1 unit/s from a start speed of 0.7746
    EXPECT_EQ(segment(1, 0, 0.5, 0, -1), 1);
    EXPECT_EQ(cur_speed, 0);
    const double x_seconds = 0.02 + (1 - 0.08) / 3 + 0.02;
    const double z_seconds = 2 * (1 - 0.7745967) / 100 + (0.5 - 2 * (1 - 0.6) / 200) / 1;
    // the last step comes half a step before the end, at 1 unit/s
    EXPECT_NEAR(port.step_ticks(axis_x).back() * 1e-4, x_seconds - 0.005, 0.002);
    EXPECT_NEAR(seconds(), z_seconds, 0.003);
    EXPECT_MOTOR_AT(axis_x, 1);
    EXPECT_MOTOR_AT(axis_z, 0.5);
    EXPECT_DOUBLE_EQ(world.z_pos, 0.5);
}

TEST_F(StepGenerator, LimitTripStopsTheAxisMovingIntoItsSwitch) {
    software.limit = 1;
    software.a_status = 1;
    rewire(10);
    struct trip_case {
        int axis;
        int direction;
        int status;
    };
    const trip_case cases[] = {{axis_x, 1, 3}, {axis_y, 1, 4}, {axis_z, 1, 5}, {axis_a, 1, 6},
                               {axis_x, -1, 7}, {axis_y, -1, 8}, {axis_z, -1, 9}, {axis_a, -1, 10}};
    for (const trip_case& c : cases) {
        restart();
        const double start = c.direction > 0 ? 9.95 : 0.05;
        sim.set_position(c.axis, start);
        double d[4] = {};
        d[c.axis] = c.direction * 1.0;
        EXPECT_EQ(segment(d[0], d[1], d[2], d[3], 1), c.status) << "axis " << c.axis;
        // it stopped once the switch had read pressed for just over 0.02
        const double where[] = {world.x_pos, world.y_pos, world.z_pos, world.a_pos};
        EXPECT_NEAR(where[c.axis], c.direction * (0.05 + 0.02), 0.02) << "axis " << c.axis;
        EXPECT_MOTOR_AT(c.axis, where[c.axis]);
        EXPECT_EQ(motion.limit[c.axis], 0);
        sim.set_position(c.axis, 5);
    }
}

// However slowly the axis moves, its switch stops it once it has read
// pressed over just the debounce distance of the axis's travel, and arms
// again once it has read clear as long. The slowest rows move the axis a
// billionth of a unit or less a tick: a sum in single precision counts
// such a travel in whole places of the sum, too much, and then not at all.
TEST_F(StepGenerator, ASwitchTripsAfterTheDebounceDistanceAtEveryFeed) {
    software.limit = 1;
    rewire(10);
    struct feed_case {
        const char* what;
        double y;    // Y's distance beside X's -0.04
        float feed;  // path speed, unit/s: below the start/stop speed, so steady
    };
    const feed_case cases[] = {
        {"half the start/stop speed", 0, 0.5f},
        {"a hundredth of it", 0, 0.01f},
        {"the slowest feed there is", 0, 1e-5f},
        {"slower still for X, beside Y", 0.04, 1.2e-5f},
    };
    const double debounce = hardware.debo_x;
    for (const feed_case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        sim.set_position(axis_x, 0.005);
        sim.set_position(axis_y, 5);
        const double x_per_tick = double(c.feed) * software.dt * 0.04 / std::hypot(0.04, c.y);
        // the ticks over which the switch read as `pressed` up to the end of the segment
        auto ticks_reading = [&](bool pressed, double x, double y, int status) {
            long since = -1;
            clock.every_tick([&] {
                if (since < 0 && sim.limit_pressed(axis_x) == pressed) since = clock.ticks();
            });
            EXPECT_EQ(segment(x, y, 0, 0, c.feed), status);
            clock.every_tick(nullptr);
            return since < 0 ? 0.0 : double(clock.ticks() - since + 1);
        };
        EXPECT_NEAR(ticks_reading(true, -0.04, c.y, 7) * x_per_tick, debounce, 2 * x_per_tick) << "tripped";
        EXPECT_MOTOR_AT(axis_x, world.x_pos);
        // back from a step short of where the switch clears
        sim.set_position(axis_x, -0.005);
        EXPECT_NEAR(ticks_reading(false, 0.04, -c.y, status_limit_free) * x_per_tick, debounce, 2 * x_per_tick)
            << "armed again";
        EXPECT_EQ(motion.limit[axis_x], 1);
    }
}

TEST_F(StepGenerator, OverriddenLimitComesFreeAfterTheDebounceDistance) {
    software.limit = 1;
    rewire(10);
    sim.set_position(axis_x, 0.05);
    ASSERT_EQ(segment(-1, 0, 0, 0, 1), 7);
    const double tripped_at = world.x_pos;
    // driving off the switch: free once clear for more than 0.02
    EXPECT_EQ(segment(1, 0, 0, 0, 1), 11);
    EXPECT_EQ(motion.limit[axis_x], 1);
    EXPECT_GT(sim.position(axis_x), 0.02);
    EXPECT_LT(sim.position(axis_x), 0.02 + 2 * per_step(axis_x));
    EXPECT_MOTOR_AT(axis_x, world.x_pos);
    EXPECT_GT(world.x_pos, tripped_at);
}

TEST_F(StepGenerator, APressedSwitchOfAStandingAxisNeverStopsTheMove) {
    software.limit = 1;
    rewire(10);
    sim.set_position(axis_x, -0.5);
    EXPECT_EQ(segment(0, 1, 0, 0, 1), 1);
    EXPECT_DOUBLE_EQ(world.y_pos, 1);
}

TEST_F(StepGenerator, SwitchesOffRearmEveryLimit) {
    software.limit = 1;
    rewire(10);
    sim.set_position(axis_x, 0.05);
    ASSERT_EQ(segment(-1, 0, 0, 0, 1), 7);
    software.limit = 0;
    EXPECT_EQ(segment(-0.1, 0, 0, 0, 1), 1);
    EXPECT_EQ(motion.limit[axis_x], 1);
}

TEST_F(StepGenerator, EStopEndsTheSegmentWithTheTravelMade) {
    software.e_stop = 1;
    for (float feed : {1.0f, -1.0f}) {
        sim.set_estop(false);
        restart();
        clock.after(2000, [this] { sim.set_estop(true); });
        EXPECT_EQ(segment(1, 0.5, 0, 0, feed), 12) << feed;
        EXPECT_GT(world.x_pos, 0.05);
        EXPECT_LT(world.x_pos, 0.9);
        EXPECT_MOTOR_AT(axis_x, world.x_pos);
        EXPECT_MOTOR_AT(axis_y, world.y_pos);
        for (float speed : motion.cur_sp) EXPECT_EQ(speed, 0);
    }
}

TEST_F(StepGenerator, HoldLineFreezesAndResumes) {
    software.e_stop = 2;
    const double free_run = 0.02 + (1 - 0.04 - 0.045) / 3 + 0.02 + 0.005;
    clock.after(1000, [this] { sim.set_estop(true); });
    clock.after(6000, [this] { sim.set_estop(false); });
    EXPECT_EQ(segment(1, 0, 0, 0, 3), 1);
    EXPECT_NEAR(seconds(), free_run + 0.5, 0.003);
    EXPECT_MOTOR_AT(axis_x, 1);
    // no step while held
    for (long t : port.step_ticks(axis_x)) EXPECT_FALSE(t > 1001 && t <= 6000) << t;
}

TEST_F(StepGenerator, EscDuringAHoldGivesUp) {
    software.e_stop = 2;
    init_key();
    clock.after(1000, [this] { sim.set_estop(true); });
    clock.after(3000, [this] { press(esc); });
    EXPECT_EQ(segment(1, 0, 0, 0, 3), 12);
    EXPECT_LT(world.x_pos, 0.5);
    EXPECT_MOTOR_AT(axis_x, world.x_pos);
}

TEST_F(StepGenerator, BreakKeys) {
    init_key();
    // coordinated: leaves at once at full speed; the caller runs out
    clock.after(3000, [this] { press(space); });
    EXPECT_EQ(segment(2, 0, 0, 0, 3), 13);
    EXPECT_NEAR(cur_speed, 3, 1e-4);
    const double broken_at = world.x_pos;
    EXPECT_MOTOR_AT(axis_x, broken_at);

    // independent: every axis brakes within its own stopping distance
    clock.after(3000, [this] { press(esc); });
    EXPECT_EQ(segment(2, 0, 0, 0, -1), 13);
    const double travelled = world.x_pos - broken_at;
    const double at_full_speed = 0.04 + (3000 * 1e-4 - 0.02) * 3;
    EXPECT_GT(travelled, at_full_speed);
    EXPECT_LT(travelled, at_full_speed + 9.0 / 200 + 0.01);
    EXPECT_MOTOR_AT(axis_x, world.x_pos);

    // keyboard 0: break keys do nothing
    software.keyboard = 0;
    clock.after(1000, [this] { press(esc); });
    EXPECT_EQ(segment(0.5, 0, 0, 0, 3), 1);
}

TEST_F(StepGenerator, PauseRequestLetsTheSegmentFinish) {
    init_key();
    clock.after(500, [this] { press(key_p); });
    EXPECT_EQ(segment(0.5, 0, 0, 0, 3), 14);
    EXPECT_DOUBLE_EQ(world.x_pos, 0.5);
    // a pause request never hides a break that is running out
    clock.after(500, [this] { press(esc); });
    clock.after(520, [this] { press(key_p); });
    EXPECT_EQ(segment(0.5, 0, 0, 0, -1), 13);
}

TEST_F(StepGenerator, FeedRateKeysChangeTheCallersLimit) {
    init_key();
    software.speed_inc = 0.25f;
    clock.after(100, [this] { press(key_f); });
    clock.after(200, [this] { press(key_f); });
    clock.after(300, [this] { press(key_s); });
    EXPECT_EQ(segment(1, 0, 0, 0, 1.5f), 1);
    EXPECT_FLOAT_EQ(sp_limit, 1.75f);
    // S never takes the feed rate to 0 or below
    clock.after(100, [this] { press(key_s); });
    EXPECT_EQ(segment(0.1, 0, 0, 0, 0.25f), 1);
    EXPECT_FLOAT_EQ(sp_limit, 0.25f);
}

TEST_F(StepGenerator, NewStepPolarityMovesTheLinesToTheirNewRest) {
    ASSERT_EQ(segment(0.3, 0, 0, 0, 1), 1);
    hardware.act_step = 0;
    rewire();
    EXPECT_EQ(segment(0, 0, 0, 0, 1), 1);
    EXPECT_EQ(sim.data_levels() & 0x0F, 0x0F) << "step lines rest high";
    EXPECT_EQ(segment(-0.5, 0.2, 0, 0, 1), 1);
    EXPECT_EQ(sim.data_levels() & 0x0F, 0x0F);
    EXPECT_MOTOR_AT(axis_x, -0.2);
    EXPECT_MOTOR_AT(axis_y, 0.2);
}

TEST_F(StepGenerator, AuxiliaryAxisFollowsInItsOwnUnit) {
    software.a_status = 1;
    software.a_follow = 1;
    struct follow_case {
        int units, a_units;
        double factor;
    };
    const follow_case cases[] = {{1, 2, 25.4}, {2, 1, 1 / 25.4}, {1, 1, 1}, {1, 3, 1}};
    for (const follow_case& c : cases) {
        world = pos{};
        software.units = c.units;
        software.a_units = c.a_units;
        hardware.vel_a = 30;
        EXPECT_EQ(segment(0.1, 0, 0, 0, 1), 1);
        EXPECT_NEAR(world.a_pos, 0.1 * c.factor, 1e-9) << c.units << "/" << c.a_units;
    }
    world = pos{};
    EXPECT_EQ(segment(0.1, 0, 0, -0.05, 1), 1);  // an explicit distance wins
    EXPECT_DOUBLE_EQ(world.a_pos, -0.05);
    software.a_status = 0;
    EXPECT_EQ(segment(0.1, 0, 0, 0.3, 1), 1);  // switched off: never moves
    EXPECT_DOUBLE_EQ(world.a_pos, -0.05);
}

}  // namespace

namespace {

// The first step of `axis` after the last write that turned its direction
// line, and that write's tick; -1 for none. `before` is the levels the
// port's log starts from.
struct turn_and_step {
    long turn = -1, step = -1;
};
turn_and_step last_turn(const WatchedPort& port, const sim_wiring& w, int axis, std::uint8_t before = 0) {
    turn_and_step found;
    for (const WatchedPort::write& write : port.log()) {
        const std::uint8_t changed = before ^ write.value;
        if (changed & w.axis[axis].dir_mask) found = {write.tick, -1};
        const bool stepped = changed & write.value & w.axis[axis].step_mask;
        if (found.turn >= 0 && found.step < 0 && stepped) found.step = write.tick;
        before = write.value;
    }
    return found;
}

}  // namespace

// At the top speed an axis steps in every tick, each step one whole pulse
// of the set length inside its tick; a reversal turns the direction line in
// a tick without a step of that axis, before the first step the new way.
TEST_F(StepGenerator, OneWholePulseOfTheSetLengthPerTick) {
    for (const float pulse_us : {1.0f, 10.0f}) {
        SCOPED_TRACE(pulse_us);
        restart();
        hardware.step_pulse = pulse_us;
        // so fast a start that X runs at its top speed from the first tick
        hardware.accel_x = 1e6f;
        hardware.vel_x = 1e3f;
        apply_speed_limits(&hardware, &software);
        ASSERT_FLOAT_EQ(hardware.vel_x, hardware.x_per_step / software.dt) << "one step per tick";
        rewire();
        ASSERT_EQ(segment(1, 0, 0, 0, -1), 1);
        const std::vector<long> out = port.step_ticks(axis_x);
        ASSERT_EQ(out.size(), 100u);
        for (std::size_t i = 1; i < out.size(); ++i) ASSERT_EQ(out[i], out[i - 1] + 1) << "step " << i;
        EXPECT_NEAR(sim.last_pulse(axis_x), pulse_us * 1e-6, 1e-12);
        EXPECT_EQ(sim.data_levels() & 0x0F, 0) << "every step line back at rest";

        const std::uint8_t levels = sim.data_levels();
        port.reset();
        ASSERT_EQ(segment(-1, 0, 0, 0, -1), 1);
        const turn_and_step back = last_turn(port, sim.wiring(), axis_x, levels);
        ASSERT_GE(back.turn, 0);
        EXPECT_GT(back.step, back.turn) << "the first step back comes a tick after the turn";
        EXPECT_EQ(port.step_ticks(axis_x).size(), 100u);
        EXPECT_NEAR(sim.last_pulse(axis_x), pulse_us * 1e-6, 1e-12);
        EXPECT_EQ(sim.net_steps(axis_x), 0);
    }
}

// A reversal in a path at speed (an arc through a quadrant) turns the
// direction line between two ticks with steps, never in either.
TEST_F(StepGenerator, AReversalAtSpeedTurnsBetweenSteps) {
    hardware.step_pulse = 10;
    rewire();
    ASSERT_EQ(segment(0.5, 0.5, 0, 0, 3, 9), 1);
    const long turn_from = port.writes();
    ASSERT_EQ(segment(0.5, -0.5, 0, 0, 3, 0), 1);
    ASSERT_GT(port.writes(), turn_from);
    const turn_and_step turn = last_turn(port, sim.wiring(), axis_y);
    EXPECT_GT(turn.step, turn.turn);
    EXPECT_MOTOR_AT(axis_y, 0);
}
