/*
 * Tests for the numeric readouts on the screen buffer. One group covers video_write, which draws
 * one signed fixed-point field, rounded half up, with either four or two decimals. The other
 * covers update_display, which puts seven values into seven fixed places, chosen by an item number
 * and by the software setup's display flags. Each test starts from a reset screen so that only the
 * call under test shows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../utilities/screen_text.h"
#include "kernel/kernel.h"
#include "setup/setup.h"

namespace {

struct field_case {
    double value;
    int lgth;
    const char* shown;
};

class ReadoutTest : public ::testing::Test {
protected:
    void SetUp() override { video::reset(); }
};

TEST_F(ReadoutTest, FieldsRoundHalfUpAndKeepTheirWidth) {
    const field_case cases[] = {
        {1.5, 1, " 0001.5000"},
        {-12.34567, 1, "-0012.3457"},
        {0.125, 0, " 0000.13"},
        {0.12449, 0, " 0000.12"},
        {-0.00004, 1, " 0000.0000"},   // rounds to zero: no minus sign
        {-0.00005, 1, "-0000.0001"},
        {9999.9999, 1, " 9999.9999"},
        {9999.994, 0, " 9999.99"},
        {0, 0, " 0000.00"},
        {30, 0, " 0030.00"},
    };
    for (const auto& c : cases) {
        video::reset();
        video_write(5, 3, c.value, 4, c.lgth);
        // A nonzero lgth gives ten cells (sign, four digits, point, four decimals). Zero gives
        // eight cells, with two decimals.
        int width = c.lgth ? 10 : 8;
        EXPECT_EQ(screen_text::at(5, 3, width), c.shown) << c.value;
        // The cell just past the field must stay blank, so rounding or overflow never widens the
        // field.
        EXPECT_EQ(screen_text::character(5 + width, 3), ' ') << "field spilled over for " << c.value;
    }
}

// A value that does not fit must not read as a plausible smaller number.
TEST_F(ReadoutTest, OverflowShowsAMarkNotAWrongNumber) {
    const field_case cases[] = {
        {12345.6, 1, " ####.####"},
        {-10000, 1, "-####.####"},
        {9999.99995, 1, " ####.####"},  // rounds up to 10000
        {9999.995, 0, " ####.##"},      // rounds up to 10000.00
        {1e30, 1, " ####.####"},
        {std::numeric_limits<double>::infinity(), 0, " ####.##"},
        {-std::numeric_limits<double>::infinity(), 0, "-####.##"},
        {std::nan(""), 1, " ####.####"},
    };
    for (const auto& c : cases) {
        video_write(5, 3, c.value, 0, c.lgth);
        EXPECT_EQ(screen_text::at(5, 3, c.lgth ? 10 : 8), c.shown) << c.value;
    }
}

TEST_F(ReadoutTest, WritesWhiteOnTheGivenBackgroundWithoutTouchingTheConsole) {
    // Window, attribute and cursor are set first so the checks below can see that video_write
    // leaves them as they were.
    video::window(10, 10, 20, 20);
    video::text_attr(0x1E);
    video::go_to(3, 4);
    video_write(29, 7, 1, 4, 1);
    video_write(31, 16, 1, 0, 0);
    // The attribute byte is background*16 + foreground: 4*16+15 = 0x4F, white on red. Background 0
    // gives 15, white on black.
    EXPECT_TRUE(screen_text::all_attr(29, 7, 10, 4 * 16 + 15));
    EXPECT_TRUE(screen_text::all_attr(31, 16, 8, 15));
    EXPECT_EQ(video::text_attribute(), 0x1E);
    EXPECT_EQ(video::where_x(), 3);
    EXPECT_EQ(video::where_y(), 4);
}

class UpdateDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        video::reset();
        define_data(&hardware, &software);
        // Both flags are switched on so that, by default, every place can be written.
        software.display_a = software.display_as = 1;
    }
    // Which of the seven readout places hold a field after the call.
    int written() {
        // A field's decimal point sits five cells right of its start (sign plus four digits). A
        // '.' there marks a written place.
        const int places[7][2] = {{29, 7}, {29, 9}, {29, 11}, {31, 17}, {29, 13}, {31, 18}, {31, 16}};
        int mask = 0;
        for (int i = 0; i < 7; ++i)
            if (screen_text::character(places[i][0] + 5, places[i][1]) == '.') mask |= 1 << i;
        return mask;
    }
    hard_setup hardware;
    soft_setup software;
};

TEST_F(UpdateDisplayTest, ItemSevenWritesEveryShownReadoutAndOtherItemsOnlyTheirOwn) {
    update_display(&software, 1, 2, 3, 4, 5, 6, 7, 7);
    EXPECT_EQ(written(), 0x7F);
    for (int item = 0; item < 7; ++item) {
        video::reset();
        update_display(&software, 1, 2, 3, 4, 5, 6, 7, item);
        EXPECT_EQ(written(), 1 << item) << "item " << item;
    }
}

TEST_F(UpdateDisplayTest, ReadoutsSwitchedOffAreNeverWritten) {
    software.display_a = 0;
    software.display_s = 0;
    update_display(&software, 1, 2, 3, 4, 5, 6, 7, 7);
    update_display(&software, 1, 2, 3, 4, 5, 6, 7, 4);
    update_display(&software, 1, 2, 3, 4, 5, 6, 7, 3);
    // 0x7F with bits 4 and 3 cleared is 0x67. The call for item 7 skips the two switched-off
    // places. The calls for items 4 and 3 write nothing.
    EXPECT_EQ(written(), 0x7F & ~(1 << 4) & ~(1 << 3));
}

TEST_F(UpdateDisplayTest, SpeedsAreShownInTheChosenTimeUnit) {
    software.time = 60;
    software.a_time = 60;
    // Speeds are multiplied by the time setting of 60: 0.5 → 30.00, 0.25 → 15.00, 2 → 120.00.
    update_display(&software, 0, 0, 0, 0, 0.25f, 2, 0.5f, 7);
    EXPECT_EQ(screen_text::at(31, 16, 8), " 0030.00");  // FR
    EXPECT_EQ(screen_text::at(31, 17, 8), " 0015.00");  // CurFR
    EXPECT_EQ(screen_text::at(31, 18, 8), " 0120.00");  // aux
}

TEST_F(UpdateDisplayTest, PositionsGoOnRedAndSpeedsOnBlack) {
    update_display(&software, -1.25, 2, 3, 4, 5, 6, 7, 7);
    EXPECT_EQ(screen_text::at(29, 7, 10), "-0001.2500");
    EXPECT_TRUE(screen_text::all_attr(29, 13, 10, 0x4F));
    EXPECT_TRUE(screen_text::all_attr(31, 18, 8, 0x0F));
}

}  // namespace
