// Programs in the real program, in a real terminal, on the simulated
// machine in real time: opened from the command line, run with E, broken
// into and resumed, stepped through line by line. The tests look at
// lasting states: the listing once the run has ended, and the machine
// position saved in SCREEN.INI at the exit.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "../support/settings_text.h"
#include "../support/temp_folder.h"
#include "setup/setup.h"
#include "fast_home.h"
#include "tmux_session.h"

namespace {

constexpr const char* ready_message = "Alt-(F,S,O,H) or F1 For Help.";

class ProgramE2E : public FastHomeE2E {
protected:
    void SetUp() override {
        FastHomeE2E::SetUp();
        std::filesystem::create_directories("parts");
    }

    static void step(const TmuxSession& t, const std::string& keys, const std::string& text) {
        t.keys(keys);
        ASSERT_TRUE(t.shows(text, 20)) << "after " << keys << ":\n" << t.screen();
    }
    // Waits until the run is over (its warning row gone) with the readout
    // showing `readout`; the message line may already tell something else.
    static void run_ends_at(const TmuxSession& t, const std::string& readout) {
        ASSERT_TRUE(t.shows(readout, 30)) << t.screen();
        ASSERT_TRUE(t.hides("STAY CLEAR", 30)) << t.screen();
    }
    static void leave(const TmuxSession& t) {
        step(t, "Escape", "Are You Sure You Want To Exit?");
        t.keys("Enter");
        ASSERT_EQ(t.exit_status(20), 0) << t.screen();
    }
    // The machine position the program saved at its exit.
    pos saved_position() const {
        pos world{}, pt{};
        control ctrl{};
        std::filesystem::current_path("home");
        load_screen_setup(&world, &pt, &ctrl);
        std::filesystem::current_path(work.path());
        return world;
    }
};

TEST_F(ProgramE2E, CommandLineProgramRunsToItsEnd) {
    TempFolder::write("parts/SQUARE.TXT", "G90 G1 X1 F10\nG1 Y0.5\nG0 X0.25\nM30\n");
    TmuxSession t(QUILLON_BINARY, arguments("parts/SQUARE.TXT"));
    ASSERT_TRUE(t.shows(ready_message, 20)) << t.screen();
    ASSERT_TRUE(t.shows("G-Code File:   SQUARE.TXT")) << t.screen();
    EXPECT_NE(t.row(10).find("G90 G1 X1 F10"), std::string::npos) << t.screen();
    EXPECT_NE(t.row(11).find("G1 Y0.5"), std::string::npos) << t.screen();
    step(t, "e", "Run Program?");
    t.keys("Enter");
    run_ends_at(t, "Y  0000.5000");
    EXPECT_NE(t.row(10).find("G90 G1 X1 F10"), std::string::npos) << t.screen();
    leave(t);
    const pos end = saved_position();
    EXPECT_NEAR(end.x_pos, 0.25, 1e-9);
    EXPECT_NEAR(end.y_pos, 0.5, 1e-9);
}

TEST_F(ProgramE2E, BreakMidMoveAndFinishFromTheBreakPoint) {
    TempFolder::write("parts/LONG.TXT", "G90 G1 X3 F1\nG1 Y0.5 F10\nM30\n");
    TmuxSession t(QUILLON_BINARY, arguments("parts/LONG.TXT"));
    ASSERT_TRUE(t.shows(ready_message, 20)) << t.screen();
    step(t, "e", "Run Program?");
    step(t, "Enter", "Program In Progress.");
    step(t, "Space", "<<Machine Break>>");
    t.keys("b");
    run_ends_at(t, "X  0003.0000");
    leave(t);
    const pos end = saved_position();
    EXPECT_NEAR(end.x_pos, 3, 1e-9);
    EXPECT_NEAR(end.y_pos, 0.5, 1e-9);
}

TEST_F(ProgramE2E, LineByLineAsksBeforeEveryLine) {
    TempFolder::write("parts/STEPS.TXT", "G90 G0 X0.1\nG0 X0.2\nM30\n");
    TmuxSession t(QUILLON_BINARY, arguments("parts/STEPS.TXT"));
    ASSERT_TRUE(t.shows(ready_message, 20)) << t.screen();
    step(t, "M-e", "Line By Line Execute?");
    // each line moves, then the box asks; the readout tells which line ran
    for (const char* readout : {"X  0000.1000", "X  0000.2000"}) {
        t.keys("Enter");
        ASSERT_TRUE(t.shows(readout, 20)) << t.screen();
        ASSERT_TRUE(t.shows("Continue?", 20)) << t.screen();
    }
    t.keys("Enter");
    run_ends_at(t, "X  0000.2000");
    leave(t);
    EXPECT_NEAR(saved_position().x_pos, 0.2, 1e-9);
}

TEST_F(ProgramE2E, UnreadableProgramIsRefusedBeforeTheScreen) {
    TmuxSession t(QUILLON_BINARY, arguments("parts/MISSING.TXT"));
    EXPECT_EQ(t.exit_status(20), 1);
    EXPECT_TRUE(t.shows("cannot read the program parts/MISSING.TXT")) << t.screen();
}

}  // namespace
