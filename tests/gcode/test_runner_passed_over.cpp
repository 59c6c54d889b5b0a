// What the runner tells a listener of the words it passes over, through the
// real interpreter (which refuses G and M codes it does not know), and that
// listening changes nothing the interpreter is handed.
#include <random>

#include "../support/temp_folder.h"
#include "gcode_fixture.h"
#include "runner_fixture.h"

namespace {

// "LINE WORD (WHY)" of every word told of, in order, joined by "; ".
class told_words final : public word_listener {
public:
    void passed_over(const passed_word& w) override {
        if (!text.empty()) text += "; ";
        text += std::to_string(line_at(runner.path, w.offset)) + " " + w.word + " (" + w.why + ")";
    }
    std::string text;
};

struct passed_case {
    const char* name;
    const char* program;
    const char* told;
};

const passed_case passed_cases[] = {
    {"nothing_to_tell", "%\n(G999 HELLO in a comment)\nN10 G90 G0 X0.1 Y0.1 ;\nn20 g0 x0 (lower case)\n%\nM30\n", ""},
    {"unknown_codes", "G999\nG38.2 M4\nM2\nM30\n",
     "1 G999 (unknown G code); 2 G38.2 (unknown G code); 2 M4 (unknown M code); 3 M2 (M2 ends only a subprogram)"},
    {"unknown_word", "HELLO G0 X0.1\nGOTO5\n", "1 HELLO (unknown word); 2 GOTO5 (letter without a number)"},
    {"letters_without_numbers", "G0 X\nXY5\nX Y0.1\nG0 X0.1 L\nG\n",
     "1 X (letter without a number); 2 XY5 (letter without a number); 3 X Y0.1 (letter without a number); "
     "4 L (letter without a number); 5 G (letter without a number)"},
    {"numbers_that_are_none", "G91 G0 X0.1.2\nY0,5\nX0.1-2\nZnan Y1e999\nG0 7\nG1.0.1\n",
     "1 X0.1.2 (not a number); 2 Y0,5 (not a number); 3 X0.1-2 (not a number); 4 Znan (not a number); "
     "4 Y1e999 (number out of range); 5 7 (number without a letter); 6 G1.0.1 (not a number)"},
    {"words_not_used", "S1000 M3\nT2 O100 A5 M5\n",
     "1 S1000 (word not used by this machine); 2 T2 (word not used by this machine); "
     "2 O100 (word not used by this machine); 2 A5 (word not used by this machine)"},
    {"variables", "V3\nV200=1\nV1=abc\nG91 G0 X V200\nXV\nV1=0.1 Y V1\n",
     "1 V3 (variable without = and a value); 2 V200=1 (no such variable: V0 to V100); 3 V1=abc (not a number); "
     "4 X V200 (no such variable: V0 to V100); 5 XV (letter without a number)"},
    {"subprograms", "G22\nG22 P7\nG22 P1\nM30\n$1\nG999 L2\nG22 P1\nM2\n",
     "1 G22 (G22 without P and a subprogram number); 2 G22 P7 (no such subprogram); 6 G999 (unknown G code); "
     "6 L2 (no line repeat (L) inside a subprogram); 7 G22 (no subprogram call inside a subprogram)"},
    {"chains", "G95 NEXT.TXT\nG95 #\nG95 #NOPE.TXT\nG95 #ABCDEFGHIJKLMNOPQRST.TXT\nM30\n",
     "1 G95 NEXT.TXT (G95 without # and a file name); 2 G95 # (G95 without # and a file name); "
     "3 G95 #NOPE.TXT (cannot open the chain file); 4 G95 #ABCDEFGHIJKLMNOPQRST.TXT (chain file name over 19 "
     "characters)"},
    {"label_before_m30", "$1\nM30\n", "1 $1 (label read as program text)"},
    {"repeated_lines", "G91 G0 X0.1 L3\nL2 Y0.1 (c)\nG0 X0.1 L 2.5e0\nM30\n", ""},
    {"letter_at_the_end_of_the_file", "G0 X0.1\nX", "2 X (letter without a number)"},
};

class PassedOverTest : public GcodeTest {
protected:
    void SetUp() override {
        GcodeTest::SetUp();
        reset_runner_state();
    }
    void TearDown() override {
        close_program();
        GcodeTest::TearDown();
    }
    // Runs P.TXT from its start with `interpreter` and `listener`.
    void run(word_interpreter interpreter, word_listener* listener) {
        ASSERT_TRUE(open_program("P.TXT"));
        const run_records records{&c->hardware, &c->software, &c->gcode, &c->ctrl, &c->world, interpreter, listener};
        run_program(records, console, false);
    }
    // The calls the interpreter is handed for P.TXT, with `listener` or none.
    std::string calls(word_listener* listener) {
        recorded_calls().clear();
        run(recording_interpreter, listener);
        return recorded_calls();
    }

    TempFolder folder;
    scripted_console console;
};

class PassedOver : public PassedOverTest, public ::testing::WithParamInterface<passed_case> {
protected:
    void SetUp() override {
        PassedOverTest::SetUp();
        TempFolder::write("P.TXT", GetParam().program);
    }
};

TEST_P(PassedOver, EachWordOnceAsWrittenAndWhy) {
    told_words told;
    run(do_gcode, &told);
    EXPECT_EQ(told.text, GetParam().told);
}

// The console has no listener: with one or without, the interpreter is
// handed the same words and line ends.
TEST_P(PassedOver, ListeningChangesNoCall) {
    told_words told;
    EXPECT_EQ(calls(&told), calls(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Runner, PassedOver, ::testing::ValuesIn(passed_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every word told of stands in the file as told, where told; the same on
// programs of random G-code characters, none of which changes a call.
class words_in_the_file final : public word_listener {
public:
    explicit words_in_the_file(const std::string& text) : text_(text) {}
    void passed_over(const passed_word& w) override {
        ++told;
        EXPECT_FALSE(w.word.empty());
        EXPECT_EQ(text_.substr(w.offset, w.word.size()), w.word) << "at " << w.offset;
    }
    int told = 0;

private:
    const std::string& text_;
};

TEST_F(PassedOverTest, RandomProgramsTellWhatTheyHold) {
    // no L: a random count would repeat a line a million times
    const std::string alphabet = "GXYMPVNS$#=.,-+0123456789   \n\n(%;HEO\t\r\xe9";
    std::mt19937 random(24);
    int told = 0;
    for (int n = 0; n < 300; ++n) {
        std::string text;
        for (int i = std::uniform_int_distribution<>(1, 80)(random); i > 0; --i)
            text += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)];
        SCOPED_TRACE(text);
        TempFolder::write("P.TXT", text);
        words_in_the_file words(text);
        EXPECT_EQ(calls(&words), calls(nullptr));
        told += words.told;
    }
    EXPECT_GT(told, 300) << "random text is full of words passed over";
}

}  // namespace
