// Ticks the real-time tick lost while the machine moved reach the operator:
// on the row below the message line after the command that moved, never for
// standstill, and never in place of what the message line tells.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

#include "program_console_fixture.h"

namespace {

using LostTicksTest = ProgramConsoleTest;

constexpr int lost_ticks_row = 5;
std::string lost_ticks_line() { return screen_text::at(2, lost_ticks_row, 38); }

TEST_F(LostTicksTest, TheCountAppearsBelowTheMessageLineAfterTheMoveThatLostThem) {
    const std::uint64_t total_before = ticks_lost_in_motion();
    clock->lose(1000);  // while the machine stands still: no tick of a motion
    clock->after(100, [this] { clock->lose(312); });
    hold(make_right, 3000);
    run({key_right});
    EXPECT_EQ(lost_ticks_line(), "Tick Lost: 312 During The Last Move   ");
    EXPECT_TRUE(screen_text::all_attr(2, lost_ticks_row, 38, 0x0E)) << "yellow on black";

    clock->after(50, [this] { clock->lose(7); });
    c->ctrl.frate = 2;
    type({'m', 'x'});
    type_text("1.5");
    run({key_enter, key_enter});
    EXPECT_NEAR(c->world.x_pos, 1.5, 1e-9);
    EXPECT_EQ(lost_ticks_line(), "Tick Lost: 7 During The Last Move     ");

    c->ctrl.jog_type = 2;
    run({key_left});
    EXPECT_EQ(lost_ticks_line(), std::string(38, ' ')) << "a move that lost nothing says nothing";
    EXPECT_EQ(ticks_lost_in_motion() - total_before, 319u);
}

// A paused program must not look finished: the message line keeps the state
// of the machine and its program, and the lost ticks stand below it until
// the next key.
TEST_F(LostTicksTest, TheMessageLineKeepsTheStateOfTheMachine) {
    struct stop_case {
        const char* what;
        std::function<void()> prepare;  // program, scripted keys and the loss
        std::vector<int> keys;          // of the pass
        const char* message;
    };
    const stop_case cases[] = {
        {"a jog broken with Esc",
         [this] {
             clock->after(100, [this] {
                 clock->lose(3);
                 keys::deliver_raw(0x01);  // Esc
             });
             hold(make_right, 3000);
         },
         {key_right}, "Machine Break Commanded."},
        {"a program paused with P",
         [this] {
             load("G90 G1 X3 F1\nG1 Y1\nM30\n");
             pause_in(1, [this] { clock->lose(3); });
         },
         {'e', key_enter}, "Program Paused...<E>/<Alt-E> To Cont."},
        {"a program run to its end",
         [this] {
             load("G90 G1 X0.5 F1\nM30\n");
             clock->after(100, [this] { clock->lose(3); });
         },
         {'e', key_enter}, "Program Start"},
    };
    for (const stop_case& s : cases) {
        SCOPED_TRACE(s.what);
        SetUp();
        s.prepare();
        for (int k : s.keys) keys::push_console_key(k);
        main_loop_command(c.get());
        EXPECT_FALSE(keys::key_waiting()) << "keys left over";
        EXPECT_EQ(message_line(), s.message);
        EXPECT_EQ(lost_ticks_line(), "Tick Lost: 3 During The Last Move     ");

        run({'j'});  // a key that moves nothing
        EXPECT_EQ(lost_ticks_line(), std::string(38, ' '));
        EXPECT_EQ(message_line(), s.message);
        TearDown();
    }
}

}  // namespace
