// An editor setting run as the shell reads it: quoted paths and arguments
// reach the editor whole, with the program's name as its last argument.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../support/temp_folder.h"
#include "platform/launch.h"

namespace {

// An editor in a folder whose name has a blank, writing each argument it
// gets on a line of its own into ARGS in the folder it runs in.
std::string argument_recorder(const std::string& folder) {
    std::filesystem::create_directories(folder + "/my tools");
    const std::string path = folder + "/my tools/record args";
    TempFolder::write(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > ARGS\nexit 3\n");
    chmod(path.c_str(), 0755);
    return path;
}

}  // namespace

TEST(Launch, AnEditorSettingIsReadByTheShell) {
    TempFolder folder;
    const std::string editor = argument_recorder(folder.path());
    std::filesystem::create_directory("GCODE");
    struct setting_case {
        std::string setting;
        const char* arguments;  // as the editor got them, one a line
    };
    const setting_case cases[] = {
        {"'" + editor + "'", "PART.TXT\n"},
        {"\"" + editor + "\" --title='two words' -n", "--title=two words\n-n\nPART.TXT\n"},
        {"  '" + editor + "'   -n  ", "-n\nPART.TXT\n"},
    };
    for (const setting_case& c : cases) {
        SCOPED_TRACE(c.setting);
        std::vector<std::string> words = launch::shell_command(c.setting.c_str(), "editor");
        words.push_back("PART.TXT");
        // how the editor ended is its own affair
        EXPECT_TRUE(launch::run_and_wait(words, "GCODE"));
        EXPECT_EQ(TempFolder::read("GCODE/ARGS"), c.arguments);
    }
}

TEST(Launch, AnEditorThatCannotStartIsReportedAndABlankSettingIsNone) {
    TempFolder folder;
    std::filesystem::create_directory("GCODE");
    for (const char* setting : {"no-such-editor-anywhere", "'/no/such/folder/ed' -n"}) {
        std::vector<std::string> words = launch::shell_command(setting, "editor");
        words.push_back("PART.TXT");
        EXPECT_FALSE(launch::run_and_wait(words, "GCODE")) << setting;
    }
    EXPECT_FALSE(launch::run_and_wait({"no-such-editor-anywhere", "PART.TXT"}, "GCODE"));
    for (const char* blank : {"", "   ", static_cast<const char*>(nullptr)})
        EXPECT_TRUE(launch::shell_command(blank, "editor").empty());
}
