// A loaded program whose file changes on disk before a run: the console
// lists it afresh and says so before E runs anything, so that what runs is
// what the listing shows.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "gcode/runner.h"
#include "program_console_fixture.h"

namespace fs = std::filesystem;

namespace {

class ProgramChangedTest : public ProgramConsoleTest {
protected:
    static std::string listed(int row) {
        std::string text = screen_text::at(43, row, 36);
        return text.substr(0, text.find_last_not_of(std::string(" \0", 2)) + 1);
    }
};

TEST_F(ProgramChangedTest, AChangedProgramIsListedAfreshBeforeItRuns) {
    struct change {
        const char* what;
        std::function<void()> make;
        const char* first_line;  // listed after the reload; "" when none can be read
    };
    const change changes[] = {
        {"rewritten in place, same size", [] { TempFolder::write("P.TXT", "V1=30\nM30\n"); }, "V1=30"},
        {"rewritten in place, longer", [] { TempFolder::write("P.TXT", "V1=3000\nM30\n"); }, "V1=3000"},
        {"rewritten in place with its old time kept",
         [] {
             struct stat before{};
             stat("P.TXT", &before);
             TempFolder::write("P.TXT", "V1=30\nM30\n");
             const timespec times[2] = {before.st_atim, before.st_mtim};
             utimensat(AT_FDCWD, "P.TXT", times, 0);
         },
         "V1=30"},
        {"replaced by another file",
         [] {
             TempFolder::write("NEW.TXT", "V1=30\nM30\n");
             fs::rename("NEW.TXT", "P.TXT");
         },
         "V1=30"},
        {"removed", [] { fs::remove("P.TXT"); }, ""},
    };
    for (const change& ch : changes) {
        SCOPED_TRACE(ch.what);
        SetUp();
        load("V1=10\nM30\n");
        ASSERT_EQ(listed(10), "V1=10");
        // past the file system clock's step, so that the change shows in its times
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ch.make();
        run({'e'});  // a run would wait here for the answer to "Run Program?"
        if (*ch.first_line) {
            EXPECT_EQ(message_line(), "Program Changed On Disk: Reloaded");
            EXPECT_EQ(listed(10), ch.first_line);
            // its first line, then Esc at "Continue?"
            run({key_alt_e, key_enter, key_esc});
            EXPECT_EQ(get_var(1, 0, 2), std::stod(std::string(ch.first_line).substr(3))) << "what is listed runs";
        } else {
            EXPECT_EQ(message_line(), "Program Changed: It Cannot Be Read");
            EXPECT_STREQ(c->ctrl.file, "NONE");
            EXPECT_EQ(listed(10), "");
        }
        close_program();
    }
}

// A key that runs nothing still notices the change: the listing is of the
// file as it is now, and an unchanged program is not loaded again.
TEST_F(ProgramChangedTest, AnyCommandNoticesTheChangeAndAnUnchangedProgramStays) {
    load("V1=10\nM30\n");
    run({'j'});
    EXPECT_NE(message_line(), "Program Changed On Disk: Reloaded");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    TempFolder::write("P.TXT", "V1=20\nM30\n");
    run({'j'});
    EXPECT_EQ(message_line(), "Program Changed On Disk: Reloaded");
    EXPECT_EQ(listed(10), "V1=20");
}

}  // namespace
