// The file screen and the operator setup in the real program, in a real
// terminal, on the simulated machine: a program chosen and run, a program
// edited by an outside editor, a work offset set, used and kept.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "../support/settings_text.h"
#include "../support/temp_folder.h"
#include "tmux_session.h"

namespace {

constexpr const char* ready_message = "Alt-(F,S,O,H) or F1 For Help.";
constexpr const char* menu_bar = "  File     Setup     Operator     Help";

class FileOperatorE2E : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(home.path() + "/GCODE"); }
    std::string path(const std::string& name) const { return home.path() + "/" + name; }
    std::string arguments() const { return "--home " + home.path(); }
    // Alt-F, Load G-Code File, the first program, confirmed.
    static void load_first_program(const TmuxSession& t) {
        t.keys("M-f");
        ASSERT_TRUE(t.shows("Load G-Code File"));
        t.keys("Enter");
        ASSERT_TRUE(t.shows("DEMO.TXT"));
        t.keys("Enter");
        ASSERT_TRUE(t.shows("<Enter> To Accept  <Esc> To Abort"));
        t.keys("Enter");
        ASSERT_TRUE(t.shows("File: DEMO.TXT"));
        t.keys("Escape");
        ASSERT_TRUE(t.hides("Load Machine CFG File"));
    }
    // Alt-O, Coordinate Offsets, the box of G54.
    static void open_g54_offsets(const TmuxSession& t) {
        t.keys("M-o");
        ASSERT_TRUE(t.shows("Coordinate Offsets"));
        t.keys("Enter");
        ASSERT_TRUE(t.shows("Coordinate Offset 2 (G54)"));
        t.keys("Down");
        t.keys("Enter");
        ASSERT_TRUE(t.shows("<X> ->"));
    }
    // Out of the box of G54, the offsets screen and the menu, one at a
    // time: an Esc typed while a screen is still being drawn may be lost.
    static void leave_offsets(const TmuxSession& t) {
        t.keys("Escape");
        ASSERT_TRUE(t.hides("<X> ->"));
        t.keys("Escape");
        ASSERT_TRUE(t.shows("Tool Table"));
        t.keys("Escape");
        ASSERT_TRUE(t.hides("Tool Table"));
    }
    static void exit_program(const TmuxSession& t) {
        t.keys("Escape");
        ASSERT_TRUE(t.shows("Are You Sure You Want To Exit?"));
        t.keys("Enter");
        EXPECT_EQ(t.exit_status(), 0);
    }
    TempFolder home;
};

TEST_F(FileOperatorE2E, AChosenProgramRunsToItsEnd) {
    TempFolder::write(path("GCODE/DEMO.TXT"), "G0 X0.25\nM30\n");
    TmuxSession t(QUILLON_BINARY, arguments());
    ASSERT_TRUE(t.shows(ready_message));
    load_first_program(t);
    ASSERT_TRUE(t.shows("→G0 X0.25"));
    EXPECT_NE(t.row(1).find("DEMO.TXT"), std::string::npos) << t.row(1);
    t.keys("e");
    ASSERT_TRUE(t.shows("Run Program?"));
    t.keys("Enter");
    // the end point is what lasts: "Program Start" may give way on the
    // message line to a report of ticks lost under load
    EXPECT_TRUE(t.shows("X  0000.2500", 25)) << t.screen();
    exit_program(t);
}

TEST_F(FileOperatorE2E, AnOutsideEditorEditsTheProgramAndTheConsoleComesBack) {
    TempFolder::write(path("GCODE/DEMO.TXT"), "G0 X0.25\nM30\n");
    const std::string editor = path("append.sh");
    TempFolder::write(editor, "#!/bin/sh\necho 'G1 Y0.5 (edited)' >> \"$1\"\n");
    chmod(editor.c_str(), 0755);
    TmuxSession t("env EDITOR=" + editor + " " + QUILLON_BINARY, arguments());
    ASSERT_TRUE(t.shows(ready_message));
    load_first_program(t);
    ASSERT_TRUE(t.opens("M-f", "Create Or Edit G-Code File")) << t.screen();
    t.keys("Down");
    t.keys("Enter");
    ASSERT_TRUE(t.shows("File: DEMO.TXT"));
    t.keys("Escape");
    // the listing shows the line the editor added, and the screen is whole
    ASSERT_TRUE(t.shows("G1 Y0.5 (edited)"));
    EXPECT_NE(t.row(1).find(menu_bar), std::string::npos) << t.row(1);
    EXPECT_NE(t.row(25).find("Machine Configuration:"), std::string::npos) << t.row(25);
    EXPECT_EQ(TempFolder::read(path("GCODE/DEMO.TXT")), "G0 X0.25\nM30\nG1 Y0.5 (edited)\n");
    exit_program(t);
}

// A program opened from the command line outside GCODE/ stays the loaded
// program through the file screen, and the editor edits that very file.
TEST_F(FileOperatorE2E, AProgramFromElsewhereIsTheOneKeptAndEdited) {
    const std::string parts = path("parts");
    std::filesystem::create_directories(parts);
    TempFolder::write(parts + "/BRACKET.TXT", "G0 X0.25 (bracket)\nM30\n");
    const std::string editor = path("append.sh");
    TempFolder::write(editor, "#!/bin/sh\necho 'G1 Y0.5 (edited)' >> \"$1\"\n");
    chmod(editor.c_str(), 0755);
    TmuxSession t("cd " + parts + " && env EDITOR=" + editor + " " + QUILLON_BINARY, arguments() + " BRACKET.TXT");
    ASSERT_TRUE(t.shows(ready_message));
    ASSERT_TRUE(t.shows("G0 X0.25 (bracket)"));
    t.keys("M-f");
    ASSERT_TRUE(t.shows("File: BRACKET.TXT"));
    t.keys("Escape");
    ASSERT_TRUE(t.hides("Load Machine CFG File"));
    EXPECT_TRUE(t.shows("G0 X0.25 (bracket)")) << "Esc keeps the loaded program";
    EXPECT_NE(t.row(1).find("BRACKET.TXT"), std::string::npos) << t.row(1);
    ASSERT_TRUE(t.opens("M-f", "Create Or Edit G-Code File")) << t.screen();
    t.keys("Down Enter");
    ASSERT_TRUE(t.shows("File: BRACKET.TXT"));
    t.keys("Escape");
    EXPECT_TRUE(t.shows("G1 Y0.5 (edited)")) << "the console lists the edited file";
    EXPECT_EQ(TempFolder::read(parts + "/BRACKET.TXT"), "G0 X0.25 (bracket)\nM30\nG1 Y0.5 (edited)\n");
    EXPECT_FALSE(std::filesystem::exists(path("GCODE/BRACKET.TXT")));
    exit_program(t);
}

TEST_F(FileOperatorE2E, AWorkOffsetMovesTheShownPositionAndIsKept) {
    {
        TmuxSession t(QUILLON_BINARY, arguments());
        ASSERT_TRUE(t.shows(ready_message));
        open_g54_offsets(t);
        t.keys("x");
        ASSERT_TRUE(t.shows("Enter New 'X' Value:"));
        t.keys("1.5 Enter");
        ASSERT_TRUE(t.shows("<X> ->  1.50000"));
        leave_offsets(t);
        t.keys("o");
        ASSERT_TRUE(t.shows("Coordinate Offset(2)"));
        EXPECT_TRUE(t.shows("X -0001.5000")) << t.screen();
        exit_program(t);
    }
    EXPECT_EQ(lines_of(TempFolder::read(path("GCODE.INI"))).at(15), "1.500000") << "G54's X offset";
    TmuxSession t(QUILLON_BINARY, arguments());
    ASSERT_TRUE(t.shows(ready_message));
    open_g54_offsets(t);
    EXPECT_TRUE(t.shows("<X> ->  1.50000"));
    leave_offsets(t);
    exit_program(t);
}

}  // namespace
