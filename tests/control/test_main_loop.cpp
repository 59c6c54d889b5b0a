/*
 * Tests single passes of the control screen's main loop, driven by keys pushed into the console's
 * queue. One call of main_loop_command takes a key, plus any answers its dialog reads, and returns
 * whether the loop goes on. The tests cover the exit confirmation, type-ahead draining, the
 * refresh for keys that build no command, the K key, help, and handle_status for an emergency stop
 * and a break. BookkeepingTest checks position_bookkeeping, which for each key either rebuilds the
 * machine position from the point or the point from the machine position. Dialog tests compare
 * whole-screen snapshots to show that every covered cell is put back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "../support/temp_folder.h"
#include "console_fixture.h"
#include "../utilities/screen_text.h"
#include "control/control.h"
#include "kernel/kernel.h"
#include "platform/keys.h"
#include "platform/port.h"
#include "setup/setup.h"
#include "utilities/utilities.h"

namespace {

// A console as start-up leaves it, on the screen buffer, without the
// terminal and the one-second start-up box. Keys are injected into the
// console's queue.
class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        c = console_at_start();
        control_screen(&c->software, &c->pt, &c->ctrl, &c->gcode);
    }
    // Drops keys left in the queue so that they cannot reach the next test.
    void TearDown() override { keys::clear_console_keys(); }
    static void type(std::initializer_list<int> codes) {
        for (int k : codes) keys::push_console_key(k);
    }
    static std::vector<video::cell> whole_screen() {
        std::vector<video::cell> cells(video::rows * video::columns);
        video::snapshot(cells.data());
        return cells;
    }
    std::unique_ptr<console_state> c;
};

// Each case opens the confirmation with Esc and then answers it. Esc goes on, while Enter or Space
// ends the loop. y and F1 are consumed without answering, as is n.
TEST_F(MainLoopTest, ExitNeedsConfirmation) {
    struct exit_case {
        std::initializer_list<int> answer;
        bool goes_on;
    };
    const exit_case cases[] = {
        {{key_esc}, true}, {{key_enter}, false}, {{key_space}, false}, {{'y', key_f1, key_esc}, true},
        {{'n', key_enter}, false},
    };
    for (const auto& e : cases) {
        auto before = whole_screen();
        type({key_esc});
        type(e.answer);
        EXPECT_EQ(main_loop_command(c.get()), e.goes_on);
        // kp goes back to 0 when the loop goes on and keeps the Esc when it ends.
        EXPECT_EQ(c->kp, e.goes_on ? 0 : key_esc);
        EXPECT_FALSE(keys::key_waiting());
        EXPECT_EQ(whole_screen(), before) << "the dialog's cells are restored";
    }
}

// One drain removes 20 of the 25 queued keys, leaving 5.
TEST_F(MainLoopTest, TypeAheadIsDrainedTwentyKeysAtATime) {
    for (int i = 0; i < 25; ++i) keys::push_console_key('j');
    drain_type_ahead();
    int left = 0;
    while (keys::key_waiting()) keys::read_key(), ++left;
    EXPECT_EQ(left, 5);
}

// q builds no command. The pass only redraws the readouts, so the feed-rate field overwrites the
// poked x while the message line keeps its text.
TEST_F(MainLoopTest, KeysWithoutABuiltCommandOnlyRefreshTheScreen) {
    video::poke(31, 16, 'x', 0x0F);
    message("kept");
    type({'q'});
    EXPECT_TRUE(main_loop_command(c.get()));
    EXPECT_EQ(screen_text::at(31, 16, 8), " 0000.00");
    EXPECT_EQ(screen_text::at(2, 3, 4), "kept");
    EXPECT_EQ(c->msg, 1);
}

TEST_F(MainLoopTest, KShowsTheKeySourceAgain) {
    for (int k : {'K', 'k'}) {
        message("");
        type({k});
        EXPECT_TRUE(main_loop_command(c.get()));
        EXPECT_EQ(screen_text::at(2, 3, 6), "Keys: ");
    }
}

// Offsets of coordinate system 2 and a point that is not yet consistent with
// the machine position, so that either rule shows in the result.
class BookkeepingTest : public MainLoopTest {
protected:
    // The system-2 offsets are 10, 20, 30 and 40 and the machine position is 15, 25, 35 and 45.
    // Machine position less offset gives 5 on each axis, which differs from the point 1, 2, 3, 4.
    // Rule P therefore gives 11, 22, 33, 44 and rule W gives 5s.
    void SetUp() override {
        MainLoopTest::SetUp();
        c->ctrl.cs = 2;
        c->gcode.x_coord[2] = 10, c->gcode.y_coord[2] = 20, c->gcode.z_coord[2] = 30, c->gcode.a_coord[2] = 40;
        c->world = pos{15, 25, 35, 45, 0, 0, 0, 0};
        c->pt = pos{1, 2, 3, 4, 0, 0, 0, 0};
    }
    void expect(const pos& p, double x, double y, double z, double a) {
        EXPECT_DOUBLE_EQ(p.x_pos, x);
        EXPECT_DOUBLE_EQ(p.y_pos, y);
        EXPECT_DOUBLE_EQ(p.z_pos, z);
        EXPECT_DOUBLE_EQ(p.a_pos, a);
    }
};

// SetUp runs before each key because every key rewrites the machine position.
TEST_F(BookkeepingTest, RulePAbsoluteMakesWorldOffsetPlusPoint) {
    for (int kp : std::initializer_list<int>{'+', '=', '-', 'M', 'm', 'O', 'o', 'R', 'r', 'T', 't', 'Z', 'z',
                                             key_right, key_left, key_up, key_down, key_pgup, key_pgdn}) {
        SetUp();
        position_bookkeeping(c.get(), kp);
        expect(c->world, 11, 22, 33, 44);
        expect(c->pt, 1, 2, 3, 4);
    }
}

// Relative mode adds the point to the machine position, 15 + 1 = 16 and so on, and then clears the
// point.
TEST_F(BookkeepingTest, RulePRelativeAddsThePointToWorldAndClearsIt) {
    c->ctrl.pty = 0;
    position_bookkeeping(c.get(), key_right);
    expect(c->world, 16, 27, 38, 49);
    expect(c->pt, 0, 0, 0, 0);
}

// Rule W sets the point to machine position less offset, 15 − 10 = 5; in relative mode the point
// is set to 0 instead.
TEST_F(BookkeepingTest, RuleWDerivesThePointFromWorld) {
    for (int kp : std::initializer_list<int>{'E', 'e', key_alt_e, 'U', 'u', key_home, key_alt_o, key_alt_s,
                                             key_alt_f}) {
        SetUp();
        position_bookkeeping(c.get(), kp);
        expect(c->pt, 5, 5, 5, 5);
        expect(c->world, 15, 25, 35, 45);
    }
    c->ctrl.pty = 0;
    position_bookkeeping(c.get(), 'E');
    expect(c->pt, 0, 0, 0, 0);
}

TEST_F(BookkeepingTest, OtherKeysLeaveBothRecords) {
    for (int kp : std::initializer_list<int>{'A', 'a', 'F', 'f', 'I', 'i', 'J', 'j', 'P', 'p', 'V', 'v', 'W', 'w',
                                             key_f1, key_f5, key_f8, 'q', 0}) {
        position_bookkeeping(c.get(), kp);
        expect(c->world, 15, 25, 35, 45);
        expect(c->pt, 1, 2, 3, 4);
    }
}

// Outputs 1 and 3 are on and flagged, while output 4 is on at the pin only. Status 12 opens the
// emergency-stop box, which x closes. Only the flagged outputs go off, and the box leaves no
// trace.
TEST_F(MainLoopTest, EmergencyStopSwitchesOffOnlyTheOutputsThatAreOn) {
    switch_output(&c->hardware, 1, true);
    switch_output(&c->hardware, 3, true);
    switch_output(&c->hardware, 4, true);  // on at the pin, but its flag says off
    c->ctrl.M03 = 1;
    c->ctrl.M08 = 1;
    c->msg = 12;
    auto before = whole_screen();
    type({'x'});  // closes the emergency-stop box
    handle_status(c.get());
    EXPECT_EQ(c->ctrl.M03, 0);
    EXPECT_EQ(c->ctrl.M08, 0);
    // XOR with control_inverted turns the raw control-register read into pin levels.
    int levels = machine_port().read_control() ^ db25::control_inverted;
    EXPECT_EQ(levels & c->hardware.io1_bit, 0);
    EXPECT_EQ(levels & c->hardware.io3_bit, 0);
    EXPECT_NE(levels & c->hardware.io4_bit, 0);
    EXPECT_EQ(whole_screen(), before);
    // Switches output 4 off so it does not stay on after the test.
    switch_output(&c->hardware, 4, false);
}

TEST_F(MainLoopTest, BreakShowsItsMessage) {
    c->msg = 13;
    handle_status(c.get());
    EXPECT_EQ(screen_text::at(2, 3, 24), "Machine Break Commanded.");
}

// F1 and Alt-H open the same topic; the viewer takes the Esc that leaves it,
// so the pass does not go on to the exit confirmation.
TEST_F(MainLoopTest, HelpKeysOpenTopicOne) {
    TempFolder folder;
    TempFolder::write("help.hlp", "HelpTopic1\nthe main screen\n|");
    for (int k : {int(key_f1), int(key_alt_h)}) {
        auto before = whole_screen();
        // The help viewer takes the Esc, so the pass returns true with the help key in kp and no
        // key left.
        type({k, key_esc});
        EXPECT_TRUE(main_loop_command(c.get()));
        EXPECT_FALSE(keys::key_waiting());
        EXPECT_EQ(c->kp, k);
        EXPECT_EQ(whole_screen(), before);
    }
}

}  // namespace
