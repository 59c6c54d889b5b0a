// The check of a loaded program in the real program, in a real terminal:
// a program that would leave the machine's travel says so, with its line,
// in the "Run Program?" step before anything moves, and a run shows how
// long it has taken.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "../support/settings_text.h"
#include "../support/temp_folder.h"
#include "fast_home.h"
#include "setup/setup.h"
#include "tmux_session.h"

namespace {

constexpr const char* ready_message = "Alt-(F,S,O,H) or F1 For Help.";

class CheckE2E : public FastHomeE2E {};

// The factory machine travels 96 inches in X from its home at 0.
TEST_F(CheckE2E, AProgramThatLeavesTheTravelSaysSoBeforeItMoves) {
    TempFolder::write("FAR.TXT", "G90 G0 X10\nG0 X120 Y1\nM30\n");
    TmuxSession t(QUILLON_BINARY, arguments("FAR.TXT"));
    ASSERT_TRUE(t.shows(ready_message, 20)) << t.screen();
    t.keys("e");
    ASSERT_TRUE(t.shows("Run Program?", 20)) << t.screen();
    // a check still running says so; the finished one tells what it found
    for (int attempt = 0; attempt < 20 && t.screen().find("Check Still Running") != std::string::npos; ++attempt) {
        t.keys("Escape");
        ASSERT_TRUE(t.hides("Run Program?")) << t.screen();
        t.keys("e");
        ASSERT_TRUE(t.shows("Run Program?")) << t.screen();
    }
    EXPECT_TRUE(t.shows("Check: Line 2 Leaves X+ Travel")) << t.screen();
    EXPECT_NE(t.row(23).find("Check: Line 2 Leaves X+ Travel"), std::string::npos) << "on the box's frame\n"
                                                                                   << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.hides("Run Program?")) << t.screen();
    EXPECT_TRUE(t.shows("X  0000.0000")) << "nothing moved\n" << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.shows("Are You Sure You Want To Exit?")) << t.screen();
    t.keys("Enter");
    EXPECT_EQ(t.exit_status(20), 0) << t.screen();
    EXPECT_FALSE(std::filesystem::exists(work.path() + "/home/moves.jsonl")) << "the check wrote nothing here";
}

// The box's frame follows the check while the box is open, and what it
// says never runs into the box's corners: a run that will stop says so
// with its line; of the moves that leave the travel the first is named and
// the rest counted.
TEST_F(CheckE2E, TheRunProgramBoxFollowsTheCheckAndTellsItsStop) {
    // two million short moves (a few seconds of checking), then a feed move
    // without a feed rate: the run stops at line 5
    TempFolder::write("LONG.TXT", "G91\nG0 X0.0005 L1000000\nG0 X-0.0005 L1000000\nG90\nG1 X1\nM30\n");
    TempFolder::write("SIX.TXT", "G90\nG0 Z-1\nG0 Z1\nG0 Z-1\nG0 Z1\nG0 Z-1\nG0 Z1\nG0 Z-1\nG0 Z1\nG0 Z-1\nG0 Z1\nG0 Z-1\nM30\n");
    struct box_case {
        const char* program;
        const char* finding;
        bool checked_while_open;  // the check outlasts the box's opening
    };
    for (const box_case& b : {box_case{"LONG.TXT", "Stops At Line 5 (No Feed Rate)", true},
                              box_case{"SIX.TXT", "Line 2 Leaves Z- Travel, 5 More", false}}) {
        SCOPED_TRACE(b.program);
        TmuxSession t(QUILLON_BINARY, arguments(b.program));
        ASSERT_TRUE(t.shows(ready_message, 20)) << t.screen();
        t.keys("e");
        ASSERT_TRUE(t.shows("Run Program?", 20)) << t.screen();
        if (b.checked_while_open) {
            EXPECT_NE(t.row(23).find("Check Still Running"), std::string::npos) << t.screen();
        }
        // no key: the frame changes by itself once the check has ended
        ASSERT_TRUE(t.shows(b.finding, 120)) << t.screen();
        EXPECT_EQ(t.screen().find("Check Still Running"), std::string::npos) << t.screen();
        const std::string frame = t.row(23);
        EXPECT_NE(frame.find(b.finding), std::string::npos) << frame;
        EXPECT_NE(frame.find("─┘"), std::string::npos) << "a stroke of the frame before its corner\n" << frame;
        EXPECT_NE(frame.find("└─"), std::string::npos) << frame;
        t.keys("Escape");
        ASSERT_TRUE(t.hides("Run Program?")) << t.screen();
    }
}

TEST_F(CheckE2E, ARunShowsTheTimeItTook) {
    TempFolder::write("SHORT.TXT", "G90 G1 X1 F2\nG1 X2\nM30\n");
    TmuxSession t(QUILLON_BINARY, arguments("SHORT.TXT"));
    ASSERT_TRUE(t.shows(ready_message, 20)) << t.screen();
    t.keys("e");
    ASSERT_TRUE(t.shows("Run Program?", 20)) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.shows("Program Start", 30)) << t.screen();
    // below the listing, inside its frame
    EXPECT_NE(t.row(18).find("Elapsed 0:00:01"), std::string::npos) << t.screen();
}

// The check folders in `folder`.
int check_folders(const std::string& folder) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        n += e.path().filename().string().rfind("quillon-check.", 0) == 0;
    return n;
}

// The first child of process `pid`; 0 when it has none.
pid_t child_of(pid_t pid) {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t child = 0;
    children >> child;
    return child;
}

}  // namespace

// A console killed outright takes its check with it, and the next console
// that starts removes the folder it left.
TEST_F(CheckE2E, TheCheckDiesWithTheConsoleAndALaterStartClearsItsFolder) {
    const std::string tmp = work.path() + "/tmp";
    std::filesystem::create_directory(tmp);
    {
        std::ofstream big("BIG.TXT");
        for (int i = 0; i < 200000; ++i) big << "G1 X" << (i % 2 ? "0.5" : "0") << " Y" << i % 7 << " F50\n";
    }
    TmuxSession t("TMPDIR=" + tmp + " " + QUILLON_BINARY, arguments("BIG.TXT"));
    ASSERT_TRUE(t.shows(ready_message, 20)) << t.screen();
    const pid_t console = t.program_pid();
    ASSERT_GT(console, 0);
    pid_t check = 0;
    for (int i = 0; i < 200 && (check = child_of(console)) == 0; ++i) usleep(20000);
    ASSERT_GT(check, 0) << "the check runs";
    // it has only what nothing else wants of the processor and the disk
    EXPECT_EQ(sched_getscheduler(check), SCHED_IDLE);
    constexpr int who_process = 1, class_shift = 13, class_idle = 3;
    EXPECT_EQ(syscall(SYS_ioprio_get, who_process, check) >> class_shift, class_idle);
    EXPECT_EQ(check_folders(tmp), 1);
    ASSERT_EQ(kill(console, SIGKILL), 0);
    bool ended = false;
    for (int i = 0; i < 250 && !(ended = process_ended(check)); ++i) usleep(20000);
    EXPECT_TRUE(ended) << "the check outlived its console";
    EXPECT_EQ(check_folders(tmp), 1) << "a killed console removes nothing";
    TmuxSession next("TMPDIR=" + tmp + " " + QUILLON_BINARY, "--home " + work.path() + "/home");
    ASSERT_TRUE(next.shows(ready_message, 20)) << next.screen();
    EXPECT_EQ(check_folders(tmp), 0) << "the next start clears it";
}
