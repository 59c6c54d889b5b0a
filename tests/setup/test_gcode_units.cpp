/*
 * Checks that converting the G-code setup from inch to millimetre scales the stored lengths by
 * 25.4, skips tools above tnum_max, leaves a rotary auxiliary axis alone on a length change, and
 * never changes the settings record's unit codes.
 */
#include <gtest/gtest.h>

#include "operator/operator.h"
#include "setup/setup.h"

TEST(GcodeUnits, InchToMillimetreScalesLengthsAndAuxiliaryWhenLinear) {
    hard_setup h;
    soft_setup s;
    define_data(&h, &s);
    gcode_setup g{};
    g.x_coord[3] = 1, g.rp[6] = 2, g.a_coord[0] = 1, g.tool_ch_z = -1, g.tool_ch_a = 1;
    g.tnum_max = 5, g.tool_len[5] = 1, g.tool_dia[0] = 0.5f, g.tool_len[6] = 1;
    // The target codes 2, 2 select millimetres for the linear and auxiliary axes, so 1 becomes
    // 25.4, 2 becomes 50.8 and a tool diameter of 0.5 becomes 12.7.
    change_gcode_units(&s, &g, 2, 2);
    EXPECT_FLOAT_EQ(g.x_coord[3], 25.4f);
    EXPECT_FLOAT_EQ(g.rp[6], 50.8f);
    EXPECT_FLOAT_EQ(g.a_coord[0], 25.4f);
    EXPECT_FLOAT_EQ(g.tool_ch_z, -25.4f);
    EXPECT_FLOAT_EQ(g.tool_ch_a, 25.4f);
    EXPECT_FLOAT_EQ(g.tool_len[5], 25.4f);
    EXPECT_FLOAT_EQ(g.tool_dia[0], 12.7f);
    EXPECT_FLOAT_EQ(g.tool_len[6], 1) << "tools beyond tnum_max are not in use";
    EXPECT_EQ(s.units, 1) << "the settings record is the caller's to change";
}

TEST(GcodeUnits, RotaryAuxiliaryIsLeftWithLengths) {
    hard_setup h;
    soft_setup s;
    define_data(&h, &s);
    s.a_units = 3;
    gcode_setup g{};
    g.a_rp[2] = 90, g.y_coord[1] = 25.4f;
    s.units = 2;
    // With the auxiliary axis in degrees (code 3), going to inch changes only the linear values:
    // 25.4 becomes 1 and 90 stays 90.
    change_gcode_units(&s, &g, 1, 1);
    EXPECT_FLOAT_EQ(g.a_rp[2], 90);
    EXPECT_FLOAT_EQ(g.y_coord[1], 1);
    // The settings record still reads millimetres and degrees, so only the degree to radian step
    // applies: 90 / 57.29578 is about 1.5708.
    change_gcode_units(&s, &g, 2, 4);
    EXPECT_NEAR(g.a_rp[2], 1.5707964f, 1e-6);
}
