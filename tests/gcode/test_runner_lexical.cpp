// What the runner hands the interpreter for a program text: comments, case,
// skipped characters, variables, repeats, subprograms and the file's end.
// A subprogram starts right after its label's number, so the line end of
// the label's line is its first call.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "runner_fixture.h"

namespace {

// One program text and the calls the recording interpreter should get from it, as run() returns
// them: the run's mode in angle brackets (<2> for an ordinary run, <1> line by line), the words
// handed in order, and " / " for each line end handed.
struct lexical_case {
    const char* name;
    const char* program;
    const char* calls;  // of one continuous run from the start
};

// Trace of subprogram_block_before_m2_needs_its_line_end: the G22 P1 line hands only its line end,
// and the label line's end is the subprogram's first call. X5 is handed, then M2 returns before
// any line end, so X5 stays in the open block and X9 joins it until X9's own line end. In
// negative_repeat_counts_its_size, L-2.9 gives two passes.
const lexical_case lexical_cases[] = {
    {"comment_hides_the_rest_of_its_line", "G1 X1 (move) Y2\nM30\n", "<2> G1 X1 / M30"},
    {"lower_case_is_upper_case", "g1 x1.5 y-2 f10\n", "<2> G1 X1.5 Y-2 F10 / M30"},
    {"numbers_as_formatted_input_reads_them", "X +1.5e1 Y.5 Z-0 I 3\n", "<2> X15 Y0.5 Z-0 I3 / M30"},
    {"other_characters_are_skipped", "N10 G1 S1000 T2 H1 D1 O5 %; X1\n", "<2> G1 X1 / M30"},
    {"variable_assigned_and_referenced", "V5=2.5\nX V5 yv5\n", "<2> / X2.5 Y2.5 / M30"},
    {"blanks_before_the_equals_sign", "V3  =1\nXV3\n", "<2> / X1 / M30"},
    {"variables_beyond_100_assign_nothing_and_read_0", "V200=1\nV100=4\nX V200 Y V100\n", "<2> / / X0 Y4 / M30"},
    {"variable_without_equals_assigns_nothing", "V3 X1\nX V3\n", "<2> X1 / X0 / M30"},
    {"lower_case_after_a_variable_without_equals", "V3 x1\n", "<2> X1 / M30"},
    {"word_without_number_takes_the_next_letter_along", "X Y1\n", "<2> / M30"},
    {"blanks_and_tabs_before_a_number", "X \t 5\n", "<2> X5 / M30"},
    {"repeat_three_times", "G91 X0.1 L3\nM30\n", "<2> G91 X0.1 / G91 X0.1 / G91 X0.1 / M30"},
    {"repeat_zero_runs_once", "G91 X0.1 L0\nM30\n", "<2> G91 X0.1 / M30"},
    {"endless_repeat_runs_once", "G91 X0.1 Linf\nM30\n", "<2> G91 X0.1 / M30"},
    {"negative_repeat_counts_its_size", "X1 L-2.9\n", "<2> X1 / X1 / M30"},
    {"subprogram_after_m30", "G22 P1\nM30\n$1\nG1 X5\nM2\n", "<2> / / G1 X5 / M30"},
    {"last_label_of_a_number_wins", "G22 P1\nM30\n$1\nX1\nM2\n$1\nX2\nM2\n", "<2> / / X2 / M30"},
    {"subprogram_block_before_m2_needs_its_line_end", "G22 P1\nX9\nM30\n$1\nX5 M2\n", "<2> / / X5 X9 / M30"},
    {"subprogram_to_the_end_of_the_file", "G22 P2\nX9\nM30\n$2\nX5\n", "<2> / / X5 / X9 / M30"},
    {"missing_label_calls_nothing", "G22 P7\nX1\nM30\n$1\nX5\nM2\n", "<2> / X1 / M30"},
    {"labels_before_m30_are_no_labels", "$1\nG22 P1\nM30\n", "<2> / / M30"},
    {"g22_without_p_calls_nothing", "G22 X1\nM30\n$1\nX5\nM2\n", "<2> / M30"},
    {"repeated_line_calls_its_subprogram_each_pass", "G22 P1 L2\nM30\n$1\nX5\nM2\n", "<2> / / X5 / / / X5 / M30"},
    {"subprogram_ignores_runner_words", "G22 P1\nM30\n$1\nX1 L3\nG22 P1\nM2\n", "<2> / / X1 / G22 P1 / M30"},
    {"file_without_m30_ends_at_its_end", "G1 X1\nG1 X2\n", "<2> G1 X1 / G1 X2 / M30"},
    {"last_line_without_its_line_end_still_runs", "G1 X1\nG1 X2", "<2> G1 X1 / G1 X2 / M30"},
    {"m2_in_the_main_program_is_the_interpreter_s", "M2\nM30\n", "<2> M2 / M30"},
    {"crlf_line_ends", "G1 X1\r\nM30\r\n", "<2> G1 X1 / M30"},
    {"binary_bytes_are_skipped", "\xff\x01G1 X1\x80\n\x1a", "<2> G1 X1 / M30"},
    {"empty_file", "", "<2> M30"},
    {"unclosed_comment_at_the_end", "X1 (no end", "<2> X1 / M30"},
    {"subprogram_ending_with_the_file_runs_its_last_line", "G22 P1\nM30\n$1\nX5", "<2> / / X5 / M30"},
};

// A word without its number drops the character after it, but never a line
// end or the comment it would open: the block ends where its line ends.
const lexical_case line_end_cases[] = {
    {"bare_letter_keeps_the_line_end", "X\nY1\n", "<2> / Y1 / M30"},
    {"bare_letter_at_the_line_end_after_a_move", "G90 G0 X1 F\nY1\n", "<2> G90 G0 X1 / Y1 / M30"},
    {"bare_letter_keeps_the_comment", "G90 G0 Z (retract, then go to X5)\n", "<2> G90 G0 / M30"},
    {"bare_letter_before_a_crlf", "G0 X\r\nY1\r\n", "<2> G0 / Y1 / M30"},
    {"number_does_not_stand_on_the_next_line", "X\n5\n", "<2> / / M30"},
    {"variable_index_not_on_the_next_line", "X V\n3\n", "<2> / / M30"},
    {"variable_value_not_on_the_next_line", "V3=\n5\nX V3\n", "<2> / / X0 / M30"},
    {"repeat_count_not_on_the_next_line", "X1 L\n3\n", "<2> X1 / / M30"},
    {"g22_at_the_line_end", "G22\nX1\nM30\n$1\nX5\nM2\n", "<2> / X1 / M30"},
    {"g22_p_at_the_line_end", "G22 P\n1\nM30\n$1\nX5\nM2\n", "<2> / / M30"},
    {"g95_at_the_line_end", "G95\nX1\n", "<2> / X1 / M30"},
    {"g95_before_a_comment", "G95 (#NEXT.TXT)\nX1\n", "<2> / X1 / M30"},
    {"label_number_not_on_the_next_line", "G22 P1\nM30\n$\n1\nX5\nM2\n", "<2> / M30"},
    {"m30_not_on_the_next_line_for_labels", "M\n30\n$1\nX5\nM2\nG22 P1\nM30\n", "<2> / / / X5 / M2 / / M30"},
    {"subprogram_bare_letter_keeps_the_line_end", "G22 P1\nM30\n$1\nX\nY5\nM2\n", "<2> / / / Y5 / M30"},
};

class Lexical : public RunnerTest, public ::testing::WithParamInterface<lexical_case> {};

TEST_P(Lexical, HandsOverTheWords) {
    open(GetParam().program);
    EXPECT_EQ(run(), GetParam().calls);
}

// Both tables run the same test. Each case is named by its name field, so within a table the names
// must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Runner, Lexical, ::testing::ValuesIn(lexical_cases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(RunnerLineEnds, Lexical, ::testing::ValuesIn(line_end_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Odd variable indices: anything that is no number from 0 to 100 (nan, an
// infinity, beyond 100, negative) assigns nothing and reads 0; a number in
// range is truncated. The line reads V as given, V0, V3, V16 and V100.
struct index_case {
    const char* index;
    const char* calls;
};

// Trace of "0x10": read as a number it is 16, so V16 gets 7 and both X V0x10 and P V16 read 7.
// "3.7" truncates to V3, so X and Z read 7. "100.7" lies beyond 100 before any truncation and
// assigns nothing, while "100" sets V100, which Q reads.
const index_case index_cases[] = {
    {"nan", "X0 Y0 Z0 P0 Q0"},    {"inf", "X0 Y0 Z0 P0 Q0"}, {"-inf", "X0 Y0 Z0 P0 Q0"},
    {"-1", "X0 Y0 Z0 P0 Q0"},     {"1e30", "X0 Y0 Z0 P0 Q0"}, {"100.7", "X0 Y0 Z0 P0 Q0"},
    {"0x10", "X7 Y0 Z0 P7 Q0"},   {"100", "X7 Y0 Z0 P0 Q7"},  {"0", "X7 Y7 Z0 P0 Q0"},
    {"3.7", "X7 Y0 Z7 P0 Q0"},
};

TEST_F(RunnerTest, OddVariableIndices) {
    for (const index_case& c : index_cases) {
        const std::string index = c.index;
        open("V" + index + "=7\nX V" + index + " Y V0 Z V3 P V16 Q V100\n");
        // The streamed "V<index>" names the failing case in the message.
        EXPECT_EQ(run(), std::string("<2> / ") + c.calls + " / M30") << "V" << index;
    }
}

// fscanf's "%lf" on a number that stands on the current line: a line end
// before the number fails the read and stays unread.
bool read_on_this_line(std::FILE* f, double* value) {
    // ch is an int so that EOF stays apart from every byte value.
    int ch;
    // Skips the whitespace fscanf would skip but stops at the first line end, so "  \n 3\n" stops
    // on the '\n'.
    do ch = std::getc(f);
    while (ch != EOF && ch != '\n' && std::isspace(ch));
    // The stopping character goes back so it is read next: the line end in the failing case, or
    // the number's first character for fscanf.
    if (ch != EOF) std::ungetc(ch, f);
    // A line end fails the read without consuming it, so the later getc still sees '\n'. Otherwise
    // fscanf finds no whitespace left to skip and reads as %lf does.
    return ch != '\n' && std::fscanf(f, "%lf", value) == 1;
}

// Numbers read as fscanf's "%lf" reads them on the current line: for every
// text, the same result, the same value to the bit, and the same character
// next.
TEST(ReadNumber, TakesWhatFormattedInputTakes) {
    using namespace std::string_literals;
    // The texts cover signs, bare points, exponents without digits, hex, inf and nan spellings, a
    // NUL kept by the s suffix, overflow past double range and the smallest subnormal.
    const std::string texts[] = {
        "12.5X", "-0.25 ", "+7", ".5Y", "5.", "1..2", "  \n 3\n", "\n3", " \r\n3", "-\n3", " \t\v\f\r3 ",
        "  0x\n", "\t-4.0(", "0010", "-0", "007.7500",
        "1e3X", "1E-2 ", "2e", "2eX", "2e+", "2e+Y", "0x1A ", "0x", "10x", "-.e", ".", "-", "+", "", "X1",
        "inf", "-nan ", "Infinity", "nX", "1n", "5p", "1.5\0X"s, "9.99999999999999999999999", "4.9e-324", "1e400",
        "123456789012345678901234567890123456789012345678901234567890123456789.5",
    };
    for (const std::string& text : texts) {
        // Two temporary files hold the same bytes, so each reader consumes its own stream and the
        // stop positions can be compared.
        std::FILE* ours = std::tmpfile();
        std::FILE* theirs = std::tmpfile();
        ASSERT_TRUE(ours && theirs);
        std::fwrite(text.data(), 1, text.size(), ours);
        std::fwrite(text.data(), 1, text.size(), theirs);
        std::rewind(ours);
        std::rewind(theirs);
        double ours_value = -111, theirs_value = -111;
        const bool ours_read = read_number(ours, &ours_value);
        const bool theirs_read = read_on_this_line(theirs, &theirs_value);
        EXPECT_EQ(ours_read, theirs_read) << '"' << text << '"';
        if (ours_read && theirs_read) {
            // memcmp compares bits: -0 against 0 counts as different, and two NaNs with the same
            // bits count as equal, which EXPECT_EQ on doubles would not give.
            EXPECT_EQ(std::memcmp(&ours_value, &theirs_value, sizeof ours_value), 0)
                << '"' << text << "\": " << ours_value << " against " << theirs_value;
        }
        // The next character of each stream shows where each reader stopped. EOF against EOF also
        // matches.
        EXPECT_EQ(std::getc(ours), std::getc(theirs)) << '"' << text << '"';
        std::fclose(ours);
        std::fclose(theirs);
    }
}

TEST_F(RunnerTest, NulBytesNeitherCrashNorHang) {
    // Passing the length keeps the NUL bytes inside the string. They are skipped like other stray
    // bytes, and the line still hands G1 X1.
    open(std::string("G1\0 X1\0\0\nM30\n", 14));
    EXPECT_EQ(run(), "<2> G1 X1 / M30");
}

TEST_F(RunnerTest, AuxiliaryLetterFollowsTheLabel) {
    // a_label picks the one auxiliary letter handed on. With A, W3 and C1 are skipped as other
    // characters.
    software.a_label = 'A';
    open("A5 W3 C1\n");
    EXPECT_EQ(run(), "<2> A5 / M30");
    software.a_label = 'W';
    // Runs the same file again from its start, now under W.
    rewind_program();
    EXPECT_EQ(run(), "<2> W3 / M30");
}

TEST_F(RunnerTest, VariablesClearedByARewindKeptAcrossAPause) {
    open("V1=7\nM0\nX V1\nM30\n");
    EXPECT_EQ(run(), "<2> / M0");
    EXPECT_EQ(status, gcode_stopped);
    // Action 2 reads a variable; 7 shows the pause kept it.
    EXPECT_EQ(get_var(1, 0, 2), 7);
    EXPECT_EQ(run(), "<2> / X7 / M30");
    // The rewind after M30 has cleared V1 back to 0.
    EXPECT_EQ(get_var(1, 0, 2), 0);
}

// get_var(index, value, action): action 1 stores and returns 1, action 2 returns the stored value,
// and action 3 returns 1 and clears (V3 and V100 both read 0 afterwards). Indices are truncated,
// so 3.9 is V3. Indices outside 0 to 100 store nothing and read 0.
TEST(VariableStore, ActionsAndBounds) {
    reset_runner_state();
    EXPECT_EQ(get_var(3.9, 1.5, 1), 1);
    EXPECT_EQ(get_var(3, 0, 2), 1.5);
    EXPECT_EQ(get_var(101, 2, 1), 0);
    EXPECT_EQ(get_var(-1, 0, 2), 0);
    EXPECT_EQ(get_var(100, 9, 1), 1);
    EXPECT_EQ(get_var(0, 0, 3), 1);
    EXPECT_EQ(get_var(3, 0, 2), 0);
    EXPECT_EQ(get_var(100, 0, 2), 0);
}

TEST_F(RunnerTest, EndRewindsAndStopsTheRun) {
    // X2 after M30 is never handed, and the end leaves fpos1 rewound to 0.
    open("X1\nM30\nX2\n");
    EXPECT_EQ(run(), "<2> X1 / M30");
    EXPECT_EQ(status, gcode_end);
    EXPECT_EQ(console.events, (std::vector<std::string>{"begin fresh", "rewound", "end 23"}));
    EXPECT_EQ(console.messages.front(), "Program In Progress.");
    EXPECT_EQ(runner.fpos1, 0);
    EXPECT_EQ(console.lines_finished, 1);
}

TEST_F(RunnerTest, M99RestartsAtOnceInTheSameMode) {
    open("X1\nM99\n");
    // With one rerun allowed the whole program runs twice, and the run returns gcode_rerun after
    // the second M99.
    console.reruns_allowed = 1;
    EXPECT_EQ(run(), "<2> X1 / M99 <2> X1 / M99");
    EXPECT_EQ(status, gcode_rerun);
}

TEST_F(RunnerTest, DeclinedConfirmationRunsNothing) {
    open("X1\n");
    // Declining the start confirmation hands nothing and returns status 1.
    console.confirm = false;
    EXPECT_EQ(run(), "");
    EXPECT_EQ(status, 1);
}

TEST_F(RunnerTest, NoProgramOnlyTellsTheConsole) {
    // Without an opened program the run only reports to the console.
    EXPECT_EQ(run(), "");
    EXPECT_EQ(console.events, std::vector<std::string>{"no program"});
}

TEST_F(RunnerTest, PauseAndResumeInsideARepeatedLine) {
    open("G91 X1 M0 L3\nX9\nM30\n");
    std::string all;
    int pauses = 0;
    // The loop keeps resuming while the status is gcode_stopped and joins each run's calls with "
    // | ".
    for (all = run(); status == gcode_stopped; all += " | " + run()) ++pauses;
    EXPECT_EQ(pauses, 3);
    // Each resume first hands the paused pass's line end, then the next pass, so three passes make
    // three pauses before X9.
    EXPECT_EQ(all, "<2> G91 X1 M0 | <2> / G91 X1 M0 | <2> / G91 X1 M0 | <2> / X9 / M30");
    EXPECT_EQ(ctrl.M00, 1);
    EXPECT_EQ(console.events.back(), "end 23");
}

TEST_F(RunnerTest, PauseMessageAndModeTextsKeptOnResume) {
    open("M0\nX1\n");
    run();
    EXPECT_EQ(console.messages.back(), "Program Paused...<E>/<Alt-E> To Cont.");
    run();
    EXPECT_EQ(console.events[2], "begin");  // a resume does not redraw the mode texts
}

TEST_F(RunnerTest, LineByLineAsksAfterEveryLine) {
    open("X1\nX2\nX3\nM30\n");
    EXPECT_EQ(run(true), "<1> X1 / X2 / X3 / M30");
    EXPECT_EQ(console.continues, 3);  // not after the line of M30
}

TEST_F(RunnerTest, LineByLineDeclinedPausesAtTheNextLine) {
    open("X1\nX2\nX3\nM30\n");
    // The console declines the question after X2, so the runner hands M0 and stops; the next
    // line-by-line run carries on at X3.
    console.decline_continue_at = 2;
    EXPECT_EQ(run(true), "<1> X1 / X2 / M0");
    EXPECT_EQ(status, gcode_stopped);
    EXPECT_EQ(ctrl.M00, 1);
    EXPECT_EQ(run(true), "<1> X3 / M30");
}

TEST_F(RunnerTest, StopLineOfTheEnd) {
    open("X1\n\nM30 X2\n");
    run();
    EXPECT_EQ(line_at(runner.stop_path, runner.stop_offset), 3);
    open("X1\nX2\n", "Q.TXT");
    run();
    EXPECT_EQ(line_at(runner.stop_path, runner.stop_offset), 2);
}

TEST_F(RunnerTest, ChainRunsTheNamedFileFromItsStart) {
    TempFolder::write("NEXT.TXT", "X2\nM30\n$1\nX7\nM2\n");
    // G95 hands M99 in place of the chaining line's end, then starts NEXT.TXT fresh, so X9 never
    // runs.
    open("X1 G95 #NEXT.TXT\nX9\n");
    EXPECT_EQ(run(), "<2> X1 M99 <2> X2 / M30");
    EXPECT_EQ(console.events, (std::vector<std::string>{"begin fresh", "rewound", "end 24", "chain", "begin fresh",
                                                        "rewound", "end 23"}));
    EXPECT_EQ(runner.path, "NEXT.TXT");
    // The label table now comes from NEXT.TXT, whose $1 fills the first slot.
    EXPECT_EQ(runner.sub[0].id, 1);
}

TEST_F(RunnerTest, ChainFileIsLookedForBesideTheChainingProgram) {
    std::filesystem::create_directory("parts");
    // The chain name has no folder, yet NEXT.TXT is found in parts, beside P.TXT.
    TempFolder::write("parts/P.TXT", "G95 #NEXT.TXT\n");
    TempFolder::write("parts/NEXT.TXT", "X3\n");
    ASSERT_TRUE(open_program("parts/P.TXT"));
    EXPECT_EQ(run(), "<2> M99 <2> X3 / M30");
    EXPECT_EQ(runner.path, "parts/NEXT.TXT");

    // the machine folder comes first
    TempFolder::write("NEXT.TXT", "X4\n");
    ASSERT_TRUE(open_program("parts/P.TXT"));
    EXPECT_EQ(run(), "<2> M99 <2> X4 / M30");
}

TEST_F(RunnerTest, FailedChainDropsTheWord) {
    // A file named X3 exists so that a bare # taking the next line's X3 as its name would show.
    TempFolder::write("X3", "X9\n");
    open("G95 #MISSING.TXT X1\nG95 NEXT.TXT\nG95 #\nX3\nG95 # \n");
    EXPECT_EQ(run(), "<2> X1 / / / X3 / / M30");
    EXPECT_EQ(console.messages, std::vector<std::string>{"Program In Progress."});  // no complaint
}

TEST_F(RunnerTest, ChainNameTooLongIsRefusedNotCut) {
    TempFolder::write("ABCDEFGHIJKLMNOPQRS", "X5\n");  // the name cut to 19 characters
    // The name has 20 characters. Cut to 19 it would open the existing file, so it must be refused
    // whole, and the run goes on with X1.
    open("G95 #ABCDEFGHIJKLMNOPQRST\nX1\n");
    EXPECT_EQ(run(), "<2> / X1 / M30");
    EXPECT_EQ(console.messages[1], "Chain File Name Over 19 Characters.");
}

TEST_F(RunnerTest, ChainToADirectoryIsRefused) {
    std::filesystem::create_directory("DIR.TXT");
    open("G95 #DIR.TXT\nX1\n");
    EXPECT_EQ(run(), "<2> / X1 / M30");
}

TEST_F(RunnerTest, OnlyRegularFilesOpen) {
    std::filesystem::create_directory("folder");
    EXPECT_FALSE(open_program("folder"));
    // Opening a fifo that has no writer must fail instead of blocking.
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    EXPECT_FALSE(open_program("fifo"));  // without waiting for a writer
    EXPECT_FALSE(open_program("missing"));
    EXPECT_FALSE(program_open());
}

TEST_F(RunnerTest, LabelTableHoldsAHundredLabels) {
    // Labels $0 to $100 make 101. P100 names the one past the table and calls nothing. P99 calls
    // its subprogram: the label line's end, X99, then its line end.
    std::string text = "G22 P100\nG22 P99\nM30\n";
    for (int n = 0; n <= 100; ++n) text += "$" + std::to_string(n) + "\nX" + std::to_string(n) + "\nM2\n";
    open(text);
    EXPECT_EQ(run(), "<2> / / / X99 / M30");  // the 101st label is ignored; the last call wins
}

}  // namespace
