/*
 * Tests the file helpers behind the program's data folder. machine_folder picks the folder from
 * the given option, then QUILLON_HOME, then XDG_DATA_HOME, then HOME. prepare_machine_folder seeds
 * a new folder from the shipped data without overwriting the user's files. Once SETUP.INI or
 * SCREEN.INI shows a run has used the folder, it puts back only DEFAULTS.DEF and help.hlp and
 * names them. write_atomically replaces a file whole or fails, and leaves no extra entry behind.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/temp_folder.h"
#include "platform/files.h"

namespace fs = std::filesystem;

TEST(MachineFolder, ChosenByOptionThenEnvironmentThenDefault) {
    setenv("QUILLON_HOME", "/env/home", 1);
    EXPECT_EQ(files::machine_folder("/given"), "/given");
    // An empty option falls through to QUILLON_HOME; with that unset, XDG_DATA_HOME gets a quillon
    // subfolder, and with neither, HOME's .local/share/quillon is used.
    EXPECT_EQ(files::machine_folder(""), "/env/home");
    unsetenv("QUILLON_HOME");
    setenv("XDG_DATA_HOME", "/xdg", 1);
    EXPECT_EQ(files::machine_folder(""), "/xdg/quillon");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/op", 1);
    EXPECT_EQ(files::machine_folder(""), "/home/op/.local/share/quillon");
}

TEST(MachineFolder, SeededFromShippedDataWithoutOverwriting) {
    TempFolder temp;
    fs::create_directories("shipped/GCODE");
    TempFolder::write("shipped/DEFAULTS.DEF", "1\n");
    TempFolder::write("shipped/GCODE/DEMO.TXT", "G0 X1\n");
    fs::create_directories("machine");
    TempFolder::write("machine/DEFAULTS.DEF", "mine\n");
    std::string error;
    std::vector<std::string> restored;
    // A missing folder is created with its parents and filled from the shipped tree, subfolders
    // included, and a CONFIG folder is made in it.
    ASSERT_TRUE(files::prepare_machine_folder("machine/new", "shipped", &restored, &error)) << error;
    EXPECT_EQ(TempFolder::read("machine/new/GCODE/DEMO.TXT"), "G0 X1\n");
    EXPECT_TRUE(fs::is_directory("machine/new/CONFIG"));
    // An existing folder keeps the user's own DEFAULTS.DEF rather than the shipped copy.
    ASSERT_TRUE(files::prepare_machine_folder("machine", "shipped", &restored, &error)) << error;
    EXPECT_EQ(TempFolder::read("machine/DEFAULTS.DEF"), "mine\n");
    // Neither seeding reported a restored file.
    EXPECT_TRUE(restored.empty()) << "a first start seeds without a word";

    // A plain file in the path makes the folder impossible to create, which is reported through
    // the false return and a non-empty error.
    TempFolder::write("blocker", "");
    EXPECT_FALSE(files::prepare_machine_folder("blocker/sub", "shipped", &restored, &error));
    EXPECT_FALSE(error.empty());
}

// Once a run has used the folder, what the user removed stays removed; only
// the program's own data comes back, and is named.
TEST(MachineFolder, SeededOnceWithTheProgramsOwnDataPutBack) {
    TempFolder temp;
    fs::create_directories("shipped/GCODE");
    for (const char* name : {"DEFAULTS.DEF", "help.hlp", "GCODE.INI", "GCODE/DEMO.TXT"})
        TempFolder::write(std::string("shipped/") + name, name);
    std::string error;
    std::vector<std::string> restored;
    ASSERT_TRUE(files::prepare_machine_folder("machine", "shipped", &restored, &error)) << error;
    // Either leftover file alone marks the folder as used, so GCODE.INI and the demo program stay
    // removed.
    for (const char* left : {"SETUP.INI", "SCREEN.INI"}) {  // what a run leaves behind
        SCOPED_TRACE(left);
        TempFolder::write(std::string("machine/") + left, "x\n");
        for (const char* name : {"DEFAULTS.DEF", "help.hlp", "GCODE.INI", "GCODE/DEMO.TXT"})
            fs::remove(std::string("machine/") + name);
        restored.clear();
        ASSERT_TRUE(files::prepare_machine_folder("machine", "shipped", &restored, &error)) << error;
        EXPECT_FALSE(fs::exists("machine/GCODE/DEMO.TXT"));
        EXPECT_FALSE(fs::exists("machine/GCODE.INI"));
        EXPECT_EQ(TempFolder::read("machine/help.hlp"), "help.hlp");
        EXPECT_EQ(TempFolder::read("machine/DEFAULTS.DEF"), "DEFAULTS.DEF");
        // The restored list holds exactly DEFAULTS.DEF and help.hlp, in that order.
        EXPECT_EQ(restored, (std::vector<std::string>{"DEFAULTS.DEF", "help.hlp"}));
        fs::remove(std::string("machine/") + left);
    }
}

// The second write replaces the first; a write into a missing folder fails.
TEST(AtomicWrite, ReplacesWholeOrNotAtAll) {
    TempFolder temp;
    ASSERT_TRUE(files::write_atomically("A.INI", "first\n"));
    ASSERT_TRUE(files::write_atomically("A.INI", "second\n"));
    EXPECT_EQ(TempFolder::read("A.INI"), "second\n");
    EXPECT_FALSE(files::write_atomically("missing/A.INI", "x"));
    int entries = 0;
    // Counts every entry left in the temporary folder, so a temporary file from either write would
    // show here.
    for (auto& e : fs::directory_iterator(".")) (void)e, ++entries;
    EXPECT_EQ(entries, 1);
}
