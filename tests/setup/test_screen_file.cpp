#include <gtest/gtest.h>

#include <cstring>

#include "../support/temp_folder.h"
#include "setup/setup.h"

namespace {

struct ScreenState {
    pos world{}, pt{};
    control ctrl{};
    ScreenState() { ctrl.pty = 1; }
};

bool same_bytes(const ScreenState& a, const ScreenState& b) {
    return std::memcmp(&a.world, &b.world, sizeof a.world) == 0 && std::memcmp(&a.pt, &b.pt, sizeof a.pt) == 0 &&
           std::memcmp(&a.ctrl, &b.ctrl, sizeof a.ctrl) == 0;
}

class ScreenFile : public ::testing::Test {
protected:
    TempFolder folder;
};

}  // namespace

TEST_F(ScreenFile, WritesFourteenLinesInSevenDigits) {
    ScreenState s;
    s.world.x_pos = 12.3456789, s.world.a_pos = -0.5, s.pt.y_pos = 1e-3;
    s.ctrl.jog_type = 2, s.ctrl.jog_inc = 0.01f, s.ctrl.frate = 1.5f, s.ctrl.cs = 3, s.ctrl.pty = 0, s.ctrl.cvv = 1;
    ASSERT_TRUE(save_screen_setup(&s.world, &s.pt, &s.ctrl));
    EXPECT_EQ(TempFolder::read("SCREEN.INI"),
              "1.234568e+01\n0.000000e+00\n0.000000e+00\n-5.000000e-01\n"
              "0.000000e+00\n1.000000e-03\n0.000000e+00\n0.000000e+00\n"
              "2\n1.000000e-02\n1.500000e+00\n3\n0\n1\n");
    ScreenState read;
    load_screen_setup(&read.world, &read.pt, &read.ctrl);
    EXPECT_DOUBLE_EQ(read.world.x_pos, 12.34568);
    EXPECT_EQ(read.ctrl.cs, 3);
    EXPECT_EQ(read.ctrl.pty, 0);
    EXPECT_FLOAT_EQ(read.ctrl.jog_inc, 0.01f);
}

TEST_F(ScreenFile, PositionsAloneLeaveTheModesAsTheyWere) {
    TempFolder::write("SCREEN.INI", "1\n2\n3\n4\n5\n6\n7\n8\n");
    ScreenState s;
    s.ctrl.frate = 2, s.ctrl.cs = 4;
    load_screen_setup(&s.world, &s.pt, &s.ctrl);
    EXPECT_EQ(s.world.z_pos, 3);
    EXPECT_EQ(s.pt.a_pos, 8);
    EXPECT_EQ(s.ctrl.frate, 2);
    EXPECT_EQ(s.ctrl.cs, 4);
    EXPECT_EQ(s.ctrl.pty, 1);
}

TEST_F(ScreenFile, BadOrMissingFileChangesNothing) {
    const char* const texts[] = {"1\n2\n3\n4\n5\n6\n7\n8\nx\n", "1\n2\n3\n4\n5\n6\n7\n8\n1.5\n", "inf\n", nullptr};
    for (const char* text : texts) {
        if (text) TempFolder::write("SCREEN.INI", text);
        else std::filesystem::remove("SCREEN.INI");
        ScreenState s;
        s.world.x_pos = 7;
        ScreenState before = s;
        load_screen_setup(&s.world, &s.pt, &s.ctrl);
        EXPECT_TRUE(same_bytes(s, before)) << (text ? text : "missing file");
    }
}
