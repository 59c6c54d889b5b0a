// A console as start-up leaves it, on the screen buffer, driving the
// simulated machine in virtual time: keys are injected into the console's
// queue (and, for held jog keys, into the key state the hook reads), and
// scripted actions run at given ticks of a move.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../kernel/motion_fixture.h"
#include "../utilities/screen_text.h"
#include "console_fixture.h"
#include "control/control.h"
#include "kernel/kernel.h"
#include "platform/keys.h"
#include "platform/port.h"
#include "platform/screen.h"
#include "platform/sim.h"
#include "setup/setup.h"
#include "utilities/utilities.h"

// Set-1 make codes of the jog keys, for holding them down.
constexpr int make_right = 0x4D, make_left = 0x4B, make_up = 0x48, make_down = 0x50;

class ConsoleMachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        c = console_at_start();
        c->gcode.tnum_max = 99;
        sim = std::make_unique<SimMachine>(wiring_for(c->hardware));
        clock = std::make_unique<ScriptedTick>();
        clock->start(1.0 / c->software.dt);
        sim->set_clock(clock.get());
        use_port(sim.get());
        use_tick_source(clock.get());
        reset_motion_state();
        key.store(0);
        jogging.store(0);
        clear_data_bits(&c->hardware);
        for (int output = 1; output <= 4; ++output) switch_output(&c->hardware, output, false);
        control_screen(&c->software, &c->pt, &c->ctrl, &c->gcode);
    }
    void TearDown() override {
        restore_key();
        for (int code = 1; code < 0x80; ++code)
            if (keys::held(code)) keys::deliver_raw(code | 0x80);
        keys::clear_console_keys();
        use_port(nullptr);
        use_tick_source(nullptr);
    }

    static void type(std::initializer_list<int> codes) {
        for (int k : codes) keys::push_console_key(k);
    }
    static void type_text(const char* text) {
        for (const char* p = text; *p; ++p) keys::push_console_key(*p);
    }
    // One pass of the main loop on the keys typed so far; they must all be used.
    void run(std::initializer_list<int> codes) {
        type(codes);
        main_loop_command(c.get());
        EXPECT_FALSE(keys::key_waiting()) << "keys left over";
    }
    // Holds a jog key (its make code) from now on and lets it go `ticks` later.
    void hold(int make, long ticks) {
        keys::deliver_raw(make);
        clock->after(ticks, [make] { keys::deliver_raw(make | 0x80); });
    }
    // Turns the limit switches on, with switches `length` apart on every
    // axis and every carriage in the middle between them.
    void switches(double length) {
        c->software.limit = 1;
        sim->set_wiring(wiring_for(c->hardware, length));
        for (int a = 0; a < SimMachine::axes; ++a) sim->set_position(a, length / 2);
    }

    // A text at a screen position.
    struct shown_text {
        int column, row;
        std::string text;
    };
    static bool shows(const shown_text& t) {
        return screen_text::at(t.column, t.row, static_cast<int>(t.text.size())) == t.text;
    }
    // Runs `dialog` (which waits for a key) on a thread of its own, waits
    // until the screen shows the first of `texts`, expects the others too,
    // then types `answer` and waits for the dialog to end. Returns false when
    // the first text never came.
    static bool answer_when_shown(const std::function<void()>& dialog, const std::vector<shown_text>& texts,
                                  std::initializer_list<int> answer) {
        std::thread t(dialog);
        bool shown = false;
        for (int i = 0; i < 2000 && !shown; ++i) {
            shown = shows(texts.front());
            if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (const shown_text& text : texts)
            EXPECT_TRUE(shows(text)) << "(" << text.column << ", " << text.row << ") shows \""
                                     << screen_text::at(text.column, text.row, static_cast<int>(text.text.size()))
                                     << "\" instead of \"" << text.text << "\"";
        type(answer);
        t.join();
        return shown;
    }
    // A box position of the standard dialog box as a screen position.
    static shown_text in_dialog(int x, int y, const std::string& text) {
        return {dialog_left - 1 + x, dialog_top - 1 + y, text};
    }

    static std::vector<video::cell> whole_screen() {
        std::vector<video::cell> cells(video::rows * video::columns);
        video::snapshot(cells.data());
        return cells;
    }
    // Travel of the motor of sim axis 0..3 since the sim started, unit.
    double motor(int axis) const { return sim->net_steps(axis) * sim->wiring().axis[axis].per_step; }
    int output_pins() const { return sim->control_levels(); }

    std::unique_ptr<console_state> c;
    // fresh ones for every SetUp(), which table cases call again
    std::unique_ptr<SimMachine> sim;
    std::unique_ptr<ScriptedTick> clock;
};

inline void expect_point(const pos& p, double x, double y, double z, double a, double tolerance = 1e-9) {
    EXPECT_NEAR(p.x_pos, x, tolerance);
    EXPECT_NEAR(p.y_pos, y, tolerance);
    EXPECT_NEAR(p.z_pos, z, tolerance);
    EXPECT_NEAR(p.a_pos, a, tolerance);
}
