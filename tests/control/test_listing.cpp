// The program listing and the program-control box on the screen buffer.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "../support/temp_folder.h"
#include "../utilities/screen_text.h"
#include "console_fixture.h"
#include "control/control.h"
#include "gcode/gcode.h"
#include "gcode/runner.h"
#include "platform/keys.h"
#include "utilities/utilities.h"

namespace {

// The listing spans columns 43 to 78, 36 characters wide, and listed() reads exactly that span.
// The current-line arrow sits one column to its left, at 42.
constexpr int listing_left = 43, listing_width = 36;

// Every test starts from reset runner and G-code state and a fresh console with the control screen
// drawn. TearDown drops any keys a test left queued and closes the loaded program.
class ListingTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_runner_state();
        reset_gcode_state();
        c = console_at_start();
        control_screen(&c->software, &c->pt, &c->ctrl, &c->gcode);
        video::save_rect(43, 17, 78, 17, c->buffer3);
    }
    void TearDown() override {
        keys::clear_console_keys();
        close_program();
    }
    // The ASSERT returns only from this helper, so after a failed load the calling test goes on
    // and fails on its own checks.
    void load(const std::string& text) {
        TempFolder::write("P.TXT", text);
        ASSERT_TRUE(load_program_path(c.get(), "P.TXT"));
    }
    // Lines "L01" .. "Lnn", one per line.
    static std::string numbered_lines(int n) {
        std::string text;
        // Each line is four bytes with its newline, so n = 3 gives L01, L02 and L03, and line k
        // starts at byte 4 × (k − 1).
        for (int i = 1; i <= n; ++i) text += (i < 10 ? "L0" : "L") + std::to_string(i) + "\n";
        return text;
    }
    static std::string listed(int row) {
        std::string text = screen_text::at(listing_left, row, listing_width);
        // Trims trailing blanks and NUL cells. The length 2 keeps the NUL in the set, which a
        // plain two-character literal would cut off. An all-blank row gives npos + 1 = 0, the
        // empty string.
        return text.substr(0, text.find_last_not_of(std::string(" \0", 2)) + 1);
    }
    static std::string message_line() {
        std::string text = screen_text::at(2, 3, 38);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    // Program control with the given keys, then Esc.
    void program_control_keys(std::initializer_list<int> codes) {
        // Esc goes last so that program_control leaves after handling the given keys.
        for (int k : codes) keys::push_console_key(k);
        keys::push_console_key(key_esc);
        program_control(c.get());
    }

    TempFolder folder;
    std::unique_ptr<console_state> c;
};

TEST_F(ListingTest, NewProgramListsAtRowsTenToTwelve) {
    load("G1 X1\nG1 Y2\nM30\n");
    EXPECT_EQ(listed(10), "G1 X1");
    EXPECT_EQ(listed(11), "G1 Y2");
    EXPECT_EQ(listed(12), "M30");
    // Rows 4 to 17 form the listing window; with the first line current, every row above row 10
    // stays empty.
    for (int row : {4, 5, 6, 7, 8, 9, 13, 14, 15, 16, 17}) EXPECT_EQ(listed(row), "") << "row " << row;
    EXPECT_EQ(screen_text::character(42, 10), 26);  // the arrow at the current line
}

TEST_F(ListingTest, LongLinesShowTheirFirst36Characters) {
    const std::string fifty(50, 'X');
    const std::string long_line = "G1" + std::string(250, ' ') + "X1";
    // The second line is 254 characters ending in CRLF. Past column 36 it holds only blanks, so
    // its row trims to G1, and M30 still lands on the next row.
    load(fifty + "\n" + long_line + "\r\nM30\n");
    EXPECT_EQ(listed(10), fifty.substr(0, 36));
    EXPECT_EQ(listed(11), "G1");  // one row per line, however long
    EXPECT_EQ(listed(12), "M30");
}

TEST_F(ListingTest, SkipForwardAtTheEndStays) {
    load("A1\nA2\nA3\n");
    // Down then P skip from A1 to A3. A further Down at the last line reports the end and moves
    // nothing.
    program_control_keys({key_down, 'P'});
    EXPECT_EQ(listed(10), "A3");
    EXPECT_EQ(message_line(), "Skipped Forward");
    program_control_keys({key_down});
    EXPECT_EQ(message_line(), "End Of Program");
    EXPECT_EQ(listed(10), "A3");
    EXPECT_EQ(listed(9), "A2");
    // A3 starts at byte 6, since each line is three bytes.
    EXPECT_EQ(runner.fpos1, 6);
    EXPECT_EQ(std::ftell(runner.ifp), 6);
}

TEST_F(ListingTest, SkipBackAtTheStart) {
    load("A1\nA2\n");
    program_control_keys({key_up});
    EXPECT_EQ(message_line(), "Beginning Of Program");
    EXPECT_EQ(listed(10), "A1");
}

TEST_F(ListingTest, TenForwardOneBack) {
    load(numbered_lines(20));
    // Ten Downs make L11 current; the window shows six lines above it and seven below.
    program_control_keys({key_down, key_down, key_down, key_down, key_down, key_down, key_down, key_down, key_down,
                          key_down});
    EXPECT_EQ(listed(10), "L11");
    EXPECT_EQ(listed(4), "L05");
    EXPECT_EQ(listed(17), "L18");
    program_control_keys({'H'});
    EXPECT_EQ(message_line(), "Skipped Back");
    for (int row = 4; row <= 17; ++row) {
        const int line = row;  // L04 at row 4 ... L17 at row 17
        EXPECT_EQ(listed(row), (line < 10 ? "L0" : "L") + std::to_string(line)) << "row " << row;
    }
    // L10 follows nine lines of four bytes, so it starts at byte 36.
    EXPECT_EQ(runner.fpos1, 9 * 4);
    // skipping moved the reading position only: a run starts at L10
    EXPECT_EQ(std::ftell(runner.ifp), 9 * 4);
}

TEST_F(ListingTest, OtherKeysAreIgnoredAndTheBoxLeavesNoTrace) {
    load("A1\nA2\n");
    std::vector<video::cell> before(video::rows * video::columns), after(before.size());
    video::snapshot(before.data());
    // Lower-case p and h, x and F1 change nothing, and Esc puts back every cell the box covered.
    program_control_keys({'p', 'h', 'x', key_f1});
    video::snapshot(after.data());
    EXPECT_EQ(after, before);
}

TEST_F(ListingTest, NoProgramLoaded) {
    keys::push_console_key('x');
    // Even without a loaded program, the call consumes the waiting key.
    program_control(c.get());
    EXPECT_FALSE(keys::key_waiting());
}

TEST_F(ListingTest, RewindDuringAPauseEndsTheProgram) {
    load("V1=5\nM0\nX1\nM30\n");
    // Enter confirms the run; the program stops at M0 after V1=5 has set variable 1.
    keys::push_console_key(key_enter);
    run_loaded_program(c.get(), false);
    EXPECT_EQ(c->msg, gcode_stopped);
    EXPECT_EQ(c->ctrl.M00, 1);
    EXPECT_EQ(message_line(), "Program Paused...<E>/<Alt-E> To Cont.");
    EXPECT_EQ(listed(10), "M0");
    EXPECT_EQ(get_var(1, 0, 2), 5);

    // Rewinding during the pause resets the variables as well as the file position, so variable 1
    // reads 0 again.
    program_control_keys({'r'});
    EXPECT_EQ(message_line(), "Program Start");
    EXPECT_EQ(listed(10), "V1=5");
    EXPECT_EQ(get_var(1, 0, 2), 0);
    EXPECT_EQ(interpreter.init_M30, 1);
    EXPECT_EQ(runner.fpos1, 0);
}

TEST_F(ListingTest, RunFollowsTheListingToProgramStart) {
    load("V1=5\nV2=6\nM30\n");
    keys::push_console_key(key_enter);
    run_loaded_program(c.get(), false);
    EXPECT_EQ(c->msg, gcode_end);
    EXPECT_EQ(message_line(), "Program Start");
    EXPECT_EQ(listed(10), "V1=5");
    EXPECT_EQ(listed(9), "");
    EXPECT_EQ(screen_text::at(48, 2, 25).find("WARNING"), std::string::npos);  // the warning row is restored
}

TEST_F(ListingTest, LineByLineEscAtContinuePauses) {
    load("V1=1\nV2=2\nV3=3\n");
    // In line-by-line mode, Enter, Enter and Esc leave V1 and V2 run and V3 not run, with V3
    // current and every key consumed.
    for (int k : {key_enter, key_enter, key_esc}) keys::push_console_key(k);
    run_loaded_program(c.get(), true);
    EXPECT_EQ(c->msg, gcode_stopped);
    EXPECT_EQ(listed(10), "V3=3");
    EXPECT_EQ(get_var(2, 0, 2), 2);
    EXPECT_EQ(get_var(3, 0, 2), 0);
    EXPECT_FALSE(keys::key_waiting());
}

TEST_F(ListingTest, DeclinedRunLeavesTheScreen) {
    load("V1=1\n");
    std::vector<video::cell> before(video::rows * video::columns), after(before.size());
    video::snapshot(before.data());
    // Esc declines the run, so no screen cell changes and V1 never executes.
    keys::push_console_key(key_esc);
    run_loaded_program(c.get(), false);
    video::snapshot(after.data());
    EXPECT_EQ(after, before);
    EXPECT_EQ(get_var(1, 0, 2), 0);
}

}  // namespace
