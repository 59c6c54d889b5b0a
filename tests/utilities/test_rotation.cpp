/*
 * Checks the quarter-turn helpers, which exchange two axes of the machine setup and the current
 * point, and switch_z_a, which exchanges Z and the auxiliary axis. The tests expect limit and step
 * bits, trip levels, speeds, backlash, jog and home settings to travel with their coordinate. The
 * axis that receives a negated coordinate also has its direction flag inverted.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "setup/setup.h"
#include "utilities/utilities.h"

namespace {

// Starts from define_data's defaults. same_as compares the setups and the point byte for byte, so
// any field a turn changed and failed to restore shows up.
struct Machine {
    hard_setup h;
    soft_setup s;
    pos pt{};
    Machine() {
        define_data(&h, &s);
        // every axis different, so that a wrong exchange shows
        h.y_sbit = 2, h.z_sbit = 4, h.y_ltrip = 0, h.z_ltrip = 1;
        h.vel_y = 2, h.vel_z = 1, h.back_y = 0.003f, h.len_z = 4.5f, h.len_y = 48;
        s.fjog_y = 1.5f, s.sjog_z = 0.5f, s.home_y = 1, s.home_z = -1;
        pt.x_pos = 1, pt.y_pos = 2, pt.z_pos = 3, pt.a_pos = 0;
    }
    bool same_as(const Machine& o) const {
        return std::memcmp(&h, &o.h, sizeof h) == 0 && std::memcmp(&s, &o.s, sizeof s) == 0 &&
               std::memcmp(&pt, &o.pt, sizeof pt) == 0;
    }
};

using Turn = void (*)(soft_setup*, hard_setup*, pos*);

}  // namespace

TEST(Rotation, QuarterTurnAboutXTradesYAndZ) {
    Machine m;
    m.h.y_pdir = 1, m.h.z_pdir = 1;
    Machine before = m;
    // About X, y takes the old z and z the negated old y: (2, 3) becomes (3, -2), while x stays 1.
    rotate_x(&m.s, &m.h, &m.pt);
    EXPECT_EQ(m.pt.y_pos, 3);
    EXPECT_EQ(m.pt.z_pos, -2);
    EXPECT_EQ(m.pt.x_pos, 1);
    EXPECT_EQ(m.h.y_pdir, 1);
    // With both direction flags set, the flag that lands on z is inverted to 0 because z now reads
    // the old y reversed.
    EXPECT_EQ(m.h.z_pdir, 0);
    // the trip level travels with its input
    EXPECT_EQ(m.h.y_lbit, before.h.z_lbit);
    EXPECT_EQ(m.h.y_ltrip, before.h.z_ltrip);
    EXPECT_EQ(m.h.vel_z, before.h.vel_y);
    EXPECT_EQ(m.h.back_z, before.h.back_y);
    EXPECT_EQ(m.s.fjog_z, before.s.fjog_y);
    EXPECT_EQ(m.s.home_y, before.s.home_z);
    EXPECT_EQ(m.h.x_sbit, before.h.x_sbit);
}

TEST(Rotation, MinusNinetyIsThreeQuarterTurns) {
    Machine m;
    for (int i = 0; i < 3; ++i) rotate_x(&m.s, &m.h, &m.pt);
    EXPECT_EQ(m.pt.y_pos, -3);
    EXPECT_EQ(m.pt.z_pos, 2);
}

TEST(Rotation, FourQuarterTurnsRestoreEverything) {
    for (Turn turn : {rotate_x, rotate_y, rotate_z}) {
        Machine m;
        m.h.x_pdir = 0;
        Machine before = m;
        turn(&m.s, &m.h, &m.pt);
        // One turn must change something, or the restore check would prove nothing.
        EXPECT_FALSE(m.same_as(before));
        for (int i = 0; i < 3; ++i) turn(&m.s, &m.h, &m.pt);
        EXPECT_TRUE(m.same_as(before));
    }
}

TEST(Rotation, OtherPlanesTurnTheirPoints) {
    Machine y;
    // About Y, z takes the old x and x the negated old z, giving z 1 and x -3. About Z, x takes y
    // (2) and y the negated x (-1).
    rotate_y(&y.s, &y.h, &y.pt);
    EXPECT_EQ(y.pt.z_pos, 1);
    EXPECT_EQ(y.pt.x_pos, -3);
    Machine z;
    rotate_z(&z.s, &z.h, &z.pt);
    EXPECT_EQ(z.pt.x_pos, 2);
    EXPECT_EQ(z.pt.y_pos, -1);
}

// Z takes the auxiliary motor and its coordinate; the auxiliary axis takes
// the Z motor the other way round, and so the Z coordinate reversed.
TEST(Rotation, SwitchZAndAuxiliaryTwiceInvertsOnlyTheirDirections) {
    Machine m;
    m.h.a_per_step = 0.05f;
    m.pt.a_pos = 4;
    Machine before = m;
    switch_z_a(&m.s, &m.h, &m.pt);
    EXPECT_EQ(m.h.z_per_step, 0.05f);
    EXPECT_EQ(m.pt.z_pos, 4);
    // z now reads the old auxiliary 4 and takes its per-step value 0.05, while the auxiliary reads
    // the old z reversed, -3.
    EXPECT_EQ(m.pt.a_pos, -3);
    EXPECT_EQ(m.pt.x_pos, 1);
    EXPECT_EQ(m.pt.y_pos, 2);
    switch_z_a(&m.s, &m.h, &m.pt);
    EXPECT_EQ(m.h.z_pdir, 0);
    EXPECT_EQ(m.h.a_pdir, 0);
    // both motors now turn the other way, so both coordinates read reversed
    EXPECT_EQ(m.pt.z_pos, -3);
    EXPECT_EQ(m.pt.a_pos, -4);
    // Setting both flags back and restoring the point must leave no difference, which shows that
    // no other field changed.
    m.h.z_pdir = m.h.a_pdir = 1;
    m.pt = before.pt;
    EXPECT_TRUE(m.same_as(before));
}
