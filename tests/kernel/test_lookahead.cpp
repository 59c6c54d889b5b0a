// Directions and corner speeds of the one-element look-ahead.
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/kernel.h"
#include "setup/setup.h"

namespace {

// Fills hardware and software with define_data's defaults, and the corner and stopping speeds
// expected below follow from those values.
class LookAhead : public ::testing::Test {
protected:
    void SetUp() override { define_data(&hardware, &software); }
    hard_setup hardware{};
    soft_setup software{};
};

// get_unit_vect returns the X-Y-Z length and writes the unit direction. The aux component is a
// divided by that length (10 / 5 = 2), or ±1 when aux moves alone. For arcs the test expects the
// tangent at the start, with the linear travel added as Z per radian of sweep.
TEST(UnitVector, DirectionsOfLinesArcsAndHelices) {
    const double r2 = 1 / std::sqrt(2.0);
    struct vect_case {
        const char* what;
        double x, y, z, a, angle;
        int object;
        unit_vect expected;
        double length;
    };
    const vect_case cases[] = {
        {"line", 3, 4, 0, 0, 0, element_line, {0.6f, 0.8f, 0, 0}, 5},
        {"aux rides on the X-Y-Z length", 3, 4, 0, 10, 0, element_line, {0.6f, 0.8f, 0, 2}, 5},
        {"aux alone", 0, 0, 0, -2, 0, element_line, {0, 0, 0, -1}, 2},
        {"no motion", 0, 0, 0, 0, 0, element_line, {0, 0, 0, 0}, 0},
        {"rapid", 0, -2, 0, 0, 0, element_rapid, {0, -1, 0, 0}, 1},
        // centre one unit along the first axis: the point sits at angle pi
        {"X-Y counter-clockwise", 1, 0, 0, 0, 1, element_arc_xy, {0, -1, 0, 0}, 1},
        {"X-Y clockwise", 1, 0, 0, 0, -1, element_arc_xy, {0, 1, 0, 0}, 1},
        {"Y-Z", 0, 1, 0, 0, 1, element_arc_yz, {0, 0, -1, 0}, 1},
        {"Z-X", 0, 0, 1, 0, 1, element_arc_zx, {-1, 0, 0, 0}, 1},
        {"helix: Z per radian", 1, 0, 2, 0, 2, element_arc_xy, {0, float(-r2), float(r2), 0}, 1},
        {"zero sweep keeps the linear travel", 0, 0, 3, 0, 0, element_arc_xy, {0, 0, 1, 0}, 1},
    };
    for (const vect_case& c : cases) {
        // Prefilling with 9 makes any component the call leaves unwritten fail the check.
        unit_vect v{9, 9, 9, 9};
        EXPECT_DOUBLE_EQ(get_unit_vect(&v, c.x, c.y, c.z, c.a, c.angle, c.object), c.length) << c.what;
        EXPECT_NEAR(v.x, c.expected.x, 1e-6) << c.what;
        EXPECT_NEAR(v.y, c.expected.y, 1e-6) << c.what;
        EXPECT_NEAR(v.z, c.expected.z, 1e-6) << c.what;
        EXPECT_NEAR(v.a, c.expected.a, 1e-6) << c.what;
    }
}

// max_speed_sq gives the squared speed allowed where the current element, with length total1,
// turns onto the next direction. Straight on gives 9, the line's top speed squared. At 45 degrees
// the limit is 1 / ((1 + d)(1 − d)) = 1 / 0.5 = 2. A zero successor means stopping, and a current
// element of length 0 allows no speed at all.
TEST_F(LookAhead, CornerLimit) {
    const float diag = float(1 / std::sqrt(2.0));
    struct corner_case {
        const char* what;
        float x1, y1, z1, a1, total1;
        unit_vect next;
        float expected;
    };
    const corner_case cases[] = {
        {"straight on keeps the line's own top speed", 2, 0, 0, 0, 2, {1, 0, 0, 0}, 9},
        {"90 degrees: each axis absorbs accel x step", 1, 0, 0, 0, 1, {0, 1, 0, 0}, 1},
        {"full reversal: a quarter of that", 1, 0, 0, 0, 1, {-1, 0, 0, 0}, 0.25f},
        {"45 degrees", 1, 0, 0, 0, 1, {diag, diag, 0, 0}, 1 / ((1 + diag) * (1 - diag))},
        {"stop at the end (no successor)", 1, 0, 0, 0, 1, {0, 0, 0, 0}, 1},
        {"current element of length 0", 0, 0, 0, 0, 0, {1, 0, 0, 0}, 0},
    };
    for (const corner_case& c : cases)
        EXPECT_NEAR(max_speed_sq(&hardware, c.x1, c.y1, c.z1, c.a1, c.total1, &c.next), c.expected, 1e-4) << c.what;
}

// max_speed_sq_line gives the squared speed from which the following line can still stop within
// its own length. A line of length 0 gives 0.
TEST_F(LookAhead, StoppingLimitOfTheFollowingLine) {
    EXPECT_EQ(max_speed_sq_line(&hardware, 0, 0, 0, 0, 0), 0);
    // 2 x 1 unit x 100 unit/s^2 + (1 unit/s)^2
    EXPECT_FLOAT_EQ(max_speed_sq_line(&hardware, 1, 0, 0, 0, 1), 201);
    // Z: 2 x 0.5 x 100 + 0.6
    EXPECT_NEAR(max_speed_sq_line(&hardware, 0, 0, -0.5, 0, 0.5), 100.6, 1e-3);
}

}  // namespace
