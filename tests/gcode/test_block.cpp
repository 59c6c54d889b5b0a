// Block motion: targets, arcs in the three planes, the contour look-ahead
// and the position record against the motors.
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
    for (const row& r : rows) EXPECT_NEAR(get_ang(r.rot, r.x1, r.y1, r.x2, r.y2), r.expected, 1e-9) << r.rot << " " << r.x2 << "," << r.y2;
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
        expect_point(c->world, 1, 0.5, 0, 0, 1e-9);
        expect_motors_at_world();
    }
}

TEST_F(BlockTest, ArcsInTheThreePlanes) {
    struct row {
        const char* program;
        double x, y, z;  // end point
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
    for (const row& r : rows) {
        SCOPED_TRACE(r.program);
        SetUp();
        c->ctrl.frate = 2;
        EXPECT_EQ(program(r.program), 1);
        expect_point(c->world, r.x, r.y, r.z, 0, 1e-6);
        expect_motors_at_world();
    }
}

}  // namespace
