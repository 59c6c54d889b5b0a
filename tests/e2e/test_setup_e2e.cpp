// The setup menu in the real program, in a real terminal: a calibration
// change saved under a new name survives a restart, on the screen and in
// the files, with the password kept as a digest.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../support/temp_folder.h"
#include "tmux_session.h"

namespace {

constexpr const char* ready_message = "Alt-(F,S,O,H) or F1 For Help.";

std::vector<std::string> lines_in(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class SetupE2E : public ::testing::Test {
protected:
    std::string arguments() const { return "--home " + home.path(); }
    std::string file(const std::string& name) const { return home.path() + "/" + name; }
    // Alt-S with `word` typed at the password prompt.
    static void setup_with_password(const TmuxSession& t, const char* word) {
        ASSERT_TRUE(t.shows(ready_message));
        t.keys("M-s");
        ASSERT_TRUE(t.shows("Password:"));
        t.keys(std::string(word) + " Enter");
    }
    // Keys typed while the console reloads the configuration after the
    // menu are dropped as type-ahead: Esc is typed again until it is heard.
    static void quit(const TmuxSession& t) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            t.keys("Escape");
            if (t.shows("Are You Sure You Want To Exit?", 3)) break;
        }
        ASSERT_TRUE(t.shows("Are You Sure You Want To Exit?")) << t.screen();
        t.keys("Enter");
        EXPECT_EQ(t.exit_status(), 0);
    }
    TempFolder home;
};

TEST_F(SetupE2E, ACalibrationSavedUnderANewNameSurvivesARestart) {
    {
        TmuxSession t(QUILLON_BINARY, arguments());
        setup_with_password(t, "tamarind");
        ASSERT_TRUE(t.shows("Calibration Settings"));
        t.keys("Down Down Down Enter");  // Calibration Settings
        ASSERT_TRUE(t.shows("<X> Steps Per Inch         100.000"));
        t.keys("Down Down Down Down Enter");
        ASSERT_TRUE(t.shows("Enter New Value"));
        t.keys("2000 Enter");
        // the velocity is cut, with a message, when this computer's tick is slow
        const std::string steps = "<X> Steps Per Inch         2000.00";
        ASSERT_TRUE(TmuxSession::eventually([&] {
            const std::string s = t.screen();
            return s.find(steps) != std::string::npos || s.find("Speed or Speeds Exceed") != std::string::npos;
        }));
        if (t.screen().find("Speed or Speeds Exceed") != std::string::npos) t.keys("Enter");
        ASSERT_TRUE(t.shows(steps)) << t.screen();
        t.keys("Escape");
        ASSERT_TRUE(t.shows("Exit Without Saving"));
        t.keys("Down Down Down Down Enter");  // Save As
        ASSERT_TRUE(t.shows("Save As:"));
        t.keys("ROUTER1 Enter");
        ASSERT_TRUE(t.shows("Cfg: ROUTER1.CFG"));
        t.keys("Escape");  // saved: leaves without a question
        ASSERT_TRUE(t.hides("Exit Without Saving"));
        EXPECT_TRUE(t.shows("Machine Configuration:  ROUTER1.CFG"));
        quit(t);
    }
    const auto named = lines_in(file("CONFIG/ROUTER1.CFG"));
    const auto working = lines_in(file("SETUP.INI"));
    ASSERT_EQ(named.size(), 98u);
    ASSERT_EQ(working.size(), 98u);
    EXPECT_EQ(named[33], "5.000000e-04");
    EXPECT_EQ(working[33], "5.000000e-04");
    EXPECT_EQ(named[96], "ROUTER1.CFG");
    EXPECT_EQ(working[96], "ROUTER1.CFG");
    EXPECT_EQ(named[95].rfind("$argon2id$", 0), 0u) << named[95];
    EXPECT_EQ(working[95], named[95]);
    EXPECT_EQ(TempFolder::read(file("CONFIG/ROUTER1.CFG")).find("tamarind"), std::string::npos);

    TmuxSession t(QUILLON_BINARY, arguments());
    ASSERT_TRUE(t.shows(ready_message));
    EXPECT_NE(t.row(25).find("Machine Configuration:  ROUTER1.CFG"), std::string::npos) << t.row(25);
    setup_with_password(t, "tamarind");  // the digest still knows the word
    ASSERT_TRUE(t.shows("Cfg: ROUTER1.CFG"));
    t.keys("Escape");
    ASSERT_TRUE(t.hides("Exit Without Saving"));
    quit(t);
}

TEST_F(SetupE2E, AWrongPasswordIsRefusedAndTheConsoleComesBack) {
    TmuxSession t(QUILLON_BINARY, arguments());
    setup_with_password(t, "guess");
    ASSERT_TRUE(t.shows("Invalid Password"));
    ASSERT_TRUE(t.hides("Invalid Password"));
    EXPECT_TRUE(t.shows(ready_message));
    EXPECT_NE(t.row(25).find("Machine Configuration:    <DEFAULT>"), std::string::npos) << t.row(25);
    quit(t);
}

}  // namespace
