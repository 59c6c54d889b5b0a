/*
 * Tests the factory settings records and the functions that change them. change_units converts
 * hard_setup and soft_setup between unit codes and round-trips, and a pair it cannot convert
 * leaves both records untouched. apply_speed_limits caps speeds so that one tick's travel never
 * passes one step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../support/settings_text.h"

TEST(FactoryValues, StartStopSpeedsFollowAccelerationAndStepSize) {
    Records r;
    // The Z start/stop speed is derived from acceleration and step size; the slow Z jog starts
    // equal to it, and the fast Z jog equals the Z velocity.
    EXPECT_NEAR(r.h.min_vel_z, 0.7745967f, 1e-7);
    EXPECT_FLOAT_EQ(r.s.sjog_z, r.h.min_vel_z);
    EXPECT_FLOAT_EQ(r.h.min_vel_x, 1.0f);
    EXPECT_FLOAT_EQ(r.s.fjog_z, r.h.vel_z);
    EXPECT_STREQ(r.s.file, "<DEFAULT>");
    EXPECT_STREQ(r.s.io4_label, "IO4");
    EXPECT_EQ(r.h.port, 888);
    EXPECT_FLOAT_EQ(r.s.dt, 0.0001f);
}

TEST(FactoryValues, NoPasswordOpensTheSetupWithoutAFile) {
    Records r;
    EXPECT_STRNE(r.s.password, "none");
    EXPECT_STRNE(r.s.password, "");
}

TEST(ChangeUnits, InchToMillimetreAndBackRestoresEveryField) {
    Records before;
    before.h.back_x = 0.003f, before.h.len_a = 12, before.s.fjog_y = 2.5f;
    Records r = before;
    change_units(&r.h, &r.s, 2, 2);
    EXPECT_EQ(r.s.units, 2);
    EXPECT_NEAR(r.h.x_per_step, 0.254f, 1e-6);
    EXPECT_NEAR(r.h.len_a, 304.8f, 1e-3);
    change_units(&r.h, &r.s, 1, 1);
    EXPECT_EQ(r.s.units, 1);
    EXPECT_EQ(r.s.a_units, 1);
    // Treats hard_setup's 32 floats, starting at accel_x, as one array and checks that each one
    // returns within a relative 1e-6 after converting from inch to millimetre and back.
    const float* a = &before.h.accel_x;
    const float* b = &r.h.accel_x;
    for (int i = 0; i < 32; ++i) EXPECT_NEAR(b[i], a[i], std::fabs(a[i]) * 1e-6 + 1e-9) << "hard_setup float " << i;
    EXPECT_NEAR(r.s.fjog_y, 2.5f, 1e-6);
    EXPECT_NEAR(r.s.speed_inc, 0.1f, 1e-7);
}

// Each pair must leave both records byte for byte as they were.
TEST(ChangeUnits, PairsThatCannotConvertChangeNothing) {
    struct Case { int units, a_units, to_units, to_a_units; };
    const Case cases[] = {
        {2, 2, 2, 2},  // already there
        {1, 3, 1, 1},  // degree to inch: rotary and linear do not mix
        {1, 3, 1, 2},
        {1, 1, 5, 7},  // unknown codes
    };
    for (const Case& c : cases) {
        Records r;
        r.s.units = c.units, r.s.a_units = c.a_units;
        Records before = r;
        change_units(&r.h, &r.s, c.to_units, c.to_a_units);
        EXPECT_TRUE(same_bytes(r, before)) << c.units << "," << c.a_units << " -> " << c.to_units << "," << c.to_a_units;
    }
}

TEST(ChangeUnits, DegreeToRadianDividesOnlyTheAuxiliaryAxis) {
    Records r;
    r.s.a_units = 3;
    Records before = r;
    change_units(&r.h, &r.s, 1, 4);
    EXPECT_EQ(r.s.a_units, 4);
    // Each auxiliary value is divided by 57.29578, the degrees in a radian, while the linear step
    // size and the linear units code stay as they were.
    for (auto [now, was] : {std::pair{r.h.a_per_step, before.h.a_per_step}, {r.h.accel_a, before.h.accel_a},
                            {r.h.vel_a, before.h.vel_a}, {r.h.h_spd_a, before.h.h_spd_a},
                            {r.h.debo_a, before.h.debo_a}, {r.h.min_vel_a, before.h.min_vel_a},
                            {r.s.a_speed_inc, before.s.a_speed_inc}, {r.s.fjog_a, before.s.fjog_a},
                            {r.s.sjog_a, before.s.sjog_a}})
        EXPECT_NEAR(now, was / 57.29578f, 1e-7);
    EXPECT_FLOAT_EQ(r.h.x_per_step, before.h.x_per_step);
    EXPECT_EQ(r.s.units, 1);
}

TEST(SpeedLimits, VelocityIsCutToOneStepPerTick) {
    Records r;
    r.h.vel_x = 160;  // 0.01 inch per step at 10 kHz allows 100 inch per second
    r.s.fjog_x = 155;
    r.h.h_spd_x = 170;
    r.h.min_vel_x = 99;
    r.s.sjog_x = 5;
    // The cap is x_per_step / dt, here 0.01 / 0.0001 = 100, so velocity, fast jog and home speed
    // above it become 100; the start/stop speed and the slow jog end at 1.
    apply_speed_limits(&r.h, &r.s);
    EXPECT_FLOAT_EQ(r.h.vel_x, 100);
    EXPECT_LE(double(r.h.vel_x) * r.s.dt, double(r.h.x_per_step)) << "a tick's travel never passes a step";
    EXPECT_FLOAT_EQ(r.s.fjog_x, 100);
    EXPECT_FLOAT_EQ(r.h.h_spd_x, 100);
    EXPECT_FLOAT_EQ(r.h.min_vel_x, 1);
    EXPECT_FLOAT_EQ(r.s.sjog_x, 1);
}
