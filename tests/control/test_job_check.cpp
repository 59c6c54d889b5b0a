// The console's check of a loaded program: reading what `quillon run`
// wrote into the check's record, the line the "Run Program?" step shows,
// the remaining time of a run, and the check itself run in a child process
// from a console's state.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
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

constexpr double inf = std::numeric_limits<double>::infinity();

// A summary as `quillon run --json` writes it, with the fields the check reads.
std::string summary_text(const std::string& status, long line, const std::string& extra) {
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
    EXPECT_EQ(c.travel_warnings[0].file, "");
    EXPECT_EQ(c.travel_warnings[0].text.substr(0, 3), "X+ ") << c.travel_warnings[0].text;
    EXPECT_EQ(c.travel_warnings[1].file, "/w/GCODE/NEXT.TXT");
    EXPECT_EQ(c.travel_warnings[1].text.substr(0, 3), "Z- ");
    // the unknown word, and the limit trip that stopped the run
    ASSERT_EQ(c.warnings.size(), 2u);
    EXPECT_EQ(c.warnings[0].line, 7);
    EXPECT_EQ(c.warnings[0].text, "Q5: no such word");
    EXPECT_EQ(c.warnings[1].line, 14);
    EXPECT_EQ(c.warnings[1].file, "") << "the program itself";
    EXPECT_EQ(c.warnings[1].text, "limit switch X+ tripped");
}

TEST(CheckSummary, WhatIsAFindingAndWhatIsAFailure) {
    struct summary_case {
        const char* what;
        std::string text;
        bool read;
        size_t warnings;
        const char* error;
    };
    const summary_case cases[] = {
        {"a run to the end", summary_text("end", 9, ""), true, 0, ""},
        {"a pause is no finding", summary_text("pause", 9, ""), true, 0, ""},
        {"a line it could not run", summary_text("error", 4, ""), true, 1, ""},
        {"the E-stop", summary_text("estop", 4, ""), true, 1, ""},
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
    }
}

namespace {

// A check in millimetres whose work spans 100 mm, with `log` read.
job_check read_log(const std::vector<std::string>& log, double machine_time = 10) {
    job_check c;
    c.units = "mm";
    c.machine_time_s = machine_time;
    c.machine_max[0] = 100;
    check_moves_reader reader(&c);
    std::string error;
    for (const std::string& line : log) EXPECT_TRUE(reader.read(line, &error)) << line;
    reader.finish();
    return c;
}

std::string record(long line, const std::string& type, const std::string& rest, double start_time,
                   const std::string& units = "mm") {
    return R"({"line": )" + std::to_string(line) + R"(, "type": ")" + type + R"(", "units": ")" + units + R"(", )" +
           rest + R"(, "start_time": )" + std::to_string(start_time) + "}";
}

std::string points(double x0, double y0, double x1, double y1) {
    std::ostringstream s;
    s << R"("start": {"x": )" << x0 << R"(, "y": )" << y0 << R"(, "z": 0, "a": 0}, "end": {"x": )" << x1
      << R"(, "y": )" << y1 << R"(, "z": 0, "a": 0})";
    return s.str();
}

}  // namespace

TEST(CheckMoves, TheToolpathAndTheLineTimes) {
    const job_check c = read_log({
        record(2, "rapid", points(0, 0, 10, 0), 0),
        record(3, "take-up", points(10, 0, 10, 0), 1),
        record(3, "line", points(10, 0, 20, 0), 2),
        record(5, "dwell", points(20, 0, 20, 0), 4),
        // a half circle about (30, 0), counter-clockwise from (20, 0) to (40, 0) through (30, -10)
        record(6, "arc-xy", points(20, 0, 40, 0) + R"(, "centre": {"x": 30, "y": 0, "z": 0, "a": 0}, "sweep": 3.14159265358979)", 6),
        record(6, "line", points(40, 0, 41, 0), 8),
    });
    ASSERT_GE(c.path.size(), 5u);
    EXPECT_TRUE(c.path[0].rapid);
    EXPECT_EQ(c.path[0].line, 2);
    EXPECT_EQ(c.path[0].to[0], 10);
    EXPECT_FALSE(c.path[1].rapid) << "take-ups and dwells are no path";
    EXPECT_EQ(c.path[1].line, 3);
    // the arc as chords on its circle, one after the other, ending at its end
    double lowest = 0;
    size_t arc = 2;
    for (; arc < c.path.size() && c.path[arc].line == 6 && c.path[arc].to[0] != 41; ++arc) {
        const check_segment& s = c.path[arc];
        EXPECT_EQ(s.from[0], c.path[arc - 1].to[0]);
        EXPECT_NEAR(std::hypot(s.to[0] - 30, s.to[1]), 10, 1e-9);
        lowest = std::min(lowest, s.to[1]);
    }
    EXPECT_GT(arc - 2, 4u) << "a half circle is more than a few chords";
    EXPECT_EQ(c.path[arc - 1].to[0], 40);
    EXPECT_LT(lowest, -9.9) << "it turns through (30, -10)";
    // each line when the run first reached it; a line without a record when the next one was
    const std::vector<double> reached{-1, 0, 0, 1, 4, 4, 6};
    EXPECT_EQ(c.line_reached_s, reached);
}

TEST(CheckMoves, RecordsInOtherUnitsAndLinesNotOfTheCheck) {
    const job_check c = read_log({
        record(1, "line", points(0, 0, 1, 2), 0, "inch"),
        R"({"line": 4, "file": "/w/NEXT.TXT", "type": "line", "units": "mm", )" + points(25.4, 50.8, 30, 50.8) +
            R"(, "start_time": 3})",
    });
    ASSERT_EQ(c.path.size(), 2u);
    EXPECT_NEAR(c.path[0].to[0], 25.4, 1e-12);
    EXPECT_NEAR(c.path[0].to[1], 50.8, 1e-12);
    EXPECT_EQ(c.path[1].line, 4);
    // a chained file's lines are not the program's
    EXPECT_EQ(c.line_reached_s, (std::vector<double>{-1, 0}));
}

TEST(CheckMoves, ALineThatIsNoRecordIsRefused) {
    job_check c;
    check_moves_reader reader(&c);
    std::string error;
    for (const char* line : {"", "not json", R"({"line": 1})", R"([{"type": "line"}])", R"({"start": {"x": {"y": 1}}})"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(reader.read(line, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(CheckConfirmLine, SaysWhatTheCheckFoundInOneLine) {
    auto check = [](job_check::state_t state, std::vector<long> travel_lines, std::vector<long> warning_lines) {
        job_check c;
        c.state = state;
        c.failure = "cannot start /x: No such file or directory";
        for (long line : travel_lines) c.travel_warnings.push_back({line, "", "X+ to 100.0000, 4.0000 past the end"});
        for (long line : warning_lines) c.warnings.push_back({line, "", "no feed"});
        c.leaves_travel = !travel_lines.empty();
        return c;
    };
    struct line_case {
        const char* what;
        job_check check;
        const char* line;
    };
    const line_case cases[] = {
        {"no check", check(job_check::none, {}, {}), ""},
        {"nothing found", check(job_check::done, {}, {}), ""},
        {"running", check(job_check::running, {}, {}), "Check Still Running"},
        {"failed", check(job_check::failed, {}, {}), "Check Failed"},
        {"travel", check(job_check::done, {12, 30}, {}), "Check: Line 12 Leaves X+ Travel"},
        {"travel and warnings", check(job_check::done, {12}, {3, 4}), "Line 12 Leaves X+ Travel; 2 Warnings"},
        {"a long program", check(job_check::done, {100254}, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         "Leaves X+ Travel; 10 Warnings"},
        {"one warning", check(job_check::done, {}, {7}), "Check: 1 Warning At Line 7"},
        {"warnings", check(job_check::done, {}, {7, 9}), "Check: 2 Warnings, First At Line 7"},
    };
    for (const line_case& l : cases) {
        SCOPED_TRACE(l.what);
        const std::string line = check_confirm_line(l.check, 36);
        EXPECT_EQ(line, l.line);
        EXPECT_LE(line.size(), 36u);
    }
}

TEST(JobProgress, TheRestFromTheCheckAtThePaceOfTheJob) {
    job_check c;
    c.state = job_check::done;
    c.machine_time_s = 100;
    c.line_reached_s = {-1, 0, 2, 10, 40, 100};  // line 5 makes no motion: reached at the end
    struct progress_case {
        const char* what;
        long first, next;
        double elapsed, remaining;
    };
    const progress_case cases[] = {
        {"at the start", 1, 1, 0, 100},
        {"too little done to judge the pace", 1, 2, 9, 98},
        {"at the check's pace", 1, 4, 40, 60},
        {"at half its pace", 1, 4, 80, 120},
        {"far slower: the pace is held to four times", 1, 4, 400, 240},
        {"a job begun at line 3", 3, 4, 30, 60},
        {"past the last line", 1, 9, 100, 0},
        {"in a chained file", 1, 0, 10, -1},
    };
    for (const progress_case& p : cases) {
        SCOPED_TRACE(p.what);
        EXPECT_NEAR(remaining_machine_time(c, p.first, p.next, p.elapsed), p.remaining, 1e-9);
    }
    c.state = job_check::running;
    EXPECT_EQ(remaining_machine_time(c, 1, 4, 40), -1) << "no check yet";
    EXPECT_EQ(progress_text(83, 250.4), "Elapsed 0:01:23  Left 0:04:10");
    EXPECT_EQ(progress_text(3725, -1), "Elapsed 1:02:05");
}

// ---- the check in a child process, from a console ----------------------------------

namespace {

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
        enable_job_checks(QUILLON_BINARY);
    }
    void TearDown() override {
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
    enable_job_checks(script("exec sleep 30"));
    load("G0 X1\n");
    ASSERT_EQ(current_job_check().state, job_check::running);
    EXPECT_EQ(check_confirm_line(current_job_check(), 36), "Check Still Running");
    EXPECT_EQ(check_folders(), 1);
    load("G0 X2\n");
    EXPECT_EQ(current_job_check().state, job_check::running);
    EXPECT_EQ(check_folders(), 1) << "the first check's folder is gone";
    const auto before = std::chrono::steady_clock::now();
    close_loaded_program(c.get());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5)) << "ended, not waited for";
    EXPECT_EQ(current_job_check().state, job_check::none);
    EXPECT_EQ(check_folders(), 0);
}

TEST_F(CheckConsoleTest, ACheckThatCannotRunSaysWhy) {
    enable_job_checks(script("echo 'quillon: the machine folder is gone' >&2; exit 1"));
    load("G0 X1\n");
    ASSERT_TRUE(check_ends());
    EXPECT_EQ(current_job_check().state, job_check::failed);
    EXPECT_EQ(current_job_check().failure, "quillon: the machine folder is gone");
    enable_job_checks("/no/such/program");
    load("G0 X1\n");
    EXPECT_EQ(current_job_check().state, job_check::failed);
    EXPECT_NE(current_job_check().failure.find("cannot start"), std::string::npos) << current_job_check().failure;
    EXPECT_EQ(check_folders(), 0);
}
