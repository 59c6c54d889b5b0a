// The preview page in the real program, in a real terminal: G opens it over
// the control screen, Esc gives the control screen back as it was.
#include <gtest/gtest.h>

#include <string>

#include "../support/temp_folder.h"
#include "tmux_session.h"

namespace {

constexpr const char* ready_message = "Alt-(F,S,O,H) or F1 For Help.";

TEST(PreviewE2E, WithoutACheckedProgramThePageSaysSoAndEscReturns) {
    TempFolder home;
    TmuxSession t(QUILLON_BINARY, "--home " + home.path());
    ASSERT_TRUE(t.shows(ready_message));
    const std::string control_screen = t.screen();

    t.keys("g");
    ASSERT_TRUE(t.shows("No Program Loaded")) << t.screen();
    EXPECT_EQ(t.row(1).rfind(" Preview: NONE", 0), 0u) << t.row(1);
    EXPECT_NE(t.row(1).find("<Esc> To Exit"), std::string::npos) << t.row(1);
    EXPECT_TRUE(t.hides("Machine Configuration:")) << "the page covers the whole control screen";

    t.keys("Escape");
    ASSERT_TRUE(t.hides("No Program Loaded")) << t.screen();
    EXPECT_TRUE(TmuxSession::eventually([&] { return t.screen() == control_screen; })) << t.screen();

    t.keys("Escape");
    ASSERT_TRUE(t.shows("Are You Sure You Want To Exit?"));
    t.keys("Enter");
    EXPECT_EQ(t.exit_status(), 0);
}

}  // namespace

namespace {

// Whether the screen shows a Braille pattern other than the blank one.
bool shows_braille(const std::string& screen) {
    // U+2801..U+28FF in UTF-8: E2 A0 81 .. E2 A3 BF
    for (size_t i = 0; i + 2 < screen.size(); ++i)
        if (screen[i] == '\xE2' && (screen[i + 1] & 0xFC) == 0xA0 && !(screen[i + 1] == '\xA0' && screen[i + 2] == '\x80'))
            return true;
    return false;
}

// The sample program, checked at load on a new machine folder with the
// factory settings: its work offset puts the stock inside the travel, so
// that a newcomer's first load checks clean.
TEST(PreviewE2E, TheCheckedSampleProgramDrawnClean) {
    TempFolder home;
    TmuxSession t(QUILLON_BINARY, "--home " + home.path() + " " + QUILLON_SHIPPED_DIR + "/GCODE/POCKET.TXT");
    ASSERT_TRUE(t.shows(ready_message));
    const std::string control_screen = t.screen();

    // at once: a page opened while the check runs draws what it found when it is done
    t.keys("g");
    ASSERT_TRUE(t.shows("Machine Time", 30)) << t.screen();
    EXPECT_TRUE(t.shows("Top X-Y"));
    EXPECT_TRUE(t.shows("Side X-Z"));
    // the work runs from X 0 to 72 in program coordinates; the machine started at its home
    EXPECT_TRUE(t.shows("Program X   -25.400    72.000")) << t.screen();
    EXPECT_TRUE(t.shows("No Warnings")) << t.screen();
    EXPECT_TRUE(t.shows("Machine X     0.000    97.400")) << "the work offset of G54\n" << t.screen();
    EXPECT_TRUE(shows_braille(t.screen())) << t.screen();
    EXPECT_NE(t.row(1).find("<Z> Zoom Out"), std::string::npos) << t.row(1);
    t.keys("z");
    EXPECT_TRUE(t.shows("<Z> Zoom In")) << t.row(1);

    t.keys("Escape");
    ASSERT_TRUE(t.hides("Machine Time")) << t.screen();
    EXPECT_TRUE(TmuxSession::eventually([&] { return t.screen() == control_screen; })) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.shows("Are You Sure You Want To Exit?"));
    t.keys("Enter");
    EXPECT_EQ(t.exit_status(), 0);
}

}  // namespace
