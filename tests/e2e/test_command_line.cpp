/*
 * Runs the built program through a shell and checks its exit status and what it prints for
 * command-line use: help, version, bad options, a machine folder or port it cannot use, both long
 * option forms, the "--" separator, unwritable output and the latency test. run_program joins the
 * arguments and a redirection into one command, reads everything the program writes through popen,
 * and reduces the wait status to an exit code that each test compares.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "../support/temp_folder.h"
#include "control/control.h"

namespace {

// A status of -1 means the command could not be started or did not exit normally.
struct ProgramRun {
    int status;
    std::string output;  // standard output and error together
};

// Runs the program with `arguments`; `redirection` ends the command line
// (by default both outputs go to the pipe read here).
ProgramRun run_program(const std::string& arguments, const std::string& redirection = "2>&1") {
    ProgramRun r{-1, {}};
    // Standard input comes from /dev/null, so a program that reads input finds end of file at once
    // instead of the test's own input.
    std::string command = std::string(QUILLON_BINARY) + " " + arguments + " " + redirection + " </dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    // Reads chunks until fread returns 0, which happens at end of file or on an error; each chunk
    // is appended with its own length.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
    int status = pclose(p);
    // A program ended by a signal gets -1, the same as a failed popen, so neither can pass for a
    // real exit code.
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
    EXPECT_EQ(version.output, std::string("quillon ") + QUILLON_VERSION + "\n" + licence_notice());
    EXPECT_NE(version.output.find("GPLv3+"), std::string::npos);

    // An unknown option, a port value that is refused and --home without its value must each exit
    // with 2 and point to --help.
    for (const char* bad : {"--bogus", "--port lpt1", "--home"}) {
        ProgramRun r = run_program(bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.output.find("quillon: "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Try 'quillon --help'"), std::string::npos) << r.output;
    }
}

TEST(CommandLine, AMachineFolderThatCannotBeMadeIsAClearError) {
    TempFolder temp;
    // A plain file stands where a folder of the --home path must be, so the folder below it cannot
    // be created.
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

TEST(CommandLine, GnuOptionForms) {
    TempFolder temp;
    TempFolder::write("file", "");
    // both forms reach the folder: one that cannot be made names itself
    for (const std::string& home : {"--home " + temp.path() + "/file/sub", "--home=" + temp.path() + "/file/sub"}) {
        ProgramRun r = run_program(home);
        EXPECT_EQ(r.status, 1) << home;
        EXPECT_NE(r.output.find("cannot create the machine folder " + temp.path() + "/file/sub"), std::string::npos)
            << r.output;
    }
    // after "--" an option's name is a program's
    ProgramRun named = run_program("-- --help");
    EXPECT_EQ(named.status, 1);
    EXPECT_NE(named.output.find("cannot read the program --help"), std::string::npos) << named.output;

    // The run subcommand refuses --port even in its "=" form, with usage status 2.
    ProgramRun refused = run_program("run --port=sim " + temp.path() + "/file");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.output.find("option '--port' does not apply to 'quillon run'"), std::string::npos)
        << refused.output;
}

TEST(CommandLine, OutputThatCannotBeWrittenIsAFailure) {
    for (const char* arguments : {"--help", "--version"}) {
        // The order matters: stderr is joined to the pipe first and only then is stdout sent to
        // /dev/full, so the complaint about the failed write is still read here.
        ProgramRun r = run_program(arguments, "2>&1 >/dev/full");
        EXPECT_EQ(r.status, 1) << arguments;
        EXPECT_NE(r.output.find("quillon: cannot write the output: No space left on device"), std::string::npos)
            << r.output;
    }
}

// The latency test keeps to the time asked for, and its exit status follows
// its verdict.
TEST(CommandLine, LatencyTestTakesTheSecondsAskedAndExitsByItsVerdict) {
    const double asked = 2;
    auto start = std::chrono::steady_clock::now();
    ProgramRun r = run_program("--latency-test " + std::to_string(asked));
    double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // With 2 seconds asked, the run must take more than 1 and less than 4.5 seconds.
    EXPECT_GT(taken, asked * 0.5) << r.output;
    EXPECT_LT(taken, asked + 2.5) << r.output;
    const bool not_kept = r.output.find("Hz this computer does not keep the tick") != std::string::npos;
    const bool kept = r.output.find("Hz this computer keeps the tick") != std::string::npos;
    // Exactly one of the two verdict lines must appear.
    ASSERT_NE(kept, not_kept) << r.output;
    EXPECT_EQ(r.status, not_kept ? 1 : 0) << r.output;
}
