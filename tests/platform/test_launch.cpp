// An editor setting run as the shell reads it: quoted paths and arguments
// reach the editor whole, with the program's name as its last argument. A
// program in the background writes only files it makes new, and runs only
// when nothing else wants the processor or the disk.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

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

TEST(Launch, ABackgroundProgramWritesOnlyFilesItMakesNew) {
    TempFolder work;
    TempFolder::write("taken.txt", "the user's own");
    TempFolder::write("target.txt", "behind a link");
    std::filesystem::create_symlink("target.txt", "link.txt");
    std::filesystem::create_symlink("nowhere.txt", "dangling.txt");
    const std::vector<std::string> words = {"/bin/sh", "-c", "echo written; echo said >&2"};
    struct refusal_case {
        const char *what, *output, *errors;
    };
    const refusal_case refusals[] = {
        {"a file that is there", "taken.txt", "new-errors.txt"},
        {"a link to a file", "new-out.txt", "link.txt"},
        {"a link to no file yet", "dangling.txt", "new-errors.txt"},
    };
    for (const refusal_case& r : refusals) {
        SCOPED_TRACE(r.what);
        std::string error;
        EXPECT_EQ(launch::start_in_background(words, ".", r.output, r.errors, &error), -1);
        EXPECT_NE(error.find("cannot make"), std::string::npos) << error;
        std::filesystem::remove("new-out.txt");
        std::filesystem::remove("new-errors.txt");
    }
    EXPECT_EQ(TempFolder::read("taken.txt"), "the user's own");
    EXPECT_EQ(TempFolder::read("target.txt"), "behind a link");
    EXPECT_FALSE(std::filesystem::exists("nowhere.txt"));
    std::string error;
    const int pid = launch::start_in_background(words, ".", "out.txt", "errors.txt", &error);
    ASSERT_GT(pid, 0) << error;
    int status = -1;
    for (int i = 0; i < 500 && launch::poll_child(pid, &status) == launch::child_end::running; ++i) usleep(10000);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(TempFolder::read("out.txt"), "written\n");
    EXPECT_EQ(TempFolder::read("errors.txt"), "said\n");
}

TEST(Launch, ABackgroundProgramRunsInTheIdleClassesOrSaysWhyItCannotStart) {
    TempFolder work;
    std::string error;
    const int pid = launch::start_in_background({"/bin/sleep", "30"}, ".", "out.txt", "errors.txt", &error);
    ASSERT_GT(pid, 0) << error;
    EXPECT_EQ(sched_getscheduler(pid), SCHED_IDLE);
    constexpr int who_process = 1, class_shift = 13, class_idle = 3;
    EXPECT_EQ(syscall(SYS_ioprio_get, who_process, pid) >> class_shift, class_idle);
    launch::stop_child(pid);
    EXPECT_EQ(launch::start_in_background({"/no/such/program"}, ".", "out2.txt", "errors2.txt", &error), -1);
    EXPECT_EQ(error, "cannot start /no/such/program: No such file or directory");
}
