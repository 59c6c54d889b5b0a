// `quillon run`: the headless dry run as a user starts it, on a machine
// folder written by the real settings writer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "../support/temp_folder.h"
#include "setup/setup.h"

namespace {

struct dry_run_result {
    int status;
    std::string out;  // standard output
    std::string err;  // standard error
};

dry_run_result quillon(const std::string& arguments) {
    dry_run_result r{-1, {}, {}};
    const std::string command = std::string(QUILLON_BINARY) + " " + arguments + " 2>err.txt </dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = TempFolder::read("err.txt");
    return r;
}

// The text of a JSON value after `"key": ` (up to the next comma or brace
// at its level); `key` may be a path such as "machine.x".
std::string field(const std::string& json, const std::string& key) {
    size_t at = 0;
    std::string rest = key;
    for (size_t dot; (dot = rest.find('.')) != std::string::npos; rest = rest.substr(dot + 1))
        at = json.find("\"" + rest.substr(0, dot) + "\": ", at);
    at = json.find("\"" + rest + "\": ", at);
    if (at == std::string::npos) return "<missing>";
    at += rest.size() + 4;
    size_t end = at;
    if (json[at] == '[') end = json.find(']', at) + 1;
    else if (json[at] == '"') end = json.find('"', at + 1) + 1;
    else end = json.find_first_of(",}", at);
    return json.substr(at, end - at);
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

TEST_F(DryRun, ProgramCoordinatesFollowTheScreenState) {
    write_setup();
    // relative positioning: the program point shows only the travel in progress
    const auto r = run("G91 G0 X0.2\n");
    EXPECT_NEAR(number(r.out, "machine.x"), 0.2, 1e-9);
    EXPECT_NEAR(number(r.out, "program.x"), 0, 1e-9);
    // after travel the other way that zero is no "-0" in either summary
    for (const char* options : {"--json", ""}) {
        const auto back = run("G91 G0 X-0.2\n", options);
        EXPECT_EQ(back.out.find("-0.0000"), std::string::npos) << back.out;
        EXPECT_NE(back.out.find("-0.2000"), std::string::npos) << back.out;
    }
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
    h.len_x = 2;  // the carriage starts in the middle, 1 from either switch
    write_setup();
    const auto r = run("G91 G1 X-3 F5\nM30\n");
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_EQ(field(r.out, "status"), "\"limit\"");
    EXPECT_NE(field(r.out, "message").find("X-"), std::string::npos) << r.out;
    EXPECT_EQ(number(r.out, "line"), 1);
    EXPECT_LT(number(r.out, "machine.x"), -0.9);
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

TEST_F(DryRun, WritesNothingIntoTheMachineFolder) {
    write_setup();
    TempFolder::write("home/SCREEN.INI", "1 2 3 4\n");
    const auto before = folder_state("home");
    const auto r = run("G90 G0 X1\nM30\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(folder_state("home"), before);
}

TEST_F(DryRun, UnreadableProgramOrFolder) {
    write_setup();
    auto r = quillon("run --home home --json MISSING.TXT");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("MISSING.TXT"), std::string::npos) << r.err;
    EXPECT_EQ(field(r.out, "status"), "\"error\"");
    std::filesystem::create_directory("DIR.TXT");
    EXPECT_EQ(quillon("run --home home DIR.TXT").status, 1);
    TempFolder::write("P.TXT", "G0 X1\n");
    r = quillon("run --home nowhere P.TXT");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("nowhere"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists("nowhere"));
}

TEST_F(DryRun, BadUsage) {
    for (const char* bad : {"run", "run --passes 0 P.TXT", "--json P.TXT", "run A.TXT B.TXT", "--stop-at-pause"}) {
        const auto r = quillon(bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("quillon: "), std::string::npos) << bad;
    }
}

TEST_F(DryRun, SummaryForPeople) {
    write_setup();
    const auto r = run("G90 G0 X0.5\nM30\n", "");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("P.TXT: ended at line 2"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("machine position  X 0.5000"), std::string::npos) << r.out;
}

}  // namespace
