#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/keys.h"
#include "platform/screen.h"
#include "screen_text.h"
#include "utilities/utilities.h"

namespace {

// Prompts are driven by keys injected into the console's queue, exactly as
// the terminal thread hands them over.
class PromptTest : public ::testing::Test {
protected:
    void SetUp() override {
        keys::clear_console_keys();
        video::reset();
        video::go_to(10, 5);
    }
    void TearDown() override { keys::clear_console_keys(); }
    static void type(std::initializer_list<int> codes) {
        for (int c : codes) keys::push_console_key(c);
    }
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

TEST_F(PromptTest, SignedValueTakesMinusAnywhereAndReadsAsFarAsANumberGoes) {
    float v = 0;
    type("-2.5-1");
    type({key_enter});
    EXPECT_EQ(get_value_all(&v), 1);
    EXPECT_FLOAT_EQ(v, -2.5f);
    type("-");
    type({key_enter});
    EXPECT_EQ(get_value_all(&v), 1);
    EXPECT_FLOAT_EQ(v, 0);
}

TEST_F(PromptTest, BackspaceTakesBackAndDoesNothingOnAnEmptyField) {
    float v = 0;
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
    auto masked = [](char* s) { return get_string(s, 1); };
    auto plain = [](char* s) { return get_string(s, 0); };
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
