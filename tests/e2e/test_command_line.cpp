#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "../support/temp_folder.h"

namespace {

struct ProgramRun {
    int status;
    std::string output;  // standard output and error together
};

ProgramRun run_program(const std::string& arguments) {
    ProgramRun r{-1, {}};
    std::string command = std::string(QUILLON_BINARY) + " " + arguments + " 2>&1 </dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace

TEST(CommandLine, HelpVersionAndBadOptions) {
    ProgramRun help = run_program("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("Usage: quillon"), std::string::npos);
    EXPECT_NE(help.output.find("--latency-test"), std::string::npos);

    ProgramRun version = run_program("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, std::string("quillon ") + QUILLON_VERSION + "\n");

    for (const char* bad : {"--bogus", "--port lpt1", "--home"}) {
        ProgramRun r = run_program(bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.output.find("quillon: "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Try 'quillon --help'"), std::string::npos) << r.output;
    }
}

TEST(CommandLine, AMachineFolderThatCannotBeMadeIsAClearError) {
    TempFolder temp;
    TempFolder::write("file", "");
    ProgramRun r = run_program("--home " + temp.path() + "/file/sub");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("cannot create the machine folder"), std::string::npos) << r.output;
}

TEST(CommandLine, ARealPortThatCannotBeOpenedStopsTheProgram) {
    TempFolder home;
    ProgramRun r = run_program("--home " + home.path() + " --port ppdev:/nonexistent/parport9");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("/nonexistent/parport9"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/SETUP.INI")) << "nothing is saved for a run that never began";
}
