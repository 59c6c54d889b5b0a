/*
 * Checks the box-drawing helpers and the console window they rely on by drawing and then reading
 * cells back through screen_text. The fixture resets the screen before each test, so cells the
 * drawing should not touch are expected in the reset attribute 0x07. The dialog tests pin down
 * exact columns, rows, characters and colour attributes. The last test fixes how a window clips,
 * clears, wraps, scrolls and ignores cursor moves outside it.
 */
#include <gtest/gtest.h>

#include "platform/screen.h"
#include "screen_text.h"
#include "utilities/utilities.h"

namespace {

class BoxTest : public ::testing::Test {
protected:
    void SetUp() override { video::reset(); }
};

// The standard dialog box: frame one cell inside the window, lit top-left,
// shaded bottom-right, the outer ring left in the field colour.
TEST_F(BoxTest, StandardDialogGeometryAndColours) {
    dialog_box();
    // Attributes hold the background in the high nibble and the foreground in the low one. Both
    // use background 4, with foreground 0 on the lit top and left edges and 15 on the shaded ones.
    const int red_black = 0x40, red_white = 0x4F;
    struct corner {
        int col, row;
        unsigned char ch;
        int attr;
    };
    const corner corners[] = {{23, 20, 218, red_black}, {58, 20, 191, red_white},
                              {23, 23, 192, red_black}, {58, 23, 217, red_white}};
    for (const auto& c : corners) {
        EXPECT_EQ(screen_text::character(c.col, c.row), c.ch) << c.col << "," << c.row;
        EXPECT_EQ(screen_text::attribute(c.col, c.row), c.attr) << c.col << "," << c.row;
    }
    for (int col = 24; col <= 57; ++col) {
        EXPECT_EQ(screen_text::character(col, 20), 196);
        EXPECT_EQ(screen_text::attribute(col, 20), red_black);
        EXPECT_EQ(screen_text::character(col, 23), 196);
        EXPECT_EQ(screen_text::attribute(col, 23), red_white);
    }
    for (int row = 21; row <= 22; ++row) {
        EXPECT_EQ(screen_text::character(23, row), 179);
        EXPECT_EQ(screen_text::attribute(23, row), red_black);
        EXPECT_EQ(screen_text::character(58, row), 179);
        EXPECT_EQ(screen_text::attribute(58, row), red_white);
    }
    // outer ring: blanks on red; outside the window untouched
    for (int col = 22; col <= 59; ++col) {
        EXPECT_EQ(screen_text::at(col, 19, 1), " ");
        EXPECT_EQ(screen_text::attribute(col, 19) >> 4, 4);
        EXPECT_EQ(screen_text::attribute(col, 24) >> 4, 4);
    }
    EXPECT_EQ(screen_text::attribute(21, 21), 0x07);
    EXPECT_EQ(screen_text::attribute(60, 21), 0x07);
    EXPECT_EQ(screen_text::attribute(40, 25), 0x07);

    // the window stays on the box with white text on red
    screen_text::at(1, 1, 1);
    // print_at counts from the window's own 1-based origin at column 22, row 19, so (4, 3) lands
    // at screen column 22 + 3 = 25 and row 19 + 2 = 21.
    video::print_at(4, 3, "Hi");
    EXPECT_EQ(screen_text::at(25, 21, 2), "Hi");
    EXPECT_EQ(screen_text::attribute(25, 21), red_white);
}

TEST_F(BoxTest, DoubleBoxFrameIsWhollyInTheLineColour) {
    // The expectations read the last three arguments as background 4, line colour 14 and text
    // colour 15. The frame, one cell inside the given corners, is 0x4E, and the attribute left for
    // later text is 0x4F.
    double_box(30, 15, 50, 20, 4, 14, 15);
    const int attr = 0x4E;
    EXPECT_EQ(screen_text::character(31, 16), 201);
    EXPECT_EQ(screen_text::character(49, 16), 187);
    EXPECT_EQ(screen_text::character(31, 19), 200);
    EXPECT_EQ(screen_text::character(49, 19), 188);
    EXPECT_EQ(screen_text::character(40, 16), 205);
    EXPECT_EQ(screen_text::character(31, 17), 186);
    for (int col = 31; col <= 49; ++col) {
        EXPECT_EQ(screen_text::attribute(col, 16), attr);
        EXPECT_EQ(screen_text::attribute(col, 19), attr);
    }
    EXPECT_EQ(screen_text::attribute(49, 17), attr);
    EXPECT_EQ(video::text_attribute(), 0x4F);
}

TEST_F(BoxTest, SavedCellsComeBackWhole) {
    video::print_at(22, 19, "under the dialog");
    video::cell saved[dialog_cells];
    video::save_rect(dialog_left, dialog_top, dialog_right, dialog_bottom, saved);
    dialog_box();
    // dialog_box leaves the window on the box, so the whole screen is made the window again before
    // the saved cells go back.
    video::full_window();
    video::restore_rect(dialog_left, dialog_top, dialog_right, dialog_bottom, saved);
    EXPECT_EQ(screen_text::at(22, 19, 16), "under the dialog");
    // Row 20 was the top frame row; all 38 cells from column 22 to 59 must be back at 0x07.
    EXPECT_TRUE(screen_text::all_attr(22, 20, 38, 0x07));
}

// Console semantics the screens rely on.
TEST_F(BoxTest, WindowClipsClearsAndWrapsWithoutScrollingOnTheLastCell) {
    video::window(11, 6, 15, 7);  // 5 x 2
    video::text_background(4);
    // Clearing fills only the window with background 4, which is why column 16, just past it,
    // still reads 0x07 below.
    video::clear();
    video::put_text("abcdefghij");  // fills both rows exactly: no scroll
    EXPECT_EQ(screen_text::at(11, 6, 5), "abcde");
    EXPECT_EQ(screen_text::at(11, 7, 5), "fghij");
    video::put_char('k');  // now it scrolls
    EXPECT_EQ(screen_text::at(11, 6, 5), "fghij");
    // The top row is dropped, the old second row moves up, and the new bottom row holds k followed
    // by blanks.
    EXPECT_EQ(screen_text::at(11, 7, 5), "k    ");
    EXPECT_EQ(screen_text::at(10, 6, 1), " ");
    EXPECT_EQ(screen_text::attribute(16, 6), 0x07);
    video::go_to(9, 1);  // outside: ignored
    // Coordinates are window-relative: after k at column 1 of row 2 the cursor sits at (2, 2), and
    // the rejected move leaves it there.
    EXPECT_EQ(video::where_x(), 2);
    EXPECT_EQ(video::where_y(), 2);
}

}  // namespace
