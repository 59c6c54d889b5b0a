// Held-key jogs in the real program in a real terminal: whatever the
// terminal claims about key releases, a jog never outlives its key, and it
// never outlives the terminal either.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "../support/temp_folder.h"
#include "pin_trace.h"
#include "setup/setup.h"
#include "tmux_session.h"

namespace {

constexpr const char* ready_message = "Alt-(F,S,O,H) or F1 For Help.";
constexpr int x_row = 7;  // the X readout's row

// Answers to the keyboard-protocol query, typed into the program as a
// terminal would send them: without and with the flag that reports event
// types (1 disambiguate, 2 event types, 8 all keys as escape codes).
constexpr const char* answer_without_event_types = "\x1b[?1u";
constexpr const char* answer_with_event_types = "\x1b[?11u";
// Keys as the protocol sends them once it is on.
constexpr const char* right_pressed = "\x1b[1;1:1C";
constexpr const char* esc_pressed = "\x1b[27u";

class JogSafetyE2E : public ::testing::Test {
protected:
    static void send_bytes(const TmuxSession& t, const std::string& bytes) {
        std::string hex = "-H";
        char code[4];
        for (unsigned char c : bytes) {
            std::snprintf(code, sizeof code, " %02x", c);
            hex += code;
        }
        t.keys(hex);
    }
    static void step(const TmuxSession& t, const std::string& keys, const std::string& text) {
        t.keys(keys);
        ASSERT_TRUE(t.shows(text)) << "after " << keys << ":\n" << t.screen();
    }
    static double x_readout(const TmuxSession& t) { return std::stod(position_readout(t, x_row)); }
    // The X readout once it has stood still for a second; NaN when it was
    // still moving after `seconds`.
    static double settled_x(const TmuxSession& t, double seconds = 20) {
        using clock = std::chrono::steady_clock;
        const auto until = clock::now() + std::chrono::duration<double>(seconds);
        std::string last = position_readout(t, x_row);
        auto since = clock::now();
        while (clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::string now = position_readout(t, x_row);
            if (now != last) {
                last = now;
                since = clock::now();
            } else if (clock::now() - since >= std::chrono::seconds(1)) {
                return std::stod(last);
            }
        }
        return std::numeric_limits<double>::quiet_NaN();
    }
    static void leave(const TmuxSession& t) {
        step(t, "Escape", "Are You Sure You Want To Exit?");
        t.keys("Enter");
        ASSERT_EQ(t.exit_status(), 0);
    }

    TempFolder home;
};

// One tap of Right in slow mode (1 unit/s) ends within the assumed repeat
// delay of 0.75 s, whatever answer came; before, an answer without event
// types made the program wait for a release that never came, and the jog
// ran its whole 9999 units. An answer with them still cannot keep a jog
// going once its key falls silent.
TEST_F(JogSafetyE2E, ATapEndsWhateverTheTerminalAnswered) {
    struct answer_case {
        const char* what;
        const char* answer;
        const char* tap;  // bytes of the tap, as the terminal then sends it
    };
    const answer_case cases[] = {
        {"an answer without event types, a plain key", answer_without_event_types, "\x1b[C"},
        {"an answer with event types, a press whose release is lost", answer_with_event_types, right_pressed},
    };
    for (const answer_case& c : cases) {
        TempFolder machine;  // each case starts afresh, in fast jog mode
        TmuxSession t(QUILLON_BINARY, "--home " + machine.path());
        ASSERT_TRUE(t.shows(ready_message)) << c.what;
        send_bytes(t, c.answer);
        step(t, "j", "Jog(Slow)");
        send_bytes(t, c.tap);
        ASSERT_TRUE(TmuxSession::eventually([&] { return x_readout(t) > 0; })) << c.what << "\n" << t.screen();
        const double stopped = settled_x(t);
        EXPECT_GT(stopped, 0.3) << c.what;
        EXPECT_LT(stopped, 1.5) << c.what;
        leave(t);
    }
}

// Esc stops a held jog as it breaks any other motion, even while the key is
// still held (here: a repeat delay of 5 s keeps the silent press held).
TEST_F(JogSafetyE2E, EscStopsAHeldJog) {
    TmuxSession t(QUILLON_BINARY, "--home " + home.path() + " --repeat-delay 5000");
    ASSERT_TRUE(t.shows(ready_message));
    send_bytes(t, answer_with_event_types);
    step(t, "j", "Jog(Slow)");
    send_bytes(t, right_pressed);
    ASSERT_TRUE(TmuxSession::eventually([&] { return x_readout(t) > 0.2; })) << t.screen();
    const double at_esc = x_readout(t);
    send_bytes(t, esc_pressed);
    // the message line may be taken by a later message (lost ticks under
    // load), so the stop is judged by where the carriage came to rest: the
    // key is still held and repeats are not due for 5 s
    const double stopped = settled_x(t);
    EXPECT_LT(stopped - at_esc, 1) << "the jog ran on after Esc";
    leave(t);
}

// The terminal goes away, or a termination signal comes, during a held jog
// whose release the terminal would have reported: the program stops the
// machine as a break would, and ends as after a confirmed exit with the
// position it stopped at saved.
TEST_F(JogSafetyE2E, AHeldJogEndsWithItsTerminalOrASignal) {
    struct end_case {
        const char* what;
        int signal;  // 0: the terminal is closed
    };
    const end_case cases[] = {{"terminal closed", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    for (const end_case& c : cases) {
        TempFolder machine;
        const std::string trace = machine.path() + "/pins.vcd";
        TmuxSession t(QUILLON_BINARY, "--home " + machine.path() + " --trace " + trace + " --repeat-delay 5000");
        ASSERT_TRUE(t.shows(ready_message)) << c.what;
        send_bytes(t, answer_with_event_types);
        send_bytes(t, right_pressed);  // a fast jog, 3 unit/s
        ASSERT_TRUE(TmuxSession::eventually([&] { return x_readout(t) > 0.5; })) << c.what << "\n" << t.screen();
        const double seen = x_readout(t);
        const pid_t pid = t.program_pid();
        ASSERT_GT(pid, 0) << c.what;
        if (c.signal == 0)
            t.tmux("kill-session -t main");
        else
            kill(pid, c.signal);
        EXPECT_TRUE(TmuxSession::eventually([&] { return process_ended(pid); }, 2.0))
            << c.what << ": still running 2 s later";

        double saved = 0;
        std::ifstream(machine.path() + "/SCREEN.INI") >> saved;
        EXPECT_GT(saved, seen) << c.what;
        EXPECT_LT(saved, seen + 3) << c.what << ": stopped at once, not when the key fell silent";
        PinTrace pins(trace);
        EXPECT_NEAR(saved, pins.net_steps("X_STEP_pin2", "X_DIR_pin6") * 0.01, 0.0051)
            << c.what << ": the saved position is where the motor stopped";
    }
}

// Ctrl-E presses the simulated E-stop button. With the shipped settings its
// input is off: a held jog carries on, and the message line says why the
// press stopped nothing, at once when the console waits for a key, else when
// the jog ends. With the input on, the tick that reads the button makes no
// step edge after it.
TEST_F(JogSafetyE2E, CtrlEStopsAJogOnlyWithTheEStopInputOn) {
    constexpr const char* input_off = "E-Stop Input Off: Setup, Bit Settings";
    struct ctrl_e_case {
        const char* what;
        bool input_on;
        bool jogging;
    };
    const ctrl_e_case cases[] = {
        {"input off, waiting for a key", false, false},
        {"input off, during a jog", false, true},
        {"input on, during a jog", true, true},
    };
    for (const ctrl_e_case& c : cases) {
        TempFolder machine;  // current: SETUP.INI lands there
        if (c.input_on) {
            hard_setup h;
            soft_setup s;
            define_data(&h, &s);
            s.e_stop = 1;
            std::strcpy(s.password, "none");
            ASSERT_TRUE(save_setup(&h, &s, "SETUP.INI"));
        }
        const std::string trace = machine.path() + "/pins.vcd";
        TmuxSession t(QUILLON_BINARY, "--home " + machine.path() + " --trace " + trace + " --repeat-delay 5000");
        ASSERT_TRUE(t.shows(ready_message)) << c.what;
        if (!c.jogging) {
            step(t, "C-e", input_off);
            leave(t);
            continue;
        }
        send_bytes(t, answer_with_event_types);
        step(t, "j", "Jog(Slow)");
        send_bytes(t, right_pressed);  // held, and silent for the 5 s repeat delay
        ASSERT_TRUE(TmuxSession::eventually([&] { return x_readout(t) > 0.3; })) << c.what << "\n" << t.screen();
        const double at_ctrl_e = x_readout(t);
        t.keys("C-e");
        if (c.input_on) {
            ASSERT_TRUE(t.shows("<<Emergeny Stop>>")) << t.screen();
            t.keys("q");
        } else {
            ASSERT_TRUE(TmuxSession::eventually([&] { return x_readout(t) > at_ctrl_e + 0.3; }))
                << "the jog carries on\n" << t.screen();
            EXPECT_EQ(t.screen().find(input_off), std::string::npos) << "not before the jog ends";
            send_bytes(t, "\x1b[1;1:3C");  // Right released
            ASSERT_TRUE(t.shows(input_off)) << t.screen();
        }
        t.keys("C-e");
        leave(t);

        PinTrace pins(trace);
        const std::int64_t pressed = pins.first("ESTOP_pin11", true);
        ASSERT_GT(pressed, 0) << c.what;
        const std::vector<std::int64_t> edges = pins.changes("X_STEP_pin2");
        const auto after = std::count_if(edges.begin(), edges.end(), [&](std::int64_t e) { return e > pressed; });
        if (c.input_on)
            EXPECT_LE(after, 1) << "at most the edge of the tick that read the button before it was pressed";
        else
            // the readout already showed it run on; the sim notes the button
            // when the port is next read, so the count starts a little late
            EXPECT_GT(after, 20) << "a jog of 1 unit/s ran on";
    }
}

}  // namespace
