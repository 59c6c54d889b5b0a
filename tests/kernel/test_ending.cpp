// The program asked to end (a signal, the terminal gone) while the machine
// moves: every motion stops as a break stops it, and none starts again.
#include <functional>

#include "motion_fixture.h"

namespace {

constexpr int right = 0x4D;

using EndRequest = MotionTest;

TEST_F(EndRequest, StopsEveryMotionAsABreakDoes) {
    struct motion_case {
        const char* what;
        std::function<int()> run;
        double stops_at;  // unit of X
    };
    // broken at 0.04 + 0.18 x 3 = 0.58 at 3 unit/s, then 9 / 200 further
    const double run_out = 0.58 + 0.045;
    const motion_case cases[] = {
        {"held-key jog whose release never comes",
         [this] {
             press(right);
             return jog(&hardware, &software, &world, 0, 0, 1, 1);
         },
         run_out},
        {"increment jog", [this] { return jog(&hardware, &software, &world, 2, 5, 1, 1); },
         run_out},
        {"typed move", [this] { return line(5, 0, 0, 0, 3); }, run_out},
        {"homing seek at 1 unit/s", [this] { return homing(&hardware, &software, &world, 1, 1, 0, 0); },
         0.2 + 1.0 / 200},
    };
    for (const motion_case& c : cases) {
        restart();
        const double start = seconds();
        clock.after(2000, [] { request_motion_end(); });
        clock.after(30000, [this] { release(right); });  // a jog that outlived it ends here
        EXPECT_EQ(c.run(), 13) << c.what;
        EXPECT_NEAR(world.x_pos, c.stops_at, 0.02) << c.what;
        EXPECT_MOTOR_AT(axis_x, world.x_pos);
        EXPECT_LT(seconds() - start, 1) << c.what;
        clock.run_script();
        ending.store(0);
    }
}

TEST_F(EndRequest, EndsADwellAndLetsNoMotionStart) {
    float frate = 1;
    clock.after(2000, [] { request_motion_end(); });
    EXPECT_EQ(pause(&hardware, &software, 5, &frate), 13);
    EXPECT_NEAR(seconds(), 0.2, 0.001);
    port.reset();
    EXPECT_EQ(line(1, 0, 0, 0, 3), 13);
    EXPECT_EQ(jog(&hardware, &software, &world, 2, 1, 2, 1), 13);
    EXPECT_EQ(pause(&hardware, &software, 1, &frate), 13);
    EXPECT_EQ(port.writes(), 0);
    EXPECT_EQ(world.x_pos, 0);
}

}  // namespace
