// Path interpolation: lines, rapids, arcs and helices in three planes, end
// speeds at joints and the run-out after a break.
#include <algorithm>
#include <cmath>
#include <vector>

#include "motion_fixture.h"

namespace {

constexpr int esc = 0x01, key_f = 0x21, key_p = 0x19;
constexpr double pi = 3.14159265358979;

class PathTest : public MotionTest {
protected:
    int element(double x, double y, double z, double a, double angle, int object, float feed, double x3 = 0,
                double y3 = 0, double z3 = 0, double a3 = 0, double angle3 = 0, int object3 = 0,
                float next_feed = -1) {
        sp_limit = feed;
        return move(&hardware, &software, &world, &cur_speed, &sp_limit, x, y, z, a, angle, object, x3, y3, z3, a3,
                    angle3, object3, next_feed);
    }
    // Where an arc from the origin ends: centre offset, plane and sweep.
    static void arc_end(double end[4], double x, double y, double z, double a, double sweep, int object) {
        int first = axis_x, second = axis_y, linear = axis_z;
        if (object == element_arc_yz) first = axis_y, second = axis_z, linear = axis_x;
        if (object == element_arc_zx) first = axis_z, second = axis_x, linear = axis_y;
        const double v[4] = {x, y, z, a};
        const double r = std::hypot(v[first], v[second]);
        const double start = std::atan2(-v[second], -v[first]);
        end[first] = v[first] + r * std::cos(start + sweep);
        end[second] = v[second] + r * std::sin(start + sweep);
        end[linear] = v[linear];
        end[axis_a] = a;
    }
    double radius_from(double cx, double cy) const { return std::hypot(world.x_pos - cx, world.y_pos - cy); }
};

TEST_F(PathTest, EndSpeedAtTheJoint) {
    struct joint_case {
        const char* what;
        int first;  // kind of the first element, a unit X move
        double x3, y3;
        int object3;
        float back_x, back_y;
        float exit;
    };
    const joint_case cases[] = {
        {"straight on at the feed rate", element_line, 1, 0, element_line, 0, 0, 3},
        {"90 degree corner", element_line, 0, 1, element_line, 0, 0, 1},
        {"reversal without backlash", element_line, -1, 0, element_line, 0, 0, 0.5f},
        {"short line after: its stopping limit", element_line, 0.001, 0, element_line, 0, 0, std::sqrt(1.2f)},
        {"reversal of an axis with backlash", element_line, -1, 0, element_line, 0.01f, 0, 0},
        {"backlash on an axis that keeps its way", element_line, -1, 0, element_line, 0, 0.01f, 0.5f},
        {"rapid after", element_line, 1, 0, element_rapid, 0, 0, 0},
        {"nothing after", element_line, 0, 0, element_line, 0, 0, 0},
        {"a rapid ends at rest whatever follows", element_rapid, 1, 0, element_line, 0, 0, 0},
        {"arc after, along its start tangent", element_line, 0, 1, element_arc_xy, 0, 0, 3},
        {"arc after, turning off square", element_line, 1, 0, element_arc_xy, 0, 0, 1},
    };
    for (const joint_case& c : cases) {
        restart();
        hardware.back_x = c.back_x;
        hardware.back_y = c.back_y;
        EXPECT_EQ(element(1, 0, 0, 0, 0, c.first, 3, c.x3, c.y3, 0, 0, 0, c.object3), 1) << c.what;
        EXPECT_NEAR(cur_speed, c.exit, 0.012) << c.what;
    }
}

// A joint is never taken faster than the feed of either element it joins.
TEST_F(PathTest, TheFeedsOfBothElementsBoundTheirJoint) {
    struct feed_case {
        const char* what;
        int first;  // a unit X line at 3, or a quarter circle at 3 ending along -X
        float next_feed;
        int faster_keys;  // F presses during the first element
        float exit;
    };
    const feed_case cases[] = {
        {"a slow successor", element_line, 0.1f, 0, 0.1f},
        {"a successor at rest", element_line, 0, 0, 0},
        {"a rapid or none: no limit", element_line, -1, 0, 3},
        {"a faster successor", element_line, 5, 0, 3},
        {"a slow successor after an arc", element_arc_xy, 0.1f, 0, 0.1f},
        {"a rapid after an arc: no limit", element_arc_xy, -1, 0, 3},
        {"the keys raise the own feed, not the successor's", element_line, 0.5f, 3, 0.5f},
        {"the same at every chord of an arc", element_arc_xy, 0.5f, 3, 0.5f},
    };
    for (const feed_case& c : cases) {
        restart();
        hardware.vel_x = hardware.vel_y = 5;
        init_key();
        for (int k = 1; k <= c.faster_keys; ++k) clock.after(100 * k, [this] { press(key_f); });
        // straight on into the successor: only the feeds hold the joint back
        const double x = c.first == element_line ? 1 : -1;  // an arc from angle 0 ends along -X
        EXPECT_EQ(element(x, 0, 0, 0, pi / 2, c.first, 3, x, 0, 0, 0, 0, element_line, c.next_feed), 1) << c.what;
        clock.run_script();
        EXPECT_LE(cur_speed, c.exit + 1e-6f) << c.what;
        EXPECT_GE(cur_speed, c.exit * 0.9f) << c.what;
        if (c.faster_keys > 0) {
            EXPECT_GT(sp_limit, 3) << c.what << ": the keys took effect";
        }
    }
}

// The case of a fast block before a slow one, through to the steps: the
// slow element is entered at its own feed, not braked into from the fast one.
TEST_F(PathTest, ASlowElementIsEnteredAtItsOwnFeed) {
    EXPECT_EQ(element(2, 0, 0, 0, 0, element_line, 3, 1, 0, 0, 0, 0, element_line, 0.1f), 1);
    EXPECT_LE(cur_speed, 0.1f);
    port.reset();
    EXPECT_EQ(element(1, 0, 0, 0, 0, element_line, 0.1f), 1);
    // 0.01 unit per step at 0.1 unit/s: a step every 0.1 s, 1000 ticks
    const std::vector<long>& steps = port.step_ticks(axis_x);
    ASSERT_GE(steps.size(), 99u);
    for (std::size_t k = 1; k < steps.size(); ++k) EXPECT_GE(steps[k] - steps[k - 1], 990) << "step " << k;
}

TEST_F(PathTest, NegativeFeedAsksForTheFastestStraightLine) {
    hardware.vel_y = 1;
    EXPECT_EQ(element(1, 1, 0, 0, 0, element_line, -1), 1);
    EXPECT_NEAR(sp_limit, std::sqrt(2.0f), 1e-5);  // Y's velocity limits the diagonal
    EXPECT_EQ(element(1, 0, 0, 0, 1, element_arc_xy, -1), 2);
    EXPECT_EQ(element(1, 0, 0, 0, 1, element_arc_zx, -0.5f), 2);
    EXPECT_DOUBLE_EQ(world.x_pos, 1);
    EXPECT_DOUBLE_EQ(world.y_pos, 1);
}

TEST_F(PathTest, ArcsAndHelicesEndWhereTheGeometrySays) {
    software.a_status = 1;
    struct arc_case {
        double x, y, z, a, sweep;
        int object;
    };
    const arc_case cases[] = {
        {1, 0, 0, 0, pi / 2, element_arc_xy},     {0.3, -0.4, 0, 0, -2.5, element_arc_xy},
        {0, 0.5, 0.2, 0, pi, element_arc_yz},     {0.25, -0.3, 0.1, 0, -1.2, element_arc_yz},
        {0.1, 0.2, -0.6, 0, 2, element_arc_zx},   {-0.2, 0, 0.4, 0, -pi / 3, element_arc_zx},
        {0.5, 0.5, 0.3, 0.2, 3 * pi / 2, element_arc_xy},  // helix with the auxiliary axis
    };
    // one arc after the other: the motors follow the sum without drift
    double expected[4] = {};
    for (const arc_case& c : cases) {
        double end[4];
        arc_end(end, c.x, c.y, c.z, c.a, c.sweep, c.object);
        for (int axis = 0; axis < 4; ++axis) expected[axis] += end[axis];
        EXPECT_EQ(element(c.x, c.y, c.z, c.a, c.sweep, c.object, 2), 1);
        const double where[4] = {world.x_pos, world.y_pos, world.z_pos, world.a_pos};
        for (int axis = 0; axis < 4; ++axis) {
            EXPECT_NEAR(where[axis], expected[axis], 1e-9) << "kind " << c.object << " sweep " << c.sweep;
            EXPECT_MOTOR_AT(axis, expected[axis]);
        }
    }
}

TEST_F(PathTest, QuarterCircleChordsAreTenFineSteps) {
    hardware.x_per_step = 0.001f;
    hardware.y_per_step = 0.002f;
    hardware.min_vel_x = std::sqrt(hardware.accel_x * hardware.x_per_step);
    hardware.min_vel_y = std::sqrt(hardware.accel_y * hardware.y_per_step);
    rewire();
    const double incang = 2 * std::atan(0.005);
    EXPECT_NEAR(incang, 0.0099999, 1e-7);
    // starts at angle 0: X falls and Y rises all the way, so every chord
    // opens with one write that moves no step line
    EXPECT_EQ(element(-1, 0, 0, 0, pi / 2, element_arc_xy, 1), 1);
    EXPECT_EQ(port.quiet_writes(), 157 + 1);
    EXPECT_NEAR(world.x_pos, -1, 1e-9);
    EXPECT_NEAR(world.y_pos, 1, 1e-9);

    // a pause request in the first chord stops the arc at that chord's end
    world = pos{};
    init_key();
    clock.after(1, [this] { press(key_p); });
    EXPECT_EQ(element(-1, 0, 0, 0, pi / 2, element_arc_xy, 1), 14);
    EXPECT_NEAR(world.x_pos, std::cos(incang) - 1, 1e-9);
    EXPECT_NEAR(world.y_pos, std::sin(incang), 1e-9);
}

TEST_F(PathTest, DegenerateArcsMoveOnlyTheirOtherAxes) {
    software.a_status = 1;
    struct degenerate_case {
        const char* what;
        double x, y, sweep;
    };
    const degenerate_case cases[] = {{"zero radius", 0, 0, 1.5}, {"zero sweep", 1, 0.5, 0}};
    for (const degenerate_case& c : cases) {
        world = pos{};
        port.reset();
        EXPECT_EQ(element(c.x, c.y, 0.5, -0.25, c.sweep, element_arc_xy, 1), 1) << c.what;
        EXPECT_NEAR(world.x_pos, 0, 1e-12) << c.what;
        EXPECT_NEAR(world.y_pos, 0, 1e-12) << c.what;
        EXPECT_DOUBLE_EQ(world.z_pos, 0.5) << c.what;
        EXPECT_DOUBLE_EQ(world.a_pos, -0.25) << c.what;
        EXPECT_EQ(port.quiet_writes(), 1) << c.what << ": one straight piece";
    }
}

TEST_F(PathTest, FullCircleEndsAtItsStart) {
    EXPECT_EQ(element(1, 0.5, 0.2, 0, 2 * pi, element_arc_xy, 2), 1);
    EXPECT_NEAR(world.x_pos, 0, 1e-9);
    EXPECT_NEAR(world.y_pos, 0, 1e-9);
    EXPECT_DOUBLE_EQ(world.z_pos, 0.2);
    EXPECT_MOTOR_AT(axis_x, 0);
    EXPECT_MOTOR_AT(axis_y, 0);
}

TEST_F(PathTest, ChordsFlowIntoEachOtherWithoutStopping) {
    // radius 1, quarter circle at 2 unit/s: about 0.79 s when the chords
    // keep their speed; stopping at each of them would take far longer
    EXPECT_EQ(element(-1, 0, 0, 0, pi / 2, element_arc_xy, 2), 1);
    EXPECT_LT(seconds(), pi / 4 + 0.05);
}

TEST_F(PathTest, BreakDuringALineRunsOutWithKeysOff) {
    init_key();
    clock.after(3000, [this] { press(esc); });
    clock.after(3050, [this] { press(key_f); });
    EXPECT_EQ(element(2, 0, 0, 0, 0, element_line, 3), 13);
    // broken at 0.04 + 0.28 x 3 = 0.88 at 3 unit/s; then 9 / 200 further
    EXPECT_NEAR(world.x_pos, 0.88 + 0.045, 0.004);
    EXPECT_MOTOR_AT(axis_x, world.x_pos);
    EXPECT_FLOAT_EQ(sp_limit, 3) << "F had no effect during the run-out";
    EXPECT_EQ(software.keyboard, 1);
}

TEST_F(PathTest, ALimitCuttingARunOutShortIsReported) {
    software.limit = 1;
    rewire(10);
    sim.set_position(axis_x, 9.11);
    init_key();
    clock.after(3000, [this] { press(esc); });
    EXPECT_EQ(element(2, 0, 0, 0, 0, element_line, 3), 3);
    EXPECT_EQ(software.keyboard, 1);
}

TEST_F(PathTest, BreakDuringAnArcStopsOnTheCircle) {
    init_key();
    double broken_at = 0;  // angle of the carriages when Esc came, rad
    clock.after(2000, [this, &broken_at] {
        press(esc);
        broken_at = std::atan2(sim.position(axis_y) - 5, sim.position(axis_x) - 5 + 1);
    });
    sim.set_position(axis_x, 5);
    sim.set_position(axis_y, 5);
    EXPECT_EQ(element(-1, 0, 0, 0, pi, element_arc_xy, 2), 13);
    EXPECT_NEAR(radius_from(-1, 0), 1, 1e-4);
    EXPECT_GT(world.y_pos, 0.3);
    EXPECT_GT(world.x_pos, -1) << "stopped well before the end";
    // at 2 unit/s with a path acceleration of 100 to 141 (the chord's
    // direction): at least 2^2 / (2 x 141) further, and no more than that
    // at 100 beyond the end of the chord it was in (0.1 rad)
    const double further = std::atan2(world.y_pos, world.x_pos + 1) - broken_at;
    EXPECT_GT(further, 4 / (2 * 141.5) - 0.012) << "the carriage lags the plan by up to a step";
    EXPECT_LT(further, 0.1 + 4 / (2 * 100.0) + 0.005);
    EXPECT_EQ(software.keyboard, 1);
    EXPECT_MOTOR_AT(axis_x, world.x_pos);
    EXPECT_MOTOR_AT(axis_y, world.y_pos);
}

// The arc's end slow-down: it ends no faster than the corner into what
// follows allows.
TEST_F(PathTest, EndSpeedAfterAnArc) {
    struct after_arc_case {
        const char* what;
        double x3, y3;
        float exit;
    };
    // a quarter circle of radius 1 from angle 0: it ends going -X
    const after_arc_case cases[] = {
        {"a line straight on", -1, 0, 2},
        {"a line turning off square", 0, 1, 1},
        {"a line back", 1, 0, 0.5f},
        {"nothing", 0, 0, 0},
    };
    for (const after_arc_case& c : cases) {
        restart();
        EXPECT_EQ(element(-1, 0, 0, 0, pi / 2, element_arc_xy, 2, c.x3, c.y3, 0, 0, 0, element_line), 1) << c.what;
        EXPECT_LE(cur_speed, c.exit + 0.012f) << c.what;
        EXPECT_GE(cur_speed, c.exit * 0.9f) << c.what;
    }
}

// Each joint of two chords is a corner like any other: on a small radius
// (chords turning 53 degrees) no axis's velocity may jump by more than its
// start/stop velocity (1 unit/s), which the corner limit guarantees.
TEST_F(PathTest, ChordJointsKeepToTheCornerLimit) {
    struct joint {
        double x, y;  // position, unit
        float speed;  // path speed there, unit/s
    };
    std::vector<joint> joints{{0, 0, 0}};
    clock.every_tick([this, &joints] {
        if (joints.back().x != world.x_pos || joints.back().y != world.y_pos)
            joints.push_back({world.x_pos, world.y_pos, cur_speed});
    });
    EXPECT_EQ(element(-0.1, 0, 0, 0, 2 * pi, element_arc_xy, 3), 1);
    clock.every_tick(nullptr);
    joints.push_back({world.x_pos, world.y_pos, cur_speed});
    ASSERT_GT(joints.size(), 6u);
    float fastest = 0;
    for (std::size_t k = 1; k + 1 < joints.size(); ++k) {
        const joint &a = joints[k - 1], &b = joints[k], &c = joints[k + 1];
        const double in = std::hypot(b.x - a.x, b.y - a.y), out = std::hypot(c.x - b.x, c.y - b.y);
        const double jump_x = b.speed * std::fabs((c.x - b.x) / out - (b.x - a.x) / in);
        const double jump_y = b.speed * std::fabs((c.y - b.y) / out - (b.y - a.y) / in);
        EXPECT_LE(jump_x, 1.001) << "joint " << k;
        EXPECT_LE(jump_y, 1.001) << "joint " << k;
        fastest = std::max(fastest, b.speed);
    }
    EXPECT_GT(fastest, 0.9f) << "the joints are not taken at a crawl either";
}

// A switched-off auxiliary axis does not move, so its travel must not hold
// the arc back either.
TEST_F(PathTest, ASwitchedOffAuxiliaryAxisDoesNotSlowAnArc) {
    ASSERT_EQ(software.a_status, 0);
    hardware.vel_a = 0.1f;
    EXPECT_EQ(element(-1, 0, 0, 0, pi / 2, element_arc_xy, 2), 1);
    const double plain = seconds();
    restart();
    const double start = seconds();
    EXPECT_EQ(element(-1, 0, 0, 5, pi / 2, element_arc_xy, 2), 1);
    EXPECT_NEAR(seconds() - start, plain, 0.002);
    EXPECT_EQ(world.a_pos, 0);
    EXPECT_EQ(sim.net_steps(axis_a), 0);
}

// A pause request stops the machine on its path within its deceleration,
// never at speed: a line brakes to rest at its end, or runs out past it
// when too close to brake; an arc is cut short as a break cuts it.
TEST_F(PathTest, APauseBringsTheMachineToRest) {
    struct pause_case {
        const char* what;
        long pause_at;  // tick of the P press
        int object;
        double x, y;    // line distances, or the arc's centre offset
        double angle;
        double ends_from, ends_to;  // where X comes to rest, unit
    };
    const pause_case cases[] = {
        {"line going on at full speed", 3000, element_line, 2, 0, 0, 2, 2},
        {"line too near its end to brake", 6700, element_line, 2, 0, 0, 2.001, 2.05},
        {"arc", 2000, element_arc_xy, -1, 0, pi, -1, 0.5},
    };
    for (const pause_case& c : cases) {
        restart();
        init_key();
        clock.after(c.pause_at, [this] { press(key_p); });
        // a line straight on follows: the element would end at full speed
        EXPECT_EQ(element(c.x, c.y, 0, 0, c.angle, c.object, 3, 1, 0, 0, 0, 0, element_line), 14) << c.what;
        EXPECT_EQ(cur_speed, 0) << c.what << ": at rest";
        EXPECT_GE(world.x_pos, c.ends_from) << c.what;
        EXPECT_LE(world.x_pos, c.ends_to) << c.what;
        if (c.object != element_line) {
            EXPECT_NEAR(radius_from(-1, 0), 1, 1e-4) << c.what;
        }
        EXPECT_MOTOR_AT(axis_x, world.x_pos);
        EXPECT_EQ(software.keyboard, 1) << c.what;
        clock.run_script();
    }
}

TEST_F(PathTest, CompletedElementsTellTheNextPredictionToKeepItsDirections) {
    struct flag_case {
        double x3, a3;
        int fd, fd_a;
    };
    const flag_case cases[] = {{1, 0, 1, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}};
    for (const flag_case& c : cases) {
        EXPECT_EQ(element(0.1, 0, 0, 0, 0, element_line, 1, c.x3, 0, 0, c.a3), 1);
        EXPECT_EQ(motion.fd_fwd_msg, c.fd);
        EXPECT_EQ(motion.fd_fwd_msg_a, c.fd_a);
    }
    software.e_stop = 1;
    sim.set_estop(true);
    EXPECT_EQ(element(0.1, 0, 0, 0, 0, element_line, 1, 1, 0, 0, 1), 12);
    EXPECT_EQ(motion.fd_fwd_msg, 0);
    EXPECT_EQ(motion.fd_fwd_msg_a, 0);
}

}  // namespace
