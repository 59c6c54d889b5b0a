/*
 * Tests how the default source turns curses input into console codes and when a lone Esc is let
 * through. It also checks where Ctrl-E goes, the protocol's enter and leave sequences, and the
 * tables that map console and Linux input codes to make codes.
 */
#include <curses.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_capture.h"
#include "platform/keys_sources.h"

namespace {

using TerminalKeys = KeyCapture;

TEST_F(TerminalKeys, ConsoleCodesOfPlainKeysEscAndAlt) {
    struct typing_case {
        std::vector<int> input;
        std::vector<int> console;
    };
    // Esc before a letter or Backspace is Alt, giving the same codes as the protocol's Alt keys,
    // but Esc before a digit stays two keys; 127 and KEY_BACKSPACE both give 8.
    const typing_case cases[] = {
        {{'a', 'Z', '7', '\n'}, {'a', 'Z', '7', 13}},
        {{KEY_F(1), KEY_F(10), KEY_HOME, KEY_NPAGE}, {1059, 1068, 1071, 1081}},
        {{27, 'e'}, {1018}},
        {{27, 'F'}, {1033}},
        {{27, 127}, {1014}},
        {{27, '1'}, {27, '1'}},
        {{127, KEY_BACKSPACE}, {8, 8}},
    };
    for (const typing_case& c : cases) {
        double now = 0;
        // The inputs come 1 ms apart, so Esc and the key after it arrive well within the Alt
        // delay.
        for (int ch : c.input) keys::feed_terminal(ch, now += 0.001);
        keys::poll_terminal(now + 0.001);
        EXPECT_EQ(console_keys(), c.console) << "first input " << c.input.front();
        // A poll 5 s on lets anything still waiting come out before the next case.
        keys::poll_terminal(now + 5);
    }
}

TEST_F(TerminalKeys, ALoneEscWaitsForTheAltDelay) {
    keys::feed_terminal(27, 1.0);
    // 20 ms after Esc nothing has come out; by 60 ms Esc goes out alone.
    keys::poll_terminal(1.02);
    EXPECT_TRUE(console_keys().empty());
    keys::poll_terminal(1.06);
    EXPECT_EQ(console_keys(), std::vector<int>{27});
}

TEST_F(TerminalKeys, CtrlEGoesToItsHandlerAlsoDuringAMove) {
    static int presses;
    presses = 0;
    keys::set_ctrl_e_handler([] { ++presses; });
    keys::feed_terminal(5, 0);
    hook();
    keys::feed_terminal(5, 0.1);
    EXPECT_EQ(presses, 2);
    EXPECT_TRUE(console_keys().empty());
    EXPECT_TRUE(captured().empty());
    // With no handler and no sink, Ctrl-E is an ordinary console key.
    keys::set_ctrl_e_handler(nullptr);
    keys::remove_raw_sink();
    keys::feed_terminal(5, 0.2);
    EXPECT_EQ(console_keys(), std::vector<int>{5});
}

// A console that waits for a key with the E-stop input off asks to hear of
// Ctrl-E, so that it can say the press stopped nothing; a dialog, or a move,
// never gets it as a key.
TEST_F(TerminalKeys, CtrlEWakesTheConsoleOnlyWhileItAsks) {
    keys::set_ctrl_e_handler([] {});
    const unsigned before = keys::ctrl_e_presses();
    keys::feed_terminal(5, 0);
    EXPECT_TRUE(console_keys().empty()) << "not asked";
    keys::ctrl_e_to_console(true);
    keys::feed_terminal(5, 0.1);
    EXPECT_EQ(console_keys(), std::vector<int>{5});
    hook();
    keys::feed_terminal(5, 0.2);
    EXPECT_TRUE(console_keys().empty()) << "during a move";
    keys::ctrl_e_to_console(false);
    // All three presses are counted, whether or not they reached the console.
    EXPECT_EQ(keys::ctrl_e_presses() - before, 3u);
}

TEST_F(TerminalKeys, UnknownSequencesAreDropped) {
    feed("\x1b[?62;22c", 0);  // the answer to a device attributes query
    feed("\x1b[200~", 0);     // the start of a paste
    feed("\x1b[I", 0);        // focus in
    EXPECT_TRUE(console_keys().empty());
    feed("\x1b[5~", 0.1);     // PgUp, when curses passes it on undecoded
    EXPECT_EQ(console_keys(), std::vector<int>{1073});
}

TEST_F(TerminalKeys, EnterAndLeaveSwitchTheProtocolOnlyForTheTerminalSources) {
    // Entering pushes flags 15, queries them and turns on focus reports; leaving undoes both. The
    // source stays inferred until the terminal answers.
    EXPECT_EQ(keys::terminal_enter_sequence(), "\x1b[>15u\x1b[?u\x1b[?1004h");
    EXPECT_EQ(keys::terminal_leave_sequence(), "\x1b[?1004l\x1b[<u");
    EXPECT_EQ(keys::current_source(), keys::source_kind::inferred);
}

TEST_F(TerminalKeys, EvdevThatCannotBeOpenedIsAnError) {
    std::string error;
    EXPECT_FALSE(keys::start_source("evdev:/nonexistent/event9", &error));
    EXPECT_NE(error.find("/nonexistent/event9"), std::string::npos) << error;
}

TEST_F(TerminalKeys, CodeTables) {
    const std::pair<int, int> console_to_make[] = {
        {27, 0x01}, {'-', 0x0C}, {'=', 0x0D}, {'+', 0x0D}, {'q', 0x10}, {'P', 0x19},
        {'f', 0x21}, {'s', 0x1F}, {' ', 0x39}, {13, 0x1C}, {8, 0x0E}, {1072, 0x48},
        {1081, 0x51}, {1018, 0x12}, {'\\', 0x2B}, {'/', 0x35}, {0x7F0, 0},
    };
    // '=' and '+' share one key; an unknown code gives 0.
    for (auto [console, make] : console_to_make) EXPECT_EQ(keys::make_code_of(console), make) << console;
    const std::pair<int, int> linux_to_make[] = {
        {1, 0x01},  {12, 0x0C},  {13, 0x0D},  {57, 0x39},  {74, 0x4A},  {78, 0x4E},   {103, 0x48},
        {108, 0x50}, {105, 0x4B}, {106, 0x4D}, {104, 0x49}, {109, 0x51}, {96, 0x1C},  {240, 0},
    };
    // The low codes shown equal their make codes; the arrows, PgUp, PgDn and 96, keypad Enter, are
    // remapped; 240 gives 0.
    for (auto [code, make] : linux_to_make) EXPECT_EQ(keys::evdev_make_code(code), make) << code;
}

}  // namespace
