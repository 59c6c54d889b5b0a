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
