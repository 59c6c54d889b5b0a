#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "../support/temp_folder.h"
#include "tmux_session.h"

namespace {

constexpr const char* ready_message = "Alt-(F,S,O,H) or F1 For Help.";

int line_count(const std::string& path) {
    std::ifstream in(path);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The terminal the program gave back reads lines and echoes again, as the
// pane's shell finds it (stty -a) after the program ended.
bool terminal_restored(const TmuxSession& t) {
    std::string s;
    TmuxSession::eventually([&] { return (s = t.joined_screen()).find(" icanon") != std::string::npos; });
    return s.find(" -icanon") == std::string::npos && s.find(" icanon ") != std::string::npos &&
           s.find(" echo ") != std::string::npos;
}

class ConsoleE2E : public ::testing::Test {
protected:
    std::string home_arguments() const { return "--home " + home.path(); }
    std::string file(const char* name) const { return home.path() + "/" + name; }
    TempFolder home;
};

TEST_F(ConsoleE2E, ControlScreenHelpAndConfirmedExitSavingTheSettings) {
    TmuxSession t(QUILLON_BINARY, home_arguments());
    ASSERT_TRUE(t.shows("QUILLON"));  // the start-up box
    ASSERT_TRUE(t.shows(ready_message));
    EXPECT_NE(t.row(1).find("  File     Setup     Operator     Help"), std::string::npos) << t.row(1);
    EXPECT_NE(t.row(1).find("G-Code File:         NONE"), std::string::npos) << t.row(1);
    EXPECT_NE(t.row(2).find("┌──────────────────────────────────────┐┌"), std::string::npos) << t.row(2);
    EXPECT_NE(t.row(7).find(" <→>......Jog +X       │  X  0000.0000 │"), std::string::npos) << t.row(7);
    EXPECT_NE(t.row(10).find("│→"), std::string::npos) << t.row(10);
    EXPECT_NE(t.row(16).find("<I>......Inc(0.00000)"), std::string::npos) << t.row(16);
    EXPECT_NE(t.row(16).find("│    FR 0000.00 │"), std::string::npos) << t.row(16);
    EXPECT_NE(t.row(20).find("<V>...Const. Contour(OFF)     <O>...Coordinate Offset(M)"), std::string::npos);
    EXPECT_NE(t.row(25).find(" <Esc>....Exit         Machine Configuration:    <DEFAULT>"), std::string::npos);

    t.keys("F1");
    ASSERT_TRUE(t.shows("THE CONTROL SCREEN"));
    EXPECT_TRUE(t.shows("↑, ↓, PgUp, or PgDn"));
    t.keys("PgDn");
    EXPECT_TRUE(t.hides("THE CONTROL SCREEN"));
    t.keys("Escape");
    EXPECT_TRUE(t.hides("PgUp, or PgDn"));
    EXPECT_NE(t.row(10).find("│→"), std::string::npos) << "the listing frame is back";
    t.keys("M-h");
    ASSERT_TRUE(t.shows("THE CONTROL SCREEN"));
    t.keys("Escape");
    EXPECT_TRUE(t.hides("PgUp, or PgDn"));

    t.keys("Escape");
    ASSERT_TRUE(t.shows("Are You Sure You Want To Exit?"));
    t.keys("Escape");
    ASSERT_TRUE(t.hides("Are You Sure You Want To Exit?"));
    EXPECT_FALSE(exists(file("SETUP.INI")));
    t.keys("Escape");
    ASSERT_TRUE(t.shows("Are You Sure You Want To Exit?"));
    t.keys("Enter");
    EXPECT_EQ(t.exit_status(), 0);
    EXPECT_TRUE(terminal_restored(t)) << t.joined_screen();
    EXPECT_EQ(line_count(file("SETUP.INI")), 99);
    EXPECT_EQ(line_count(file("SCREEN.INI")), 14);
}

TEST_F(ConsoleE2E, AKeyTypedAsSoonAsTheScreenShowsIsKept) {
    TmuxSession t(QUILLON_BINARY, home_arguments());
    // the key source stays on the message line for a moment before the
    // console reads its first key
    ASSERT_TRUE(t.shows("Keys: "));
    t.keys("Escape");
    EXPECT_TRUE(t.shows("Are You Sure You Want To Exit?")) << t.screen();
    t.keys("Enter");
    EXPECT_EQ(t.exit_status(), 0) << t.screen();
}

TEST_F(ConsoleE2E, SmallTerminalAndResizesNeverStopIt) {
    TmuxSession t(QUILLON_BINARY, home_arguments(), 60, 20);
    ASSERT_TRUE(t.shows("Please enlarge it."));
    EXPECT_TRUE(t.shows("this one is 60 x 20"));
    t.resize(80, 25);
    ASSERT_TRUE(t.shows(ready_message));
    t.resize(79, 25);
    ASSERT_TRUE(t.shows("this one is 79 x 25"));
    t.resize(100, 30);
    ASSERT_TRUE(t.shows(ready_message));
    EXPECT_NE(t.row(25).find("Machine Configuration:"), std::string::npos);
    t.resize(40, 10);
    t.resize(80, 25);
    ASSERT_TRUE(t.shows(ready_message));
    t.keys("Escape");
    ASSERT_TRUE(t.shows("Are You Sure You Want To Exit?"));
    t.keys("Space");
    EXPECT_EQ(t.exit_status(), 0);
    EXPECT_EQ(line_count(file("SETUP.INI")), 99);
}

// SIGTERM, SIGINT or SIGHUP end the program like a confirmed exit, also out
// of an open dialog.
TEST_F(ConsoleE2E, TerminationSignalsSaveAndRestoreTheTerminal) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        std::remove(file("SETUP.INI").c_str());
        std::remove(file("SCREEN.INI").c_str());
        TmuxSession t(QUILLON_BINARY, home_arguments());
        ASSERT_TRUE(t.shows(ready_message));
        t.keys("F1");
        ASSERT_TRUE(t.shows("THE CONTROL SCREEN"));
        ASSERT_EQ(kill(t.program_pid(), sig), 0);
        EXPECT_EQ(t.exit_status(), 0) << "signal " << sig;
        EXPECT_TRUE(terminal_restored(t)) << "signal " << sig;
        EXPECT_EQ(line_count(file("SETUP.INI")), 99) << "signal " << sig;
        EXPECT_EQ(line_count(file("SCREEN.INI")), 14) << "signal " << sig;
    }
}

// A second request does not wait for the console: the program ends at once,
// still giving the terminal back, and any settings file it wrote is whole.
TEST_F(ConsoleE2E, ARepeatedSigtermEndsItAtOnce) {
    TmuxSession t(QUILLON_BINARY, home_arguments());
    ASSERT_TRUE(t.shows(ready_message));
    pid_t pid = t.program_pid();
    kill(pid, SIGTERM);
    kill(pid, SIGTERM);
    int status = t.exit_status();
    EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << status;
    EXPECT_TRUE(terminal_restored(t));
    if (exists(file("SETUP.INI"))) {
        EXPECT_EQ(line_count(file("SETUP.INI")), 99);
    }
    if (exists(file("SCREEN.INI"))) {
        EXPECT_EQ(line_count(file("SCREEN.INI")), 14);
    }
}

TEST_F(ConsoleE2E, AClosedTerminalEndsItWithTheSettingsSaved) {
    TmuxSession t(QUILLON_BINARY, home_arguments());
    ASSERT_TRUE(t.shows(ready_message));
    pid_t pid = t.program_pid();
    ASSERT_GT(pid, 0);
    t.tmux("kill-session -t main");
    EXPECT_TRUE(TmuxSession::eventually([&] { return process_ended(pid); }));
    EXPECT_EQ(line_count(file("SETUP.INI")), 99);
    EXPECT_EQ(line_count(file("SCREEN.INI")), 14);
}

// A save that fails at the end is told, not passed off as done: in the
// terminal before it is given back, on stderr with what was saved, and in
// the exit status.
TEST_F(ConsoleE2E, AFailedSaveIsReported) {
    ASSERT_EQ(mkdir(file("SETUP.INI").c_str(), 0755), 0);  // no file can replace a folder
    TempFolder::write(file("SETUP.INI") + "/keep", "x");
    TmuxSession t(QUILLON_BINARY, home_arguments());
    ASSERT_TRUE(t.shows("It Is Not A Plain File")) << t.screen();  // told at the start already
    t.keys("Enter");
    ASSERT_TRUE(t.shows(ready_message));
    t.keys("Escape");
    ASSERT_TRUE(t.shows("Are You Sure You Want To Exit?"));
    t.keys("Enter");
    ASSERT_TRUE(t.shows("SETUP.INI: it is not a plain file"));
    t.keys("Enter");
    EXPECT_EQ(t.exit_status(), 1);
    EXPECT_TRUE(t.shows("quillon: not saved: SETUP.INI: it is not a plain file"));
    EXPECT_TRUE(t.shows("quillon: settings saved: GCODE.INI, SCREEN.INI"));
    EXPECT_EQ(line_count(file("SCREEN.INI")), 14);
}

// Killed at any moment of its exit, the program leaves each settings file
// either as it was or whole.
TEST_F(ConsoleE2E, SigkillNeverLeavesATruncatedSettingsFile) {
    TempFolder::write(file("SCREEN.INI"), "1\n2\n3\n4\n5\n6\n7\n8\n0\n0\n0\n0\n1\n0\n");
    const std::string old_screen = TempFolder::read(file("SCREEN.INI"));
    for (int delay_ms : {0, 1, 2, 4, 8, 16}) {
        TmuxSession t(QUILLON_BINARY, home_arguments());
        ASSERT_TRUE(t.shows(ready_message));
        pid_t pid = t.program_pid();
        t.keys("Escape");
        ASSERT_TRUE(t.shows("Are You Sure You Want To Exit?"));
        t.keys("Enter");
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        kill(pid, SIGKILL);
        t.exit_status();
        std::string screen = TempFolder::read(file("SCREEN.INI"));
        EXPECT_TRUE(screen == old_screen || line_count(file("SCREEN.INI")) == 14) << delay_ms;
        if (exists(file("SETUP.INI"))) {
            EXPECT_EQ(line_count(file("SETUP.INI")), 99) << delay_ms;
        }
    }
}

}  // namespace
