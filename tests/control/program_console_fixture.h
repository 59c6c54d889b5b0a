// A console with a program open, on the screen buffer, driving the
// simulated machine in virtual time: E and Alt-E run it as the operator
// would, and the pause key can be pressed at a given moment of a move.
#pragma once
#include <string>

#include "../support/temp_folder.h"
#include "gcode/gcode.h"
#include "gcode/runner.h"
#include "test_manual_fixture.h"

class ProgramConsoleTest : public ConsoleMachineTest {
protected:
    void SetUp() override {
        reset_runner_state();
        reset_gcode_state();
        ConsoleMachineTest::SetUp();
        // the empty bottom row of the listing, as start-up keeps it
        video::save_rect(43, 17, 78, 17, c->buffer3);
    }
    void TearDown() override {
        close_program();
        ConsoleMachineTest::TearDown();
    }
    void load(const std::string& text) {
        TempFolder::write("P.TXT", text);
        ASSERT_TRUE(load_program_path(c.get(), "P.TXT"));
    }
    // The tick `seconds` of machine time from now.
    long ticks_in(double seconds) const { return static_cast<long>(seconds / c->software.dt); }
    // Presses P `seconds` from now, for a few ticks; `also` runs with the press.
    void pause_in(double seconds, const std::function<void()>& also = [] {}) {
        constexpr int make_p = 0x19;
        clock->after(ticks_in(seconds), [also] {
            also();
            keys::deliver_raw(make_p);
        });
        clock->after(ticks_in(seconds) + 10, [] { keys::deliver_raw(make_p | 0x80); });
    }
    static std::string message_line() {
        std::string text = screen_text::at(2, 3, 38);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    TempFolder folder;
};
