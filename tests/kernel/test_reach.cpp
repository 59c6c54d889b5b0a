// What the kernel can make: values beyond its reach are refused at once
// with nothing moved, values far below a step are made at once, and
// neither may leave a move that never ends.
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "motion_fixture.h"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double pi = 3.14159265358979;
// The reach of X and Y with the factory 0.01 unit per step.
constexpr double reach = max_reach_steps * 0.01;

class ReachTest : public MotionTest {
protected:
    int element(double x, double y, double z, double a, double angle, int object, float feed) {
        sp_limit = feed;
        return move(&hardware, &software, &world, &cur_speed, &sp_limit, x, y, z, a, angle, object, 0, 0, 0, 0, 0,
                    0);
    }
    long steps() const {
        long all = 0;
        for (int axis = 0; axis < axis_count; ++axis) all += std::labs(sim.net_steps(axis));
        return all;
    }
};

TEST_F(ReachTest, HostileElementsEndAtOnceWithNothingMoved) {
    struct hostile_case {
        const char* what;
        pos from;
        double x, y, z, a, angle;
        int object;
        int status;
        pos to;  // the position record afterwards
    };
    const pos origin{};
    const hostile_case cases[] = {
        {"a coordinate that is no number", origin, 0, nan, 0, 0, 0, element_line, status_unreachable, origin},
        {"an infinite one", origin, 0, -inf, 0, 0, 0, element_line, status_unreachable, origin},
        {"far beyond the float range", origin, 0, -1e200, 0, 0, 0, element_line, status_unreachable, origin},
        {"just beyond the float range", origin, 1e39, 0, 0, 0, 0, element_line, status_unreachable, origin},
        {"a rapid far beyond", origin, 0, 0, 1e200, 0, 0, element_rapid, status_unreachable, origin},
        {"one step too far", {reach - 0.2, 0, 0, 0, 0, 0, 0, 0}, 0.5, 0, 0, 0, 0, element_line, status_unreachable,
         {reach - 0.2, 0, 0, 0, 0, 0, 0, 0}},
        {"a start beyond the reach", {0, 1e300, 0, 0, 0, 0, 0, 0}, 1, 0, 0, 0, 0, element_line, status_unreachable,
         {0, 1e300, 0, 0, 0, 0, 0, 0}},
        {"far below a step", origin, 0, 1e-300, 0, 0, 0, element_line, status_done, {0, 1e-300, 0, 0, 0, 0, 0, 0}},
        {"a rapid far below a step", origin, -1e-300, 0, 0, 0, 0, element_rapid, status_done,
         {-1e-300, 0, 0, 0, 0, 0, 0, 0}},
        {"an arc around a centre beyond", origin, 1e300, 0, 0, 0, 1, element_arc_xy, status_unreachable, origin},
        {"an arc around a centre within whose circle is not", origin, reach / 2 + 1, 0, 0, 0, 1, element_arc_xy,
         status_unreachable, origin},
        {"an arc with no number for its sweep", origin, 1, 0, 0, 0, nan, element_arc_yz, status_unreachable, origin},
        {"an arc winding beyond its chord count", origin, 0, 0, 1, 0, 1e300, element_arc_zx, status_unreachable,
         origin},
        {"an arc whose radius is far below a step", origin, 1e-160, 0, 0, 0, pi / 2, element_arc_xy, status_done,
         {1e-160, -1e-160, 0, 0, 0, 0, 0, 0}},
    };
    for (const hostile_case& c : cases) {
        restart();
        world = c.from;
        const double began = seconds();
        EXPECT_EQ(element(c.x, c.y, c.z, c.a, c.angle, c.object, 2), c.status) << c.what;
        EXPECT_LT(seconds() - began, 0.001) << c.what << ": at once";
        EXPECT_EQ(steps(), 0) << c.what;
        EXPECT_EQ(port.writes(), 0) << c.what;
        if (c.status == status_unreachable) {
            EXPECT_EQ(std::memcmp(&world, &c.from, sizeof world), 0) << c.what << ": the record as it was";
        } else {
            // arithmetic near the least doubles keeps but a few digits
            const pos& to = c.to;
            EXPECT_NEAR(world.x_pos, to.x_pos, std::fabs(to.x_pos) * 1e-3) << c.what;
            EXPECT_NEAR(world.y_pos, to.y_pos, std::fabs(to.y_pos) * 1e-3) << c.what;
            EXPECT_EQ(world.z_pos, to.z_pos) << c.what;
        }
        EXPECT_EQ(cur_speed, 0) << c.what;
        // the kernel moves on as before
        world = pos{};
        EXPECT_EQ(element(1, 0, 0, 0, 0, element_line, 2), status_done) << c.what;
        EXPECT_MOTOR_AT(axis_x, 1);
        EXPECT_LT(seconds() - began, 1) << c.what;
    }
}

// A distance far below a step beside one that moves counts as none: the
// element moves the other axes and ends, however its speed makes the tiny
// distance vanish from a tick's travel (a subnormal double).
TEST_F(ReachTest, ADistanceFarBelowAStepBesideAnotherCountsAsNone) {
    struct tiny_case {
        const char* what;
        double x, y, z, angle;
        int object;
        float feed;
        int moving;       // the axis that moves
        double distance;  // its distance, unit
    };
    const double turn = 2 * pi;
    const tiny_case cases[] = {
        {"a line beside Y", 1e-320, 1, 0, 0, element_line, 1, axis_y, 1},
        {"the least double beside Z", 4.9e-324, 0, 1, 0, element_line, 0.5f, axis_z, 1},
        {"a negative one", -1e-320, 1, 0, 0, element_line, 1, axis_y, 1},
        {"a rapid", 1e-320, 1, 0, 0, element_rapid, 1, axis_y, 1},
        {"a helix round a centre far below a step", 1e-320, 0, 0.5, turn, element_arc_xy, 1, axis_z, 0.5},
    };
    for (const tiny_case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        // an element that has not ended long after its time fails the test
        bool running = true;
        clock.after(1000000, [&] {
            if (running) throw std::runtime_error("the element never ends");
        });
        int status = 0;
        EXPECT_NO_THROW(status = element(c.x, c.y, c.z, 0, c.angle, c.object, c.feed));
        EXPECT_EQ(status, status_done);
        running = false;
        clock.run_script();
        EXPECT_EQ(sim.net_steps(axis_x), 0);
        EXPECT_MOTOR_AT(c.moving, c.distance);
        const double where[] = {world.x_pos, world.y_pos, world.z_pos, world.a_pos};
        EXPECT_NEAR(where[c.moving], c.distance, 1e-9);
        EXPECT_LT(std::fabs(world.x_pos), 1e-300);
    }
}

// A successor that will be refused cannot take over the speed: the element
// before it comes to rest at its end instead of stopping dead at speed.
TEST_F(ReachTest, AnElementBeforeARefusedOneEndsAtRest) {
    struct successor_case {
        const char* what;
        double x3, angle3;
        int object3;
        float exit;
    };
    const successor_case cases[] = {
        {"a line straight on", 1, 0, element_line, 3},
        {"a line straight on beyond the float range", 1e39, 0, element_line, 0},
        {"a line straight on beyond the reach from the end", reach - 0.5, 0, element_line, 0},
        {"an arc with no number for its sweep", 0, nan, element_arc_xy, 0},
    };
    for (const successor_case& c : cases) {
        restart();
        sp_limit = 3;
        const double y3 = c.x3 != 0 ? 0 : 1;
        EXPECT_EQ(move(&hardware, &software, &world, &cur_speed, &sp_limit, 1, 0, 0, 0, 0, element_line, c.x3, y3, 0,
                       0, c.angle3, c.object3),
                  status_done)
            << c.what;
        EXPECT_NEAR(cur_speed, c.exit, 0.01) << c.what;
    }
}

// The auxiliary axis counts with the travel it follows, in its own unit.
TEST_F(ReachTest, AFollowingAuxiliaryAxisMustStayWithinItsReach) {
    software.a_status = 1;
    software.a_follow = 1;
    software.units = 1;
    software.a_units = 2;
    hardware.x_per_step = 0.1f;
    // X: 1e8 of its 2^31 steps; the auxiliary axis 2.54e10 of its
    EXPECT_EQ(element(1e7, 0, 0, 0, 0, element_line, 2), status_unreachable);
    EXPECT_EQ(element(0, 1e7, 0, 0, 1, element_arc_xy, 2), status_unreachable);
    EXPECT_EQ(port.writes(), 0);
    EXPECT_EQ(world.x_pos, 0);
}

TEST_F(ReachTest, ReachableTellsTheInterpreterWhichPositionsTheKernelCanMake) {
    hardware.z_per_step = 0.001f;
    struct point_case {
        pos from;
        double travel[axis_count];
        bool reachable;
    };
    const double z_reach = max_reach_steps * double(0.001f);
    const point_case cases[] = {
        {pos{}, {0, 0, 0, 0}, true},
        {pos{reach * 0.99, -reach * 0.99, z_reach * 0.99, 5, 0, 0, 0, 0}, {0, 0, 0, 0}, true},
        {pos{}, {0, 0, z_reach * 1.01, 0}, false},
        {pos{0, 0, z_reach * 0.99, 0, 0, 0, 0, 0}, {0, 0, z_reach * 0.02, 0}, false},
        {pos{0, 0, z_reach * 0.99, 0, 0, 0, 0, 0}, {0, 0, -z_reach * 0.02, 0}, true},
        {pos{nan, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}, false},
        {pos{}, {0, inf, 0, 0}, false},
        {pos{0, 0, 0, 1e308, 0, 0, 0, 0}, {0, 0, 0, 0}, false},  // the auxiliary axis, switched off or not
        {pos{1e-300, 0, 0, 0, 0, 0, 0, 0}, {-1e-300, 0, 0, 0}, true},
    };
    for (const point_case& c : cases)
        EXPECT_EQ(reachable(&hardware, c.from, c.travel), c.reachable)
            << c.from.x_pos << " " << c.from.y_pos << " " << c.from.z_pos << " " << c.from.a_pos;
}

// The step generator's own part: its plan is in float.
TEST_F(ReachTest, TheStepGeneratorRefusesWhatItCannotPlanAndMakesWhatItCannotSee) {
    cur_speed = 0.5f;
    sp_limit = 2;
    EXPECT_EQ(move_machine(&hardware, &software, &world, &cur_speed, &sp_limit, 0, 1e39, 0, 0, 0, 1e39),
              status_unreachable);
    EXPECT_EQ(move_machine(&hardware, &software, &world, &cur_speed, &sp_limit, 0, 1, 0, 0, 0, inf),
              status_unreachable);
    EXPECT_EQ(world.x_pos, 0);
    // far below a step: done at once, the record takes it, the speed passes through
    EXPECT_EQ(move_machine(&hardware, &software, &world, &cur_speed, &sp_limit, 0, 0, 0, 1e-300, 0, 1e-300),
              status_done);
    EXPECT_EQ(world.z_pos, 1e-300);
    EXPECT_EQ(cur_speed, 0.5f);
    EXPECT_EQ(port.writes(), 0);
    EXPECT_LT(seconds(), 0.001);
}

// Held-key jogs and homing seeks ask for a travel far beyond any machine;
// on an axis of very fine steps that must still be a travel the kernel
// makes, or the jog would move nothing.
TEST_F(ReachTest, AHeldJogOnFineStepsStillMoves) {
    hardware.x_per_step = 2e-6f;  // 4295 units of reach
    hardware.vel_x = 0.01f;
    hardware.accel_x = 25;
    hardware.min_vel_x = std::sqrt(hardware.accel_x * hardware.x_per_step);
    rewire();
    software.sjog_x = hardware.min_vel_x;
    press(0x4D);
    clock.after(5000, [this] { release(0x4D); });
    EXPECT_EQ(jog(&hardware, &software, &world, 1, 0, 1, 1), status_done);
    EXPECT_NEAR(world.x_pos, 0.5 * hardware.min_vel_x, 0.0001);
    EXPECT_MOTOR_AT(axis_x, world.x_pos);
    // near the edge of the reach it goes as far as the edge, no farther
    world.x_pos = max_reach_steps * double(hardware.x_per_step) - 0.001;
    press(0x4D);
    clock.after(5000, [this] { release(0x4D); });
    EXPECT_EQ(jog(&hardware, &software, &world, 1, 0, 1, 1), status_done);
    EXPECT_LT(world.x_pos, max_reach_steps * double(hardware.x_per_step));
}

}  // namespace
