/*
 * Checks the unit converters. Linear codes 1 and 2 convert by 25.4, so 2 inches become 50.8
 * millimetres, and auxiliary codes 3 and 4 by 57.29578 between degrees and radians. Any other pair
 * returns the value unchanged. The source unit comes from the soft setup, whose units field the
 * tests expect to stay as it was.
 */
#include <gtest/gtest.h>

#include "utilities/utilities.h"

namespace {

// Zeroes everything else, so only the two unit codes differ between cases.
soft_setup in_units(int units, int a_units) {
    soft_setup s{};
    s.units = units;
    s.a_units = a_units;
    return s;
}

TEST(ChangeUnit, ConvertsOnlyInchAndMillimetre) {
    struct unit_case {
        int from, to;
        double in, out;
    };
    const unit_case cases[] = {{1, 2, 2, 50.8}, {2, 1, 50.8, 2}, {1, 1, 3, 3}, {2, 2, 3, 3},
                               {1, 3, 3, 3},    {4, 3, 3, 3},    {3, 1, 3, 3}};
    for (const auto& c : cases) {
        soft_setup s = in_units(c.from, 1);
        EXPECT_DOUBLE_EQ(change_unit(&s, c.in, c.to), c.out) << c.from << "->" << c.to;
        EXPECT_EQ(s.units, c.from);
    }
}

TEST(ChangeAuxUnit, ConvertsLinearAndRotaryPairsOnly) {
    struct unit_case {
        int from, to;
        double in, out;
    };
    const unit_case cases[] = {{1, 2, 1, 25.4},      {2, 1, 25.4, 1}, {4, 3, 1, 57.29578}, {3, 4, 57.29578, 1},
                               {3, 1, 5, 5},         {1, 3, 5, 5},    {2, 4, 5, 5},        {3, 3, 5, 5}};
    for (const auto& c : cases) {
        soft_setup s = in_units(1, c.from);
        EXPECT_NEAR(change_aux_unit(&s, c.in, c.to), c.out, 1e-12) << c.from << "->" << c.to;
    }
}

TEST(ChangePtUnits, ConvertsInPlaceAndLeavesTheReservedFields) {
    soft_setup s = in_units(2, 3);
    // The last four fields are set to 7 so that any write to them shows.
    pos p{25.4, 50.8, -254, 90, 7, 7, 7, 7};
    change_pt_units(&s, &p, 1, 1);  // degree to inch does not convert
    EXPECT_DOUBLE_EQ(p.x_pos, 1);
    EXPECT_DOUBLE_EQ(p.y_pos, 2);
    EXPECT_DOUBLE_EQ(p.z_pos, -10);
    EXPECT_DOUBLE_EQ(p.a_pos, 90);
    EXPECT_EQ(p.pt_x, 7);
    EXPECT_EQ(p.pt_a, 7);
    change_pt_units(&s, &p, 2, 4);
    EXPECT_DOUBLE_EQ(p.x_pos, 1);  // units already 2 in `s`: 2 -> 2 unchanged
    // The auxiliary value goes from degrees to radians: 90 / 57.29578, about 1.5708.
    EXPECT_NEAR(p.a_pos, 90 / 57.29578, 1e-12);
}

}  // namespace
