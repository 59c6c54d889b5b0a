/*
 * Checks what control_screen draws on the emulated text screen, read back cell by cell through
 * screen_text. It covers the fixed layout of menu bar, frames, key menu and mode labels, and the
 * texts that follow fields of the soft_setup, control and gcode_setup records. Each fixture test
 * starts from a reset screen with hardware and software filled by define_data, and with a few
 * control and gcode fields set so the expected strings are fixed. control_text redraws the
 * changing texts over a screen already drawn, so several tests call it after a full draw to see
 * what a redraw overwrites or leaves behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "../utilities/screen_text.h"
#include "control/control.h"
#include "setup/setup.h"

namespace {

class ControlScreenTest : public ::testing::Test {
protected:
    // Runs before each test, and again by hand before each case of VariableTextsFollowTheRecords.
    // Only hardware and software pass through define_data; of ctrl and gcode, it sets just the
    // file name, pty and first tool text.
    void SetUp() override {
        video::reset();
        define_data(&hardware, &software);
        std::strcpy(ctrl.file, "NONE");
        // pty 1 shows Move(Abs); the relative case sets 0 to get (Rel).
        ctrl.pty = 1;
        std::strcpy(gcode.tool_dis[0], "NO TOOL");
    }
    void draw() { control_screen(&software, &pt, &ctrl, &gcode); }
    hard_setup hardware{};
    soft_setup software{};
    control ctrl{};
    gcode_setup gcode{};
    pos pt{};
};

TEST_F(ControlScreenTest, FixedLayout) {
    draw();
    using screen_text::at;
    using screen_text::attribute;
    using screen_text::character;
    // menu bar: blue field, light grey words, white first letters
    EXPECT_EQ(at(1, 1, 40), "  File     Setup     Operator     Help  ");
    // Columns 3, 12, 22 and 35 are the first letters of File, Setup, Operator and Help in the bar
    // text. They are 0x1F, against 0x17 at the second letter of File.
    for (int col : {3, 12, 22, 35}) EXPECT_EQ(attribute(col, 1), 0x1F) << col;
    EXPECT_EQ(attribute(4, 1), 0x17);
    // The high nibble of an attribute is the field colour. It is 1 from column 1 through 40 and 0
    // at column 41, which pins the bar to the left 40 columns.
    EXPECT_EQ(attribute(1, 1) >> 4, 1);
    EXPECT_EQ(attribute(40, 1) >> 4, 1);
    EXPECT_EQ(attribute(41, 1) >> 4, 0);
    // frames of the message line, the listing, the position and feed boxes
    struct corner {
        int col, row;
        unsigned char ch;
    };
    // Top-left and bottom-right corners: message line (1,2)-(40,4), listing (41,2)-(80,19),
    // position box (24,6)-(40,14), feed box (24,15)-(40,19).
    const corner corners[] = {{1, 2, 218},  {40, 2, 191},  {1, 4, 192},   {40, 4, 217},
                              {41, 2, 218}, {80, 2, 191},  {41, 19, 192}, {80, 19, 217},
                              {24, 6, 218}, {40, 14, 217}, {24, 15, 218}, {40, 19, 217}};
    for (const auto& c : corners) EXPECT_EQ(character(c.col, c.row), c.ch) << c.col << "," << c.row;
    EXPECT_EQ(character(42, 10), 26);
    // The position box frame is white on field colour 4, the same field found inside it; the feed
    // box frame stays white on black.
    EXPECT_EQ(attribute(24, 6), 0x4F);
    EXPECT_EQ(attribute(32, 10) >> 4, 4);  // red field inside the position box
    EXPECT_EQ(attribute(24, 15), 0x0F);
    // key menu
    EXPECT_EQ(at(2, 6, 9), "     Menu");
    const unsigned char arrows[] = {26, 27, 24, 25};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(character(3, 7 + i), arrows[i]);
    EXPECT_EQ(at(2, 7, 15), "<\x1A>......Jog +X");
    EXPECT_EQ(at(2, 11, 15), "<PgUp>...Jog +Z");
    EXPECT_EQ(at(2, 16, 21), "<I>......Inc(0.00000)");
    EXPECT_EQ(at(2, 25, 13), "<Esc>....Exit");
    // mode columns and texts
    EXPECT_EQ(at(24, 20, 25), "<V>...Const. Contour(OFF)");
    EXPECT_EQ(at(24, 21, 14), "<F5>..IO1(OFF)");
    EXPECT_EQ(at(54, 20, 26), "<O>...Coordinate Offset(M)");
    EXPECT_EQ(at(54, 21, 14), "<T>...Tool( 0)");
    EXPECT_EQ(at(54, 22, 15), "<R>...Move(Abs)");
    EXPECT_EQ(at(54, 23, 15), "<U>...Units(IN)");
    EXPECT_EQ(at(54, 24, 20), "<W>...W(N/A)        ");
    // The 25 cells from column 48 end at column 72, with the file name right-aligned in them, as
    // the PART1.TXT case shows at the same width.
    EXPECT_EQ(at(48, 1, 25), "G-Code File:         NONE");
    EXPECT_EQ(at(24, 25, 35), "Machine Configuration:    <DEFAULT>");
    // readouts, labels, placeholders of a switched-off auxiliary axis
    EXPECT_EQ(at(27, 7, 12), "X  0000.0000");
    EXPECT_EQ(at(27, 13, 12), "W <N/A>     ");
    EXPECT_TRUE(screen_text::all_attr(29, 13, 10, 0x4F));
    EXPECT_EQ(at(26, 16, 13), "   FR 0000.00");
    EXPECT_EQ(at(26, 17, 13), "CurFR 0000.00");
    EXPECT_EQ(at(26, 18, 13), " W FR <N/A>  ");
}

// Each case changes the records and names a screen text that must follow.
struct text_case {
    const char* what;
    std::function<void(soft_setup&, control&, gcode_setup&)> change;
    int col, row;
    const char* shown;
};

TEST_F(ControlScreenTest, VariableTextsFollowTheRecords) {
    // cs shows one higher in brackets, so 3 shows as (4) and 6 as (7). An expected text ending in
    // a blank, such as "(ON) " over "(OFF)", also proves that the longer old text's last letter
    // was cleared.
    const text_case cases[] = {
        {"cs 3", [](soft_setup&, control& c, gcode_setup&) { c.cs = 3; }, 77, 20, "(4)"},
        {"cs 6", [](soft_setup&, control& c, gcode_setup&) { c.cs = 6; }, 77, 20, "(7)"},
        {"mm", [](soft_setup& s, control&, gcode_setup&) { s.units = 2; }, 65, 23, "(MM)"},
        {"relative", [](soft_setup&, control& c, gcode_setup&) { c.pty = 0; }, 64, 22, "(Rel)"},
        {"tool", [](soft_setup&, control&, gcode_setup& g) { g.tnum = 7; }, 64, 21, "( 7)"},
        {"contour", [](soft_setup&, control& c, gcode_setup&) { c.cvv = 1; }, 44, 20, "(ON) "},
        {"output 2", [](soft_setup&, control& c, gcode_setup&) { c.M07 = 1; }, 33, 22, "(ON) "},
        {"output 4", [](soft_setup&, control& c, gcode_setup&) { c.M10 = 1; }, 33, 24, "(ON) "},
        {"slow jog", [](soft_setup&, control& c, gcode_setup&) { c.jog_type = 1; }, 14, 15, "(Slow)"},
        {"inc jog", [](soft_setup&, control& c, gcode_setup&) { c.jog_type = 2; }, 14, 15, "(Inc) "},
        {"increment", [](soft_setup&, control& c, gcode_setup&) { c.jog_inc = 0.5f; }, 14, 16, "(0.50000)"},
        {"inverted arrows", [](soft_setup& s, control&, gcode_setup&) { s.invert_arrows = 1; }, 11, 7, "Jog +Y"},
        {"inverted down", [](soft_setup& s, control&, gcode_setup&) { s.invert_arrows = 1; }, 11, 10, "Jog -X"},
        {"aux jog", [](soft_setup& s, control&, gcode_setup&) { s.a_status = 1, s.a_label = 'A'; }, 11, 14, "Jog -A"},
        {"follow y",
         [](soft_setup& s, control&, gcode_setup&) { s.a_status = 1, s.a_follow = 2; }, 60, 24, "W(Follow Y)   "},
        {"independent", [](soft_setup& s, control&, gcode_setup&) { s.a_status = 1; }, 60, 24, "W(Independent)"},
        {"program", [](soft_setup&, control& c, gcode_setup&) { std::strcpy(c.file, "PART1.TXT"); }, 48, 1,
         "G-Code File:    PART1.TXT"},
        {"output label", [](soft_setup& s, control&, gcode_setup&) { std::strcpy(s.io3_label, "SPN"); }, 30, 23,
         "SPN(OFF)"},
    };
    for (const auto& c : cases) {
        // Reruns SetUp before each change, resetting the screen and the fields it covers.
        SetUp();
        c.change(software, ctrl, gcode);
        draw();
        EXPECT_EQ(screen_text::at(c.col, c.row, static_cast<int>(std::strlen(c.shown))), c.shown) << c.what;
    }
}

// The full draw leaves "IO1(OFF)" from column 30 of row 21. A one-letter label must be padded to
// three cells so the redraw reads "A  (OFF)" with no "O1" left over.
TEST_F(ControlScreenTest, ShortOutputLabelDoesNotLeaveLettersOfTheOldOne) {
    draw();
    std::strcpy(software.io1_label, "A");
    control_text(&software, &pt, &ctrl, &gcode);
    EXPECT_EQ(screen_text::at(30, 21, 8), "A  (OFF)");
}

// With the axis on but display_a off, both the readout and the <N/A> placeholder are left out.
// Turning on display_a and display_as makes control_text fill both readouts, with -2.5 shown as
// -0002.5000.
TEST_F(ControlScreenTest, AuxiliaryReadoutOnlyWhenSwitchedOnAndPlaceholderOnlyWhenAxisOff) {
    software.a_status = 1;
    software.display_a = 0;
    draw();
    EXPECT_EQ(screen_text::at(29, 13, 10), "          ");  // neither readout nor <N/A>
    software.display_a = software.display_as = 1;
    pt.a_pos = -2.5;
    control_text(&software, &pt, &ctrl, &gcode);
    EXPECT_EQ(screen_text::at(29, 13, 10), "-0002.5000");
    EXPECT_EQ(screen_text::at(31, 18, 8), " 0000.00");
}

// control_text runs with a smaller window in force. print_at(1,1) then landing in screen cell
// (1,1) with 0x0F shows that it ended with the whole screen as window, white on black.
TEST_F(ControlScreenTest, ControlTextLeavesTheFullWindowInWhiteOnBlack) {
    draw();
    video::window(10, 10, 20, 20);
    control_text(&software, &pt, &ctrl, &gcode);
    video::print_at(1, 1, "!");
    EXPECT_EQ(screen_text::character(1, 1), '!');
    EXPECT_EQ(screen_text::attribute(1, 1), 0x0F);
}

// The message is written from column 2 of row 3. The 34 blanks after " Short" show that the rest
// of the 40-column line was cleared of the longer message.
TEST(Message, ClearsTheLineBeforeWriting) {
    video::reset();
    message("A long message of many characters here");
    message("Short");
    EXPECT_EQ(screen_text::at(1, 3, 40), " Short" + std::string(34, ' '));
    EXPECT_EQ(screen_text::attribute(2, 3), 0x0F);
}

}  // namespace
