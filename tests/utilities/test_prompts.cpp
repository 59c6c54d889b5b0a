/*
 * Drives the input prompts by queueing key codes before each call, so a prompt reads its whole
 * entry at once and the test then checks the return code, the stored value and the echo at column
 * 10, row 5. The expected codes are 1 for a stored entry, 0 for an empty one, 2 for Esc, and
 * entry_refused for a number that does not parse whole, which also opens a box that waits for a
 * key. One test runs the prompt on a ScreenThread so that box can be read while it waits.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "../support/screen_thread.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "screen_text.h"
#include "utilities/utilities.h"

namespace {

// Prompts are driven by keys injected into the console's queue, exactly as
// the terminal thread hands them over.
class PromptTest : public ::testing::Test {
protected:
    // The cursor is placed at (10, 5) because prompts echo at the cursor and echo() reads from
    // there.
    void SetUp() override {
        keys::clear_console_keys();
        video::reset();
        video::go_to(10, 5);
    }
    // Keys a failing test left unread must not feed the next test.
    void TearDown() override { keys::clear_console_keys(); }
    static void type(std::initializer_list<int> codes) {
        for (int c : codes) keys::push_console_key(c);
    }
    // Casting through unsigned char keeps bytes above 127 from becoming negative key codes.
    static void type(const char* text) {
        while (*text) keys::push_console_key(static_cast<unsigned char>(*text++));
    }
    static std::string echo(int length = 10) { return screen_text::at(10, 5, length); }
};

TEST_F(PromptTest, EndingKeysStoreAndReturnOne) {
    for (int end : {key_enter, key_space, key_tab}) {
        video::reset();
        video::go_to(10, 5);
        float v = -1;
        type("12.5");
        type({end});
        EXPECT_EQ(get_value(&v), 1);
        EXPECT_FLOAT_EQ(v, 12.5f);
        // The trailing blank shows that the ending key itself is not echoed.
        EXPECT_EQ(echo(5), "12.5 ");
    }
}

TEST_F(PromptTest, EmptyEntryAndEscLeaveTheDestination) {
    float v = 3;
    char s[10] = "keep";
    type({key_enter});
    EXPECT_EQ(get_value(&v), 0);
    type("7");
    type({key_esc});
    // Esc returns 2 even with a digit typed. get_string likewise returns 2 on Esc and leaves its
    // buffer alone, and Tab on an empty get_string3 counts as an empty entry.
    EXPECT_EQ(get_value_all(&v), 2);
    type("ab");
    type({key_esc});
    EXPECT_EQ(get_string(s, 0), 2);
    type({key_tab});
    EXPECT_EQ(get_string3(s), 0);
    EXPECT_EQ(v, 3);
    EXPECT_STREQ(s, "keep");
}

TEST_F(PromptTest, ValueTakesDigitsAndPointsUpToSeven) {
    float v = 0;
    type("-1a2345678");  // minus and letter ignored; the eighth digit too
    type({key_enter});
    EXPECT_EQ(get_value(&v), 1);
    EXPECT_FLOAT_EQ(v, 1234567);
    EXPECT_EQ(echo(8), "1234567 ");
}

// A number entry is one number or nothing: what the text-to-number
// conversion would read only in part ("1-2" as 1) or as 0 ("-", ".") is
// refused with a box, and the destination keeps its value.
TEST_F(PromptTest, AnEntryThatIsNoWholeNumberIsRefused) {
    struct number_case {
        int (*prompt)(float*);
        const char* typed;
        int result;
        float stored;
    };
    const number_case cases[] = {
        {get_value_all, "-2.5", 1, -2.5f}, {get_value_all, "-.5", 1, -0.5f}, {get_value_all, "5.", 1, 5},
        {get_value_all, "-0", 1, 0},       {get_value, ".25", 1, 0.25f},     {get_value_all, "-", entry_refused, 7},
        {get_value_all, ".", entry_refused, 7},     {get_value_all, "-.-", entry_refused, 7},
        {get_value_all, "1-2", entry_refused, 7},   {get_value_all, "--1", entry_refused, 7},
        {get_value_all, "1.2.3", entry_refused, 7}, {get_value, ".", entry_refused, 7},
        {get_value, "1..", entry_refused, 7},
    };
    for (const number_case& n : cases) {
        SCOPED_TRACE(n.typed);
        // SetUp is called by hand so each case starts with an empty queue, a reset screen and the
        // cursor at (10, 5). The narrower window, colour and visible cursor set next let the
        // checks below see that a refusal box puts them back.
        SetUp();
        video::window(5, 3, 40, 10);
        video::text_attr(0x1E);
        video::show_cursor(true);
        float v = 7;
        type(n.typed);
        type({key_enter, 'q'});  // 'q' closes the box of a refused entry
        EXPECT_EQ(n.prompt(&v), n.result);
        EXPECT_FLOAT_EQ(v, n.stored);
        // On an accepted entry Enter finishes the prompt and 'q' stays queued; on a refusal the
        // box takes it, so a waiting key means result 1.
        EXPECT_EQ(keys::key_waiting(), n.result == 1) << "the box waits for a key";
        const video::text_state after = video::save_state();
        EXPECT_EQ(after.left, 5);
        EXPECT_EQ(after.bottom, 10);
        EXPECT_EQ(after.attr, 0x1E);
        EXPECT_TRUE(after.cursor_visible);
        // After reset these cells are blank, so three blanks mean the cells under the box were put
        // back.
        EXPECT_EQ(screen_text::at(dialog_left, dialog_top, 3), "   ") << "the box is gone again";
    }
}

TEST_F(PromptTest, TheRefusalSaysWhatWasTyped) {
    // With the prompt on its own thread, the test can type, read the box while it waits, and then
    // send the 'q' that closes it through finish.
    ScreenThread prompt([] {
        float v = 7;
        get_value_all(&v);
    });
    ScreenThread::type("1-2");
    ScreenThread::press({key_enter});
    ScreenThread::shows(dialog_left + 3, dialog_top + 2, "    Not A Number: 1-2");
    ScreenThread::shows(dialog_left + 3, dialog_top + 3, "    Old Value Kept   <Any Key>");
    prompt.finish({'q'});
}

TEST_F(PromptTest, BackspaceTakesBackAndDoesNothingOnAnEmptyField) {
    float v = 0;
    // This first backspace meets an empty field and must change nothing; the later one removes the
    // 2, so 1 then 3 give 13.
    type({key_backspace});
    type("12");
    type({key_backspace, '3', key_enter});
    EXPECT_EQ(get_value(&v), 1);
    EXPECT_FLOAT_EQ(v, 13);
    EXPECT_EQ(echo(3), "13 ");
}

TEST_F(PromptTest, ExtendedKeysAreIgnored) {
    char s[10] = "";
    type({key_left, key_f1, 'A', key_alt_e, key_enter});
    EXPECT_EQ(get_string_all(s), 1);
    EXPECT_STREQ(s, "A");
}

TEST_F(PromptTest, TextPromptsCharacterSetsAndLimits) {
    struct text_case {
        int (*prompt)(char*);
        const char* typed;
        const char* stored;
    };
    // get_string's second argument selects masking; the lambdas bind it so both forms fit the
    // one-argument prompt pointer.
    auto masked = [](char* s) { return get_string(s, 1); };
    auto plain = [](char* s) { return get_string(s, 0); };
    // Cases without a carriage return end on the space. Plain and masked entry drop punctuation,
    // and plain entry keeps eight characters at most. get_string_all keeps punctuation within
    // eight characters, and get_string3 within three.
    const text_case cases[] = {
        {plain, "ab!C9 ", "abC9"},
        {plain, "abcdefghij\r", "abcdefgh"},
        {masked, "Se3cr!t\r", "Se3crt"},
        {get_string_all, "a!b~c#d$e\r", "a!b~c#d$"},
        {get_string3, "A!xy\r", "A!x"},
    };
    for (const auto& c : cases) {
        video::reset();
        video::go_to(10, 5);
        char s[10] = "";
        type(c.typed);
        EXPECT_EQ(c.prompt(s), 1) << c.typed;
        EXPECT_STREQ(s, c.stored) << c.typed;
    }
}

TEST_F(PromptTest, MaskedEntryEchoesStars) {
    char s[10] = "";
    type("pw12");
    type({key_enter});
    EXPECT_EQ(get_string(s, 1), 1);
    EXPECT_STREQ(s, "pw12");
    // Each masked character echoes as a star, and the ending Enter adds nothing.
    EXPECT_EQ(echo(5), "**** ");
}

TEST_F(PromptTest, EchoUsesTheCurrentColours) {
    video::text_attr(0x0E);
    float v = 0;
    type("5");
    type({key_enter});
    get_value(&v);
    EXPECT_EQ(screen_text::attribute(10, 5), 0x0E);
}

}  // namespace
