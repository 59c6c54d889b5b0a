// `quillon run`: the headless dry run as a user starts it, on a machine
// folder written by the real settings writer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "../support/temp_folder.h"
#include "operator/operator.h"
#include "setup/setup.h"

namespace {

struct dry_run_result {
    int status;
    std::string out;  // standard output
    std::string err;  // standard error
};

// `quillon ARGUMENTS`, with the changes of `environment` (as env takes
// them); a run that has not ended after a minute is stopped (exit status
// 124), so that a hanging run fails its test.
dry_run_result quillon(const std::string& arguments, const std::string& environment = "") {
    dry_run_result r{-1, {}, {}};
    const std::string command = "timeout 60 env " + environment + " " + std::string(QUILLON_BINARY) + " " +
                                arguments + " 2>err.txt </dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = TempFolder::read("err.txt");
    return r;
}

// The value under `key` of the summary, a path such as "machine.x", as
// JSON text ("\"end\"", "[2]", "0.5"); "<missing>" when the key is not
// there and "<no JSON>" when the summary is no single JSON object.
std::string field(const std::string& json, const std::string& key) {
    const auto summary = nlohmann::json::parse(json, nullptr, false);
    if (!summary.is_object()) return "<no JSON>";
    std::string pointer = "/" + key;
    for (char& ch : pointer)
        if (ch == '.') ch = '/';
    const nlohmann::json::json_pointer at(pointer);
    return summary.contains(at) ? summary.at(at).dump() : "<missing>";
}

double number(const std::string& json, const std::string& key) { return std::stod(field(json, key)); }

// Every file of the folder with its size and modification time.
std::map<std::string, std::string> folder_state(const std::string& folder) {
    std::map<std::string, std::string> state;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat st;
        stat(e.path().c_str(), &st);
        state[e.path().string()] = std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
                                   std::to_string(st.st_mtim.tv_nsec) + ":" +
                                   (e.is_regular_file() ? TempFolder::read(e.path().string()) : "");
    }
    return state;
}

class DryRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory("home");
        define_data(&h, &s);
    }
    // Writes the machine folder's configuration from the records.
    void write_setup() {
        const auto here = std::filesystem::current_path();
        std::filesystem::current_path("home");
        std::strcpy(s.password, "none");  // a configuration is saved with its own password
        ASSERT_TRUE(save_setup(&h, &s, "SETUP.INI"));
        std::filesystem::current_path(here);
    }
    dry_run_result run(const std::string& program_text, const std::string& options = "--json") {
        TempFolder::write("P.TXT", program_text);
        return quillon("run --home home " + options + " P.TXT");
    }

    TempFolder temp;
    hard_setup h;
    soft_setup s;
};

TEST_F(DryRun, ReportsWhereAndHowTheProgramEnds) {
    write_setup();
    const auto r = run("G90 G0 X1 Y0.5\nM0\nG1 X0 F10\nM30\nG0 X5\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(field(r.out, "status"), "\"end\"");
    EXPECT_EQ(field(r.out, "file"), "\"P.TXT\"");
    EXPECT_EQ(number(r.out, "line"), 4);
    EXPECT_EQ(field(r.out, "units"), s.units == 1 ? "\"inch\"" : "\"mm\"");
    EXPECT_EQ(field(r.out, "feed_unit"),
              std::string("\"") + (s.units == 1 ? "inch" : "mm") + (s.time == 60 ? "/min" : "/s") + "\"");
    EXPECT_NEAR(number(r.out, "feed_rate"), 10, 1e-6);
    EXPECT_NEAR(number(r.out, "machine.x"), 0, 1e-9);
    EXPECT_NEAR(number(r.out, "machine.y"), 0.5, 1e-9);
    EXPECT_NEAR(number(r.out, "program.y"), 0.5, 1e-9);
    EXPECT_EQ(number(r.out, "steps.x"), 0);
    EXPECT_NEAR(number(r.out, "steps.y"), 0.5 / h.y_per_step, 0.5);
    EXPECT_NEAR(number(r.out, "feed_length"), 1, 1e-6);
    EXPECT_NEAR(number(r.out, "rapid_length"), std::sqrt(1.25), 1e-6);
    EXPECT_GT(number(r.out, "machine_time_s"), 0.1);
    EXPECT_EQ(number(r.out, "lines"), 3);
    EXPECT_EQ(field(r.out, "pauses"), "[2]");
    EXPECT_EQ(field(r.out, "message"), "\"\"");
}

// The program position is where the program ends in its own coordinates,
// whether it ends in absolute or relative positioning.
TEST_F(DryRun, ProgramCoordinatesFollowTheScreenState) {
    write_setup();
    gcode_setup g{};
    ASSERT_FALSE(refused(read_gcode_text(TempFolder::read(std::string(QUILLON_SHIPPED_DIR) + "/GCODE.INI"), &g)));
    g.x_coord[1] = 2;  // G54
    std::string settings;
    ASSERT_TRUE(gcode_file_text(&g, &settings));
    TempFolder::write("home/GCODE.INI", settings);
    struct row {
        const char* program;
        double program_x, machine_x;
    };
    const row rows[] = {
        {"G91 G0 X0.2\n", 0.2, 0.2},
        {"G54 G90 G0 X0.2\nG91 G0 X0.3\n", 0.5, 2.5},
        {"G54 G90 G0 X0.5\n", 0.5, 2.5},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.program);
        const auto json = run(r.program);
        EXPECT_NEAR(number(json.out, "program.x"), r.program_x, 1e-9) << json.out;
        EXPECT_NEAR(number(json.out, "machine.x"), r.machine_x, 1e-9) << json.out;
    }
    // a position a hair below zero is no "-0" in either summary
    const auto json = run("G91 G0 X-0.2\nG0 X0.19999999\n");
    EXPECT_EQ(field(json.out, "program.x"), "0.0") << json.out;
    EXPECT_EQ(field(json.out, "machine.x"), "0.0") << json.out;
    const auto text = run("G91 G0 X-0.2\nG0 X0.19999999\n", "");
    EXPECT_EQ(text.out.find("-0.0000"), std::string::npos) << text.out;
}

TEST_F(DryRun, StopAtPause) {
    write_setup();
    const auto r = run("G90 G0 X0.5\nM0\nG0 X0\n", "--json --stop-at-pause");
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(field(r.out, "status"), "\"pause\"");
    EXPECT_EQ(number(r.out, "line"), 2);
    EXPECT_EQ(field(r.out, "pauses"), "[2]");
    EXPECT_NEAR(number(r.out, "machine.x"), 0.5, 1e-9);
}

TEST_F(DryRun, LimitTrip) {
    s.limit = 1;
    h.len_x = 2;  // the machine at 0 stands at the low end of its travel, 0 to 2
    write_setup();
    const auto r = run("G91 G1 X3 F5\nM30\n");
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_EQ(field(r.out, "status"), "\"limit\"");
    EXPECT_NE(field(r.out, "message").find("X+"), std::string::npos) << r.out;
    EXPECT_EQ(number(r.out, "line"), 1);
    EXPECT_GT(number(r.out, "machine.x"), 2);
    EXPECT_LT(number(r.out, "machine.x"), 2.1);
}

// Under the look-ahead the machine cuts one line while the next is read: a
// limit names the line whose move it stopped, as the moves log does.
TEST_F(DryRun, ALimitUnderTheLookAheadNamesTheLineItStopped) {
    s.limit = 1;
    h.len_x = 2;
    write_setup();
    const auto r = run("G90 G64 G1 X1 F5\nX3\nY1\nY2\nM30\n", "--json --moves moves.jsonl");
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_EQ(number(r.out, "line"), 2) << r.out;
    const std::string moves = TempFolder::read("moves.jsonl");
    const std::string last = moves.substr(moves.rfind('\n', moves.size() - 2) + 1);
    EXPECT_EQ(number(last, "line"), 2) << moves;
    EXPECT_EQ(field(last, "stopped"), "\"limit\"") << moves;
}

TEST_F(DryRun, EmergencyStop) {
    s.e_stop = 1;
    h.e_bit = 0;  // no input wired: the E-stop reads as tripped
    h.e_trip = 0;
    write_setup();
    const auto r = run("G91 G1 X1 F5\nM30\n");
    EXPECT_EQ(r.status, 4) << r.out << r.err;
    EXPECT_EQ(field(r.out, "status"), "\"estop\"");
}

TEST_F(DryRun, PassesOfAProgramThatRestartsItself) {
    write_setup();
    EXPECT_NEAR(number(run("G91 G0 X0.1\nM99\n").out, "machine.x"), 0.1, 1e-9);
    const auto r = run("G91 G0 X0.1\nM99\n", "--json --passes 3");
    EXPECT_EQ(r.status, 0);
    EXPECT_NEAR(number(r.out, "machine.x"), 0.3, 1e-9);
    EXPECT_EQ(number(r.out, "line"), 2);
}

TEST_F(DryRun, ChainBesideTheProgram) {
    write_setup();
    std::filesystem::create_directory("parts");
    TempFolder::write("parts/A.TXT", "G91 G0 X0.1\nG95 #B.TXT\n");
    TempFolder::write("parts/B.TXT", "G91 G0 Y0.2\nG95 #A.TXT\n");  // and back: a second pass
    const auto r = quillon("run --home home --json parts/A.TXT");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NEAR(number(r.out, "machine.x"), 0.1, 1e-9);
    EXPECT_NEAR(number(r.out, "machine.y"), 0.2, 1e-9);
    EXPECT_EQ(field(r.out, "file"), "\"" + temp.path() + "/parts/B.TXT\"");
    EXPECT_EQ(number(r.out, "line"), 2);
}

// Words the program passes over are warnings, each once however often the
// run reads it (a subprogram called twice, three passes of a chained file),
// with the file once the run has chained; the run still ends as it would.
TEST_F(DryRun, WarnsOfTheWordsItPassesOverOnceEach) {
    write_setup();
    TempFolder::write("NEXT.TXT", "G91 G0 Y0.1\nHELLO\nM99\n");
    const auto r = run("G90 G0 X0.1.2\nG22 P1\nG22 P1\nG95 #NEXT.TXT\nM30\n$1\nG999\nM2\n", "--json --passes 3");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NEAR(number(r.out, "machine.y"), 0.3, 1e-9) << "three passes of NEXT.TXT";
    const std::regex warnings(
        R"re("warnings":\s*\[\s*)re"
        R"re(\{"line":\s*1,\s*"word":\s*"X0\.1\.2",\s*"why":\s*"not a number"\},\s*)re"
        R"re(\{"line":\s*7,\s*"word":\s*"G999",\s*"why":\s*"unknown G code"\},\s*)re"
        R"re(\{"line":\s*2,\s*"file":\s*"[^"]*/NEXT\.TXT",\s*"word":\s*"HELLO",\s*"why":\s*"unknown word"\}\s*\])re");
    EXPECT_TRUE(std::regex_search(r.out, warnings)) << r.out;

    const auto text = run("G90 G0 X0.1\nG999\nM30\n", "");
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("  warnings: 1\n    line 2: G999 (unknown G code)\n"), std::string::npos) << text.out;
}

TEST_F(DryRun, WritesNothingIntoTheMachineFolder) {
    write_setup();
    TempFolder::write("home/SCREEN.INI", "1 2 3 4\n");
    const auto before = folder_state("home");
    const auto r = run("G90 G0 X1\nM30\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(folder_state("home"), before);
}

// A program or machine folder that cannot be read stops the run with the
// reason, on standard error and in the summary.
TEST_F(DryRun, UnreadableProgramOrFolder) {
    write_setup();
    std::filesystem::create_directory("DIR.TXT");
    TempFolder::write("P.TXT", "G0 X1\n");
    TempFolder::write("FILE", "not a folder\n");
    struct row {
        const char* arguments;
        const char* says;
    };
    const row rows[] = {
        {"--home home MISSING.TXT", "cannot read the program MISSING.TXT: No such file or directory"},
        {"--home home DIR.TXT", "cannot read the program DIR.TXT: it is a folder"},
        {"--home nowhere P.TXT", "the machine folder nowhere does not exist"},
        {"--home FILE P.TXT", "the machine folder FILE is not a folder"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.arguments);
        const auto run = quillon(std::string("run --json ") + r.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(field(run.out, "status"), "\"error\"");
        EXPECT_NE(field(run.out, "message").find(r.says), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists("nowhere"));
    if (geteuid() != 0) {  // the superuser reads every file
        TempFolder::write("SECRET.TXT", "G0 X1\n");
        chmod("SECRET.TXT", 0);
        const auto run = quillon("run --home home SECRET.TXT");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("cannot read the program SECRET.TXT: Permission denied"), std::string::npos) << run.err;
    }
}

// A settings file that the console would refuse stops the run, naming the
// file and the reason, rather than running on the values it would replace.
TEST_F(DryRun, ASettingsFileTheConsoleWouldRefuseEndsInError) {
    struct row {
        const char* file;
        const char* says;
    };
    const row rows[] = {
        {"SETUP.INI", "SETUP.INI: line 1 is not valid"},
        {"GCODE.INI", "GCODE.INI: line 1 is not valid"},
        {"SCREEN.INI", "SCREEN.INI: line 1 is not valid"},
        {"DEFAULTS.DEF", "DEFAULTS.DEF: line 1 is not valid"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        write_setup();
        TempFolder::write(std::string("home/") + r.file, "garbage\n");
        const auto json = run("G90 G0 X1\nM30\n");
        EXPECT_EQ(json.status, 1) << json.out << json.err;
        EXPECT_EQ(field(json.out, "status"), "\"error\"");
        EXPECT_NE(field(json.out, "message").find(r.says), std::string::npos) << json.out;
        EXPECT_NE(json.err.find(r.says), std::string::npos) << json.err;
        std::filesystem::remove(std::string("home/") + r.file);
    }
    write_setup();
    std::filesystem::create_directory("home/GCODE.INI");
    const auto folder = run("G90 G0 X1\nM30\n");
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.err.find("GCODE.INI: it is not a plain file"), std::string::npos) << folder.err;
}

// On a fresh install, before the console has made the machine folder, the
// run reads the shipped settings, says so, and writes nothing. A folder
// named by the user must be there.
TEST_F(DryRun, AFreshInstallRunsOnTheShippedSettings) {
    std::filesystem::create_directory("fresh");
    TempFolder::write("P.TXT", "G90 G0 X1\nM30\n");
    const std::string fresh = "-u QUILLON_HOME -u XDG_DATA_HOME HOME=" + temp.path() + "/fresh";
    auto r = quillon("run --json P.TXT", fresh);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(field(r.out, "status"), "\"end\"");
    EXPECT_NEAR(number(r.out, "machine.x"), 1, 1e-9);
    EXPECT_NE(r.err.find("running with the shipped settings of "), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty("fresh"));
    r = quillon("run --json P.TXT", fresh + " QUILLON_HOME=" + temp.path() + "/named");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the machine folder " + temp.path() + "/named does not exist"), std::string::npos) << r.err;
}

TEST_F(DryRun, BadUsage) {
    for (const char* bad : {"run", "run --passes 0 P.TXT", "--json P.TXT", "run A.TXT B.TXT", "--stop-at-pause"}) {
        const auto r = quillon(bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("quillon: "), std::string::npos) << bad;
    }
}

// A program that fails stops the run at the line that failed, with
// "error" and the reason, and exit status 1, like any other error.
TEST_F(DryRun, AProgramThatFailsEndsInError) {
    write_setup();
    struct row {
        const char* name;
        const char* program;
        long line;
    };
    const row rows[] = {
        {"a feed move without F", "G90 G1 X1\nM30\n", 1},
        {"F0", "G90 G0 X1\nG1 X0 F0\nG0 X2\nM30\n", 2},
        // the look-ahead runs the move a line later: the line that programmed it is named
        {"under the look-ahead", "G90 G64 G1 X1\nG1 X2\nM30\n", 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto json = run(r.program);
        EXPECT_EQ(json.status, 1) << json.out << json.err;
        EXPECT_EQ(field(json.out, "status"), "\"error\"");
        EXPECT_EQ(number(json.out, "line"), r.line);
        EXPECT_NE(field(json.out, "message").find("feed rate"), std::string::npos) << json.out;
        const auto text = run(r.program, "");
        EXPECT_EQ(text.status, 1);
        const std::string says =
            "P.TXT: stopped at line " + std::to_string(r.line) + ": a feed move without a feed rate";
        EXPECT_NE(text.out.find(says), std::string::npos) << text.out;
    }
}

// WAITS for the interpreter to refuse a move the machine cannot make
// (status 25): until then this run never ends and the timeout fails it.
TEST_F(DryRun, AMoveTheMachineCannotMakeEndsInError) {
    write_setup();
    const auto r = run("G90 G1 Y-1e200 F2\nM30\n");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(field(r.out, "status"), "\"error\"");
    EXPECT_EQ(number(r.out, "line"), 1);
    EXPECT_NE(field(r.out, "message").find("cannot make"), std::string::npos) << r.out;
}

// A drilling cycle whose bottom the machine cannot reach is refused like a
// move there, before the hole begins: pecking towards it would never end.
TEST_F(DryRun, ACycleBeyondTheReachEndsInError) {
    write_setup();
    for (const char* program : {"G90 G83 X1 Y1 Z-1e40 R1 Q2 F20\nM30\n", "G90 G81 X1 Y1 Z-1e40 R1 F20\nM30\n"}) {
        SCOPED_TRACE(program);
        const auto r = run(program);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(field(r.out, "status"), "\"error\"");
        EXPECT_EQ(number(r.out, "line"), 1);
        EXPECT_NE(field(r.out, "message").find("cannot make"), std::string::npos) << r.out;
        EXPECT_NEAR(number(r.out, "machine.z"), 0, 1e-9) << "nothing of the hole moved";
    }
}

// Positions far beyond the machine (refused or not by the interpreter)
// still give a whole JSON summary and a text without "inf".
TEST_F(DryRun, HugePositionsGiveAWholeSummary) {
    write_setup();
    for (const char* program : {"G92 X1e100\nM30\n", "G20\nG92 X1e308\nG21\nM30\n", "G90 G1 X1 F1e39\nM30\n"}) {
        SCOPED_TRACE(program);
        const auto json = run(program);
        EXPECT_NE(field(json.out, "status"), "<no JSON>") << json.out;
        const auto text = run(program, "");
        for (const char* word : {"inf", "nan"}) EXPECT_EQ(text.out.find(word), std::string::npos) << text.out;
    }
}

// Output that cannot be written is an error with a message: the summary,
// the help, the version.
TEST_F(DryRun, AFullOutputIsAnError) {
    write_setup();
    TempFolder::write("P.TXT", "G90 G0 X1\nM30\n");
    struct row {
        const char* arguments;
        const char* says;
    };
    const row rows[] = {
        {"run --home home --json P.TXT", "quillon: cannot write the summary: No space left on device"},
        {"run --home home P.TXT", "quillon: cannot write the summary: No space left on device"},
        {"--help", "quillon: cannot write the output: No space left on device"},
        {"--version", "quillon: cannot write the output: No space left on device"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.arguments);
        const auto run = quillon(std::string(r.arguments) + " >/dev/full");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
    }
}

TEST_F(DryRun, SummaryForPeople) {
    write_setup();
    const auto r = run("G90 G0 X0.5\nM30\n", "");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("P.TXT: ended at line 2"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("machine position  X 0.5000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("F words are in ") + (s.units == 1 ? "inch" : "mm")), std::string::npos)
        << r.out;
}

}  // namespace
