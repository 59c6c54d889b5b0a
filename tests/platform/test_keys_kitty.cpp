/*
 * Tests decoding of the terminal's key protocol and the key source that runs on it. decode_kitty
 * turns parameters and a final byte into a make code, a console code and a press, repeat or
 * release. The fixture answers the flags query first so the source switches over, then feeds
 * sequences with times and polls as the terminal thread would. The hook's raw codes mark a release
 * as the make code plus 0x80.
 */
#include <curses.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "key_capture.h"
#include "platform/keys_sources.h"

namespace {

using keys::key_action;

// Parameters are the key, then modifiers as one plus Shift 1, Alt 2, Ctrl 4 and Caps Lock 64, then
// after a colon 1 press, 2 repeat or 3 release; every release gives console -1.
TEST(KittyDecode, KeysModifiersAndEvents) {
    struct decode_case {
        const char* params;
        char final_byte;
        int make;
        int console;
        key_action action;
    };
    // Arrows and F1 also come with legacy final bytes and key number 1 or none, while '~' carries
    // PgUp, PgDn and the function keys by number.
    const decode_case cases[] = {
        {"97", 'u', 0x1E, 'a', key_action::press},
        {"97;2", 'u', 0x1E, 'A', key_action::press},
        {"97;65", 'u', 0x1E, 'A', key_action::press},      // Caps Lock
        {"97;66", 'u', 0x1E, 'a', key_action::press},      // Caps Lock and Shift
        {"101;3", 'u', 0x12, 1018, key_action::press},     // Alt-E
        {"102;1:2", 'u', 0x21, 'f', key_action::repeat},
        {"102;1:3", 'u', 0x21, -1, key_action::release},
        {"45", 'u', 0x0C, '-', key_action::press},
        {"61:43;2", 'u', 0x0D, '+', key_action::press},    // Shift-= with its shifted key
        {"61;2", 'u', 0x0D, '+', key_action::press},       // the same without it
        {"45;1:3", 'u', 0x0C, -1, key_action::release},
        {"57412;1:3", 'u', 0x4A, -1, key_action::release}, // keypad -
        {"57413", 'u', 0x4E, '+', key_action::press},      // keypad +
        {"57419;1:1", 'u', 0x48, 1072, key_action::press}, // keypad Up
        {"27", 'u', 0x01, 27, key_action::press},
        {"13", 'u', 0x1C, 13, key_action::press},
        {"127;3", 'u', 0x0E, 1014, key_action::press},     // Alt-Backspace
        {"32;1:3", 'u', 0x39, -1, key_action::release},
        {"", 'A', 0x48, 1072, key_action::press},
        {"1;1:3", 'A', 0x48, -1, key_action::release},
        {"1;1:2", 'D', 0x4B, 1075, key_action::repeat},
        {"1;1:3", 'C', 0x4D, -1, key_action::release},
        {"5;1:3", '~', 0x49, -1, key_action::release},     // PgUp
        {"6", '~', 0x51, 1081, key_action::press},         // PgDn
        {"", 'P', 0x3B, 1059, key_action::press},          // F1
        {"15", '~', 0x3F, 1063, key_action::press},        // F5
        {"21;1:3", '~', 0x44, -1, key_action::release},    // F10
    };
    for (const decode_case& c : cases) {
        keys::key_event event;
        ASSERT_TRUE(keys::decode_kitty(c.params, c.final_byte, &event)) << c.params << c.final_byte;
        EXPECT_EQ(event.make, c.make) << c.params << c.final_byte;
        EXPECT_EQ(event.console, c.console) << c.params << c.final_byte;
        EXPECT_EQ(event.action, c.action) << c.params << c.final_byte;
    }
}

// Each of these must be refused: a device attributes answer, codes and final bytes with no key, a
// paste start and a private marker.
TEST(KittyDecode, NotAKey) {
    keys::key_event event;
    for (auto [params, final_byte] : {std::pair<const char*, char>{"?62;22", 'c'}, {"57441", 'u'}, {"2;5", 'E'},
                                      {"200", '~'}, {">1", 'u'}, {"1;1:3", 'Z'}})
        EXPECT_FALSE(keys::decode_kitty(params, final_byte, &event)) << params << final_byte;
}

TEST(KittyDecode, CtrlE) {
    keys::key_event event;
    // Modifier 5 is Ctrl, so e gives 5, the ASCII Ctrl-E, and sets the Ctrl-E flag.
    ASSERT_TRUE(keys::decode_kitty("101;5", 'u', &event));
    EXPECT_TRUE(event.ctrl_e);
    EXPECT_EQ(event.console, 5);
}

class Kitty : public KeyCapture {
protected:
    void SetUp() override {
        KeyCapture::SetUp();
        // 15 matches the flags that the enter sequence pushes.
        feed("\x1b[?15u", 0);  // the terminal answers the query
    }
    // Holds Up from 0 to `until`: the press, and the protocol's repeats from
    // 0.5 s every 30 ms, with the terminal thread's polls in between.
    static void hold_up(double until) {
        feed("\x1b[1;1:1A", 0);
        double next_repeat = 0.5;
        // From 0.5 s a repeat comes every 30 ms, about 150 of them before 5 s, with a poll every
        // 10 ms.
        for (double t = 0.01; t < until; t += 0.01) {
            if (t >= next_repeat) {
                feed("\x1b[1;1:2A", t);
                next_repeat += 0.03;
            }
            keys::poll_terminal(t);
        }
    }
};

TEST_F(Kitty, TheAnswerToTheQuerySwitchesTheSourceOn) {
    EXPECT_EQ(keys::current_source(), keys::source_kind::kitty);
}

TEST_F(Kitty, AHeldJogKeyStaysHeldWhileItRepeatsUntilTheTerminalReleasesIt) {
    hook();
    hold_up(5);
    EXPECT_TRUE(keys::held(0x48));
    feed("\x1b[1;1:3A", 5.0);
    EXPECT_FALSE(keys::held(0x48));
    // 0xC8 is Up's 0x48 plus the release bit; exactly one of them means no release was inferred
    // during the repeats.
    EXPECT_EQ(captured().back(), 0xC8);
    EXPECT_EQ(std::count(captured().begin(), captured().end(), 0xC8), 1) << "released once, by the terminal";
    EXPECT_TRUE(console_keys().empty());
}

TEST_F(Kitty, PressesReachTheConsoleAndReleasesDoNot) {
    // Two presses with their releases, then Alt-f; only the three presses come out.
    feed("\x1b[106u\x1b[106;1:3u\x1b[5~\x1b[5;1:3~\x1b[102;3u", 0);
    EXPECT_EQ(console_keys(), (std::vector<int>{'j', 1073, 1033}));
}

TEST_F(Kitty, AnArrowCursesDecodedIsReleasedByTheProtocol) {
    hook();
    keys::feed_terminal(KEY_UP, 0);
    keys::feed_terminal('x', 0.1);  // the protocol's keys stay down when another one is pressed
    // Half a second on, Up is still down: on this source only its release sequence frees it.
    for (double t = 0.11; t < 0.6; t += 0.01) keys::poll_terminal(t);
    EXPECT_TRUE(keys::held(0x48));
    feed("\x1b[1;1:3A", 0.6);
    EXPECT_FALSE(keys::held(0x48));
}

TEST_F(Kitty, PastedTextGetsInferredReleases) {
    hook();
    keys::feed_terminal('-', 0);
    // A plain character brings no release event, so this release is inferred.
    keys::poll_terminal(1.0);
    EXPECT_FALSE(keys::held(0x0C));
}

TEST_F(Kitty, LosingTheFocusReleasesEveryKey) {
    feed("\x1b[1;1:1B\x1b[57413u", 0);
    EXPECT_TRUE(keys::held(0x50));
    EXPECT_TRUE(keys::held(0x4E));
    // ESC [ O is the focus-out report that ?1004h turns on.
    feed("\x1b[O", 0.1);
    EXPECT_FALSE(keys::held(0x50));
    EXPECT_FALSE(keys::held(0x4E));
}

TEST_F(Kitty, CtrlEPressesTheHandlerOnce) {
    // Static so that the lambda reaches it without a capture; it is reset because it lasts from
    // run to run.
    static int presses;
    presses = 0;
    keys::set_ctrl_e_handler([] { ++presses; });
    hook();
    feed("\x1b[101;5u\x1b[101;5:2u\x1b[101;5:3u", 0);
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(captured().empty());
}

}  // namespace
