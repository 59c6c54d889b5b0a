// The console's check of a loaded program: reading what `quillon run`
// wrote into the check's record, the line the "Run Program?" step shows,
// the remaining time of a run, and the check itself run in a child process
// from a console's state.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/temp_folder.h"
#include "control/control.h"
#include "program_console_fixture.h"

namespace {

// Marks an unbounded side of travel: an axis whose travel is null in the summary reads as -inf
// below and +inf above.
constexpr double inf = std::numeric_limits<double>::infinity();

// A summary as `quillon run --json` writes it, with the fields the check reads.
std::string summary_text(const std::string& status, long line, const std::string& extra) {
    // Status and line vary per case. extra is spliced in before the closing brace, so it must
    // begin with a comma. The a travel is null on both sides.
    return R"({"status":")" + status + R"(","file":"/w/P.TXT","line":)" + std::to_string(line) +
           R"(,"units":"mm","machine_time_s":12.5,"message":"limit switch X+ tripped",)"
           R"("start":{"x":1,"y":2,"z":3,"a":0},)"
           R"("extents":{"program":{"min":{"x":-1,"y":0,"z":-2,"a":0},"max":{"x":5,"y":6,"z":1,"a":0}},)"
           R"("machine":{"min":{"x":9,"y":10,"z":-2,"a":0},"max":{"x":15,"y":16,"z":1,"a":0}}},)"
           R"("travel":{"min":{"x":0,"y":-48,"z":0,"a":null},"max":{"x":96,"y":0,"z":4.5,"a":null}})" +
           extra + "}";
}

}  // namespace

TEST(CheckSummary, FillsTheCheckFromWhatTheRunFound) {
    job_check c;
    std::string error;
    const std::string extra =
        R"(,"leaves_travel":[{"line":12,"axis":"X","side":"+","at":102.5,"end":96},)"
        R"({"line":3,"file":"/w/GCODE/NEXT.TXT","axis":"Z","side":"-","at":-0.5,"end":0}],)"
        R"("warnings":[{"line":7,"word":"Q5","why":"no such word"}])";
    ASSERT_TRUE(read_check_summary(summary_text("limit", 14, extra), "/w/P.TXT", &c, &error)) << error;
    EXPECT_EQ(c.units, "mm");
    EXPECT_EQ(c.machine_time_s, 12.5);
    EXPECT_EQ(c.start[1], 2);
    EXPECT_EQ(c.program_min[0], -1);
    EXPECT_EQ(c.program_max[1], 6);
    EXPECT_EQ(c.machine_min[0], 9);
    EXPECT_EQ(c.machine_max[2], 1);
    EXPECT_EQ(c.travel_min[1], -48);
    EXPECT_EQ(c.travel_max[2], 4.5);
    EXPECT_EQ(c.travel_min[3], -inf) << "no travel: bounded by nothing";
    EXPECT_EQ(c.travel_max[3], inf);
    ASSERT_TRUE(c.leaves_travel);
    ASSERT_EQ(c.travel_warnings.size(), 2u);
    EXPECT_EQ(c.travel_warnings[0].line, 12);
    // An empty file means the checked program itself; a finding in another file, such as the
    // chained NEXT.TXT, keeps its path.
    EXPECT_EQ(c.travel_warnings[0].file, "");
    // Each travel warning's text opens with the entry's axis and side, as "X+ ".
    EXPECT_EQ(c.travel_warnings[0].text.substr(0, 3), "X+ ") << c.travel_warnings[0].text;
    EXPECT_EQ(c.travel_warnings[1].file, "/w/GCODE/NEXT.TXT");
    EXPECT_EQ(c.travel_warnings[1].text.substr(0, 3), "Z- ");
    // travel_total counts every leaves_travel entry, here two.
    EXPECT_EQ(c.travel_total, 2);
    // the unknown word is a warning; the limit trip that stopped the run is its stop
    ASSERT_EQ(c.warnings.size(), 1u);
    EXPECT_EQ(c.warnings[0].line, 7);
    // A warning's text joins word and why as "word: why".
    EXPECT_EQ(c.warnings[0].text, "Q5: no such word");
    ASSERT_TRUE(c.stops);
    EXPECT_EQ(c.stop.line, 14);
    EXPECT_EQ(c.stop.file, "") << "the program itself";
    EXPECT_EQ(c.stop.text, "limit switch X+ tripped");
    // The short reason is drawn from the stop's message: "limit switch X+ tripped" gives "Limit
    // X+".
    EXPECT_EQ(c.stop_reason, "Limit X+");
}

TEST(CheckSummary, WhatIsAFindingAndWhatIsAFailure) {
    struct summary_case {
        const char* what;
        std::string text;
        bool read;
        size_t warnings;
        const char* error;
        const char* stop = "";  // the stop's reason; empty: it runs to its end
    };
    const summary_case cases[] = {
        {"a run to the end", summary_text("end", 9, ""), true, 0, ""},
        {"a pause is no finding", summary_text("pause", 9, ""), true, 0, ""},
        {"a line it could not run",
         R"j({"status":"error","line":2,"message":"a feed move without a feed rate (F)"})j", true, 0, "", "No Feed Rate"},
        {"a move it cannot make",
         R"({"status":"error","line":2,"message":"a move, position or offset the machine cannot make"})", true, 0, "",
         "Out Of Reach"},
        {"the E-stop", summary_text("estop", 4, ""), true, 0, "", "E-Stop"},
        {"a run that could not be made", R"({"status":"error","line":0,"message":"cannot read the program P"})", false,
         0, "cannot read the program P"},
        {"no summary at all", "", false, 0, "the check wrote no summary"},
        {"not one", R"([1,2])", false, 0, "the check wrote no summary"},
        {"a summary of another shape", R"({"status":"end","extents":[],"travel":7,"leaves_travel":{}})", true, 0, ""},
    };
    for (const summary_case& s : cases) {
        SCOPED_TRACE(s.what);
        job_check c;
        std::string error;
        EXPECT_EQ(read_check_summary(s.text, "/w/P.TXT", &c, &error), s.read);
        EXPECT_EQ(error, s.error);
        EXPECT_EQ(c.warnings.size(), s.warnings);
        // stops must be set exactly when a stop reason is expected.
        EXPECT_EQ(c.stops, *s.stop != 0);
        EXPECT_EQ(c.stop_reason, s.stop);
    }
}

TEST(CheckReport, ReadIntoTheCheckInItsUnits) {
    job_check c;
    c.units = "inch";
    check_report_reader reader(&c);
    std::string error;
    for (const char* line : {"N 3 0.001", "T 0 0", "T 2 1.5", "S 1 4 0 0 25.4 50.8 0 25.4", "S 0 5 50.8 0 0 50.8 0 -2.54",
                             "H 50.8 0 -2.54"})
        ASSERT_TRUE(reader.read(line, &error)) << line << ": " << error;
    EXPECT_EQ(c.elements, 3);
    EXPECT_EQ(c.element_times, (std::vector<std::pair<long long, double>>{{0, 0}, {2, 1.5}}));
    ASSERT_EQ(c.path.size(), 2u);
    EXPECT_TRUE(c.path[0].rapid);
    EXPECT_EQ(c.path[0].line, 4);
    EXPECT_NEAR(c.path[0].to[0], 2, 1e-12);
    EXPECT_NEAR(c.path[0].from[2], 1, 1e-12);
    EXPECT_FALSE(c.path[1].rapid);
    EXPECT_NEAR(c.path[1].to[2], -0.1, 1e-12);
    ASSERT_EQ(c.holes.size(), 1u);
    EXPECT_NEAR(c.holes[0][0], 2, 1e-12);
}

// After "T 5 1", a T for element 4 or again for 5 is refused, so element times must rise. Also
// refused are an empty line, an unknown letter, a letter joined to its number, an S with too few
// or too many numbers, a NaN coordinate and a negative count. Each refusal must leave an error.
TEST(CheckReport, ALineThatIsNoneOfItsOwnIsRefused) {
    job_check c;
    check_report_reader reader(&c);
    std::string error;
    ASSERT_TRUE(reader.read("T 5 1", &error));
    for (const char* line : {"", "not a report", "S 1 2 3", "S 0 1 0 0 0 1 1 1 9", "H 1 2 nan", "T 4 2", "T 5 2", "N -1 0",
                             "X 1 2", "H1 2 3"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(reader.read(line, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(CheckConfirmLine, SaysWhatTheCheckFoundInOneLine) {
    // Builds a check in the given state. Each travel line gets the same X+ text, travel_total is
    // at least the number listed, and a positive stop_line makes a stop whose reason is No Feed
    // Rate.
    auto check = [](job_check::state_t state, std::vector<long> travel_lines, std::vector<long> warning_lines,
                    long stop_line = 0, long travel_total = 0) {
        job_check c;
        c.state = state;
        c.failure = "cannot start /x: No such file or directory";
        for (long line : travel_lines) c.travel_warnings.push_back({line, "", "X+ to 100.0000, 4.0000 past the end"});
        for (long line : warning_lines) c.warnings.push_back({line, "", "Q5: no such word"});
        c.leaves_travel = !travel_lines.empty();
        c.travel_total = std::max(travel_total, long(travel_lines.size()));
        c.stops = stop_line > 0;
        c.stop = {stop_line, "", "a feed move without a feed rate (F)"};
        c.stop_reason = "No Feed Rate";
        return c;
    };
    struct line_case {
        const char* what;
        job_check check;
        const char* line;
        size_t width = 32;  // inside the box's frame, a stroke of it left on either side
    };
    const line_case cases[] = {
        {"no check", check(job_check::none, {}, {}), ""},
        {"nothing found", check(job_check::done, {}, {}), ""},
        {"running", check(job_check::running, {}, {}), "Check Still Running"},
        {"failed", check(job_check::failed, {}, {}), "Check Failed"},
        {"one move leaves the travel", check(job_check::done, {12}, {}), "Check: Line 12 Leaves X+ Travel"},
        {"the first is named, the rest counted", check(job_check::done, {1, 2, 3, 4, 5, 6}, {}),
         "Line 1 Leaves X+ Travel, 5 More"},
        {"the rest counted beyond those listed", check(job_check::done, {1, 2}, {}, 0, 100), "Line 1 Leaves X+ Travel, 99 More"},
        {"travel and warnings", check(job_check::done, {12}, {3, 4}), "Line 12 Leaves X+ Travel; 2 Warnings", 36},
        {"a long program", check(job_check::done, {100254, 100300}, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         "Line 100254 Leaves X+ Travel"},
        {"one warning", check(job_check::done, {}, {7}), "Check: 1 Warning At Line 7"},
        {"warnings", check(job_check::done, {}, {7, 9}), "2 Warnings, First At Line 7"},
        {"warnings, wider", check(job_check::done, {}, {7, 9}), "Check: 2 Warnings, First At Line 7", 36},
        {"a stop, not a warning", check(job_check::done, {}, {}, 2), "Stops At Line 2 (No Feed Rate)"},
        {"a stop before all else", check(job_check::done, {1, 5}, {3}, 9), "Stops At Line 9 (No Feed Rate)"},
        {"a stop, wider", check(job_check::done, {}, {}, 2), "Check: Stops At Line 2 (No Feed Rate)", 40},
    };
    for (const line_case& l : cases) {
        SCOPED_TRACE(l.what);
        const std::string line = check_confirm_line(l.check, l.width);
        EXPECT_EQ(line, l.line);
        // Whatever is dropped, the line never exceeds the width given.
        EXPECT_LE(line.size(), l.width);
    }
    EXPECT_EQ(check_confirm_line(check(job_check::done, {}, {}, 2), 20), "Stops At Line 2") << "cut to whole words";
}

// check_time_at interpolates linearly between the element_times pairs, and past the last pair
// toward elements at machine_time_s. Element 25 lies between (20,20) and (30,60) and gives 40; 35
// lies between (30,60) and (40,100) and gives 80; 41 is held at 100.
TEST(JobProgress, TheRestFromTheCheckAtThePaceOfTheJob) {
    job_check c;
    c.state = job_check::done;
    c.machine_time_s = 100;
    c.elements = 40;
    // elements 0..9 take 1 s each, 10..19 are thinned out of the times, 20..39 take 4 s each
    c.element_times = {{0, 0}, {10, 10}, {20, 20}, {30, 60}};
    struct time_case {
        double element, time;
    };
    for (const time_case& t : std::vector<time_case>{{0, 0}, {3.5, 3.5}, {15, 15}, {25, 40}, {35, 80}, {40, 100}, {41, 100}}) {
        SCOPED_TRACE(t.element);
        EXPECT_NEAR(check_time_at(c, t.element), t.time, 1e-9);
    }
    struct progress_case {
        const char* what;
        long long element;
        double into, elapsed_at_element, remaining;
    };
    // remaining_machine_time takes the element, the seconds into it and the job's elapsed time at
    // its start, and the pace is that elapsed time over the check's time at the element. At 120
    // against 60 the pace is 2, so 2 s into element 30 is 1 check second, leaving (100-61)*2 = 78;
    // at pace 1 the same gives 100-62 = 38. Element 3 reached after 9 s is too early to judge, so
    // pace 1 gives 96.5. Thirty seconds into element 30, which takes 4 s, is held at 64, leaving
    // 36. A pace of 10 is held to 4, giving 40*4 = 160.
    const progress_case cases[] = {
        {"before the first element", -1, 0, 0, 100},
        {"at the start", 0, 0, 0, 100},
        {"inside a long element, at the check's pace", 30, 2, 60, 38},
        {"too little done to judge the pace", 3, 0.5, 9, 96.5},
        {"at half the check's pace", 30, 2, 120, 78},
        {"an element that takes longer than the check's: held at its end", 30, 30, 60, 36},
        {"far slower: the pace is held to four times", 30, 0, 600, 160},
        {"past the last element", 45, 1, 100, 0},
    };
    for (const progress_case& p : cases) {
        SCOPED_TRACE(p.what);
        EXPECT_NEAR(remaining_machine_time(c, p.element, p.into, p.elapsed_at_element), p.remaining, 1e-9);
    }
    c.state = job_check::running;
    // While the check is still running there is no time left to give, and that reads as -1.
    EXPECT_EQ(remaining_machine_time(c, 4, 0, 4), -1) << "no check yet";
    // Times show as h:mm:ss with the fraction dropped, so 250.4 shows as 0:04:10; a negative time
    // left leaves out the Left part.
    EXPECT_EQ(progress_text(83, 250.4), "Elapsed 0:01:23  Left 0:04:10");
    EXPECT_EQ(progress_text(3725, -1), "Elapsed 1:02:05");
}

// ---- the check in a child process, from a console ----------------------------------

namespace {

// Runs the console against a real check process, with TMPDIR pointed at a folder of the test's own
// so check_folders counts only this test's check folders.
class CheckConsoleTest : public ProgramConsoleTest {
protected:
    void SetUp() override {
        ProgramConsoleTest::SetUp();
        // a temporary folder of this test's own, so that the checks of
        // tests running beside it are not counted as its own
        const char* before = std::getenv("TMPDIR");
        saved_tmpdir_ = before ? before : "";
        had_tmpdir_ = before != nullptr;
        std::filesystem::create_directory("tmp");
        setenv("TMPDIR", std::filesystem::absolute("tmp").c_str(), 1);
        // Checks run the program QUILLON_BINARY names, unless a test points enable_job_checks at a
        // script.
        enable_job_checks(QUILLON_BINARY);
    }
    void TearDown() override {
        // The check in progress is cancelled and checks are turned off before TMPDIR is restored.
        // TMPDIR is unset again when it was unset before.
        cancel_job_check();
        enable_job_checks("");
        if (had_tmpdir_)
            setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
        else
            unsetenv("TMPDIR");
        ProgramConsoleTest::TearDown();
    }
    std::string saved_tmpdir_;
    bool had_tmpdir_ = false;
    // Tends the check as the main loop does until it is over; false when it
    // took longer than `seconds`.
    static bool check_ends(double seconds = 20) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (job_check_busy() && std::chrono::steady_clock::now() < until) {
            tend_job_check();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !job_check_busy();
    }
    // The check's private folders in the temporary folder.
    static int check_folders() {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
            n += e.path().filename().string().rfind("quillon-check.", 0) == 0;
        return n;
    }
    // A stand-in for the checking program: a shell script of `body`.
    static std::string script(const std::string& body) {
        TempFolder::write("checker.sh", "#!/bin/sh\n" + body + "\n");
        // Mode 0700 makes the script executable. The absolute path is returned because the check
        // runs it from a working folder of its own, the one listed in
        // TheCheckWritesOnlyItsOwnNewFiles.
        chmod("checker.sh", 0700);
        return std::filesystem::absolute("checker.sh").string();
    }
};

}  // namespace

TEST_F(CheckConsoleTest, ALoadedProgramIsCheckedFromTheMachineAsItStands) {
    c->world.x_pos = 95;  // an inch from the end of the factory machine's X travel
    rule_w(c.get());
    load("G90 G0 X97\nG0 X50\nM30\n");
    EXPECT_EQ(current_job_check().state, job_check::running);
    ASSERT_TRUE(check_ends());
    const job_check& found = current_job_check();
    ASSERT_EQ(found.state, job_check::done) << found.failure;
    EXPECT_EQ(found.units, "inch");
    EXPECT_EQ(found.start[0], 95);
    EXPECT_GT(found.machine_time_s, 0);
    EXPECT_EQ(found.machine_max[0], 97);
    EXPECT_EQ(found.machine_min[0], 50);
    ASSERT_EQ(found.travel_warnings.size(), 1u);
    EXPECT_EQ(found.travel_warnings[0].line, 1);
    EXPECT_EQ(found.path.size(), 2u);
    EXPECT_EQ(check_folders(), 0) << "the check's folder goes once it is read";
    // the run's confirmation says so on its frame, and nothing moves when declined
    type({'e'});
    EXPECT_TRUE(answer_when_shown([this] { main_loop_command(c.get()); },
                                  {in_dialog(4, 3, "          Run Program?"),
                                   in_dialog(5, 5, "Check: Line 1 Leaves X+ Travel")},
                                  {key_esc}));
    EXPECT_EQ(c->world.x_pos, 95);
}

// After the machine moves, follow_job_check starts a new check from the new position. Called again
// with nothing changed, it keeps the finished check. Closing the program drops the check.
TEST_F(CheckConsoleTest, TheCheckFollowsTheMachineUntilTheProgramCloses) {
    load("G91 G0 X10\nM30\n");
    ASSERT_TRUE(check_ends());
    EXPECT_FALSE(current_job_check().leaves_travel);
    // the operator jogs (here: sets) the machine near the end of the travel
    c->world.x_pos = 90;
    rule_w(c.get());
    follow_job_check(c.get());
    EXPECT_EQ(current_job_check().state, job_check::running) << "checked afresh";
    ASSERT_TRUE(check_ends());
    EXPECT_TRUE(current_job_check().leaves_travel);
    EXPECT_EQ(current_job_check().start[0], 90);
    follow_job_check(c.get());
    EXPECT_EQ(current_job_check().state, job_check::done) << "the same state: the same check";
    close_loaded_program(c.get());
    EXPECT_EQ(current_job_check().state, job_check::none);
}

TEST_F(CheckConsoleTest, ANewLoadOrACloseEndsACheckInProgress) {
    // exec makes sleep the check process itself, so ending the child ends the sleep; left alone,
    // the check stays running for the whole test.
    enable_job_checks(script("exec sleep 30"));
    load("G0 X1\n");
    ASSERT_EQ(current_job_check().state, job_check::running);
    EXPECT_EQ(check_confirm_line(current_job_check(), 36), "Check Still Running");
    EXPECT_EQ(check_folders(), 1);
    // Loading again replaces the running check and removes its folder, so there is still one
    // folder.
    load("G0 X2\n");
    EXPECT_EQ(current_job_check().state, job_check::running);
    EXPECT_EQ(check_folders(), 1) << "the first check's folder is gone";
    const auto before = std::chrono::steady_clock::now();
    close_loaded_program(c.get());
    // Closing must end the child rather than wait out the 30 s sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5)) << "ended, not waited for";
    EXPECT_EQ(current_job_check().state, job_check::none);
    EXPECT_EQ(check_folders(), 0);
}

TEST_F(CheckConsoleTest, ACheckThatCannotRunSaysWhy) {
    // A check process that exits with an error fails, with what it wrote to standard error as the
    // failure.
    enable_job_checks(script("echo 'quillon: the machine folder is gone' >&2; exit 1"));
    load("G0 X1\n");
    ASSERT_TRUE(check_ends());
    EXPECT_EQ(current_job_check().state, job_check::failed);
    EXPECT_EQ(current_job_check().failure, "quillon: the machine folder is gone");
    enable_job_checks("/no/such/program");
    // A program that cannot be started fails at load, before any tending, with a "cannot start"
    // message.
    load("G0 X1\n");
    EXPECT_EQ(current_job_check().state, job_check::failed);
    EXPECT_NE(current_job_check().failure.find("cannot start"), std::string::npos) << current_job_check().failure;
    EXPECT_EQ(check_folders(), 0);
}

// Files named like the check's own in the machine folder (a user's --json
// and --moves files, a link into the rest of the disk) are never written:
// the check's machine folder holds only what a run reads.
TEST_F(CheckConsoleTest, TheCheckWritesOnlyItsOwnNewFiles) {
    const char* const users[] = {"summary.json", "errors.txt", "moves.jsonl", "report.txt", "home"};
    for (const char* name : users) TempFolder::write(name, std::string("the user's ") + name);
    TempFolder::write("elsewhere.dat", "outside the machine folder");
    std::filesystem::create_symlink(std::filesystem::absolute("elsewhere.dat"), "SETUP.LNK");
    TempFolder::write("NEXT.TXT", "G0 X1\n");
    load("G90 G0 X2\nG0 X1\nM30\n");
    ASSERT_TRUE(check_ends());
    ASSERT_EQ(current_job_check().state, job_check::done) << current_job_check().failure;
    for (const char* name : users) EXPECT_EQ(TempFolder::read(name), std::string("the user's ") + name) << name;
    EXPECT_EQ(TempFolder::read("elsewhere.dat"), "outside the machine folder");
    // what the check's run sees of the machine folder
    enable_job_checks(script("ls -A | tr '\\n' ' ' >&2; exit 1"));
    load("G0 X1\n");
    ASSERT_TRUE(check_ends());
    // A leading space lets every name, the first one too, be matched as a whole word between
    // spaces.
    const std::string seen = " " + current_job_check().failure;
    for (const char* read : {"GCODE.INI", "SCREEN.INI", "SETUP.INI", "NEXT.TXT", "P.TXT"})
        EXPECT_NE(seen.find(std::string(" ") + read + " "), std::string::npos) << read << " in" << seen;
    // a program may chain to any *.TXT (errors.txt too): those are linked, the rest not
    for (const char* other : {"summary.json", "moves.jsonl", "home", "SETUP.LNK", "elsewhere.dat", "checker.sh", "tmp"})
        EXPECT_EQ(seen.find(std::string(" ") + other + " "), std::string::npos) << other << " in" << seen;
}

namespace {

// The seconds of "Elapsed 0:01:23  Left 0:04:10" on the progress row;
// false when it shows no time left.
bool progress_shown(double* elapsed, double* left) {
    // Reads the 36 cells of the progress row from column 43 of row 18. All six fields must parse,
    // so a row showing only Elapsed returns false.
    const std::string row = screen_text::at(43, 18, 36);
    int eh, em, es, lh, lm, ls;
    if (std::sscanf(row.c_str(), "Elapsed %d:%d:%d  Left %d:%d:%d", &eh, &em, &es, &lh, &lm, &ls) != 6) return false;
    *elapsed = eh * 3600 + em * 60 + es;
    *left = lh * 3600 + lm * 60 + ls;
    return true;
}

// The pocket program shipped in QUILLON_SHIPPED_DIR; it gives a run through subprogram passes.
std::string shipped_pocket() { return TempFolder::read(std::string(QUILLON_SHIPPED_DIR) + "/GCODE/POCKET.TXT"); }

}  // namespace

// Sampled through the run, the time taken and the time left add up to the
// run's length: during one long move, and through the subprogram passes of
// the pocket.
TEST_F(CheckConsoleTest, ElapsedAndLeftAddUpToTheRunThroughout) {
    struct run_case {
        const char* what;
        std::string program;
    };
    const run_case runs[] = {
        {"one long move", "G90 G1 X40 F1\nM30\n"},
        {"the pocket", shipped_pocket()},
    };
    clock->take_every_tick(true);  // the samples fall when they are due
    for (const run_case& r : runs) {
        SCOPED_TRACE(r.what);
        load(r.program);
        ASSERT_TRUE(check_ends(60));
        ASSERT_EQ(current_job_check().state, job_check::done) << current_job_check().failure;
        const double expected = current_job_check().machine_time_s;
        // The run lasts over 20 s, so the 49 samples fall well apart.
        ASSERT_GT(expected, 20);
        struct sample {
            bool shown;
            double elapsed, left;
        };
        std::vector<sample> samples;
        constexpr int sampled = 50;
        // Sample k is due at k/50 of the check's time, from 1/50 to 49/50 of the run.
        for (int k = 1; k < sampled; ++k)
            clock->after(ticks_in(expected * k / sampled), [&samples] {
                sample s{};
                s.shown = progress_shown(&s.elapsed, &s.left);
                samples.push_back(s);
            });
        // e opens the run's confirmation and Enter accepts it; afterwards the progress row is read
        // for the run's elapsed time.
        type({'e'});
        ASSERT_TRUE(answer_when_shown([this] { main_loop_command(c.get()); },
                                      {in_dialog(4, 3, "          Run Program?")}, {key_enter}));
        int elapsed_h, elapsed_m, elapsed_s;
        ASSERT_EQ(std::sscanf(screen_text::at(43, 18, 36).c_str(), "Elapsed %d:%d:%d", &elapsed_h, &elapsed_m,
                              &elapsed_s), 3) << screen_text::at(43, 18, 36);
        const double length = elapsed_h * 3600 + elapsed_m * 60 + elapsed_s;
        // The measured length must be within 5% of the check's machine time.
        EXPECT_NEAR(length, expected, expected * 0.05) << "the run took what the check said";
        // Up to two samples may fail to fall before the run ends.
        ASSERT_GE(samples.size(), size_t(sampled - 2));
        for (const sample& s : samples) {
            if (!s.shown) {
                ADD_FAILURE() << "no time left shown";
                continue;
            }
            // Samples in the first tenth of the run are skipped, since too little is done there to
            // judge the pace.
            if (s.elapsed < length / 10) continue;
            // From then on, time taken plus time left must stay within 5% of the run's length at
            // every sample.
            EXPECT_NEAR(s.elapsed + s.left, length, length * 0.05) << "at " << s.elapsed << " s";
        }
    }
}
