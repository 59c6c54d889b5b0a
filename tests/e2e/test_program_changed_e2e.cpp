// A program rewritten on disk after the console loaded it, in the real
// program in a real terminal: before E runs it the console lists it afresh,
// checks it again and says so, so that the check's warning is about the
// program that would run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "../support/settings_text.h"
#include "../support/temp_folder.h"
#include "fast_home.h"
#include "tmux_session.h"

namespace {

constexpr const char* ready_message = "Alt-(F,S,O,H) or F1 For Help.";

class ProgramChangedE2E : public FastHomeE2E {};

// The factory machine travels 96 inches in X from its home at 0.
TEST_F(ProgramChangedE2E, AProgramRewrittenInPlaceIsListedAndCheckedAgainBeforeItRuns) {
    TempFolder::write("PART.TXT", "G90 G0 X10\nM30\n");
    TmuxSession t(QUILLON_BINARY, arguments("PART.TXT"));
    ASSERT_TRUE(t.shows(ready_message, 20)) << t.screen();
    ASSERT_TRUE(t.shows("G90 G0 X10")) << t.screen();
    // past the file system clock's step, so that the change shows in its times
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    TempFolder::write("PART.TXT", "G90 G0 X3000\nM30\n");  // the same file, rewritten
    t.keys("e");
    ASSERT_TRUE(t.shows("Program Changed On Disk: Reloaded")) << t.screen();
    EXPECT_TRUE(t.shows("G90 G0 X3000")) << t.screen();
    EXPECT_FALSE(t.shows("Run Program?", 1)) << "the run waits for the next E\n" << t.screen();
    t.keys("e");
    ASSERT_TRUE(t.shows("Run Program?", 20)) << t.screen();
    // a check still running says so; the finished one tells what it found
    for (int attempt = 0; attempt < 20 && t.screen().find("Check Still Running") != std::string::npos; ++attempt) {
        t.keys("Escape");
        ASSERT_TRUE(t.hides("Run Program?")) << t.screen();
        t.keys("e");
        ASSERT_TRUE(t.shows("Run Program?")) << t.screen();
    }
    EXPECT_TRUE(t.shows("Leaves X+ Travel")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.hides("Run Program?")) << t.screen();
    EXPECT_TRUE(t.shows("X  0000.0000")) << "nothing moved\n" << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.shows("Are You Sure You Want To Exit?")) << t.screen();
    t.keys("Enter");
    EXPECT_EQ(t.exit_status(20), 0) << t.screen();
}

}  // namespace
