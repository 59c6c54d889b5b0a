// Ticks the real-time tick lost while the machine moved reach the operator:
// on the message line after the command that moved, never for standstill.
#include <gtest/gtest.h>

#include "test_manual_fixture.h"

namespace {

using LostTicksTest = ConsoleMachineTest;

std::string message_line() { return screen_text::at(2, 3, 38); }

TEST_F(LostTicksTest, TheCountReachesTheMessageLineAfterTheMoveThatLostThem) {
    const std::uint64_t total_before = ticks_lost_in_motion();
    clock->lose(1000);  // while the machine stands still: no tick of a motion
    clock->after(100, [this] { clock->lose(312); });
    hold(make_right, 3000);
    run({key_right});
    EXPECT_EQ(message_line(), "Tick Lost: 312 During The Last Move   ");

    message("");
    clock->after(50, [this] { clock->lose(7); });
    c->ctrl.frate = 2;
    type({'m', 'x'});
    type_text("1.5");
    run({key_enter, key_enter});
    EXPECT_NEAR(c->world.x_pos, 1.5, 1e-9);
    EXPECT_EQ(message_line(), "Tick Lost: 7 During The Last Move     ");

    message("");
    c->ctrl.jog_type = 2;
    run({key_left});
    EXPECT_EQ(message_line(), std::string(38, ' ')) << "a move that lost nothing says nothing";
    EXPECT_EQ(ticks_lost_in_motion() - total_before, 319u);
}

TEST_F(LostTicksTest, ALostTickOutranksTheBreakMessage) {
    clock->after(100, [this] {
        clock->lose(3);
        keys::deliver_raw(0x01);  // Esc
    });
    hold(make_right, 3000);
    run({key_right});
    EXPECT_EQ(message_line(), "Tick Lost: 3 During The Last Move     ");
}

}  // namespace
