// The machine's travel in `quillon run`: which side of the home each axis
// travels, the moves that leave it with their lines, the extents of a run,
// and the simulated switches standing where the travel ends.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../support/temp_folder.h"
#include "dryrun/dryrun.h"
#include "operator/operator.h"
#include "setup/setup.h"

namespace {

// The machine folder of a run: factory settings (inch, working lengths 96,
// 48 and 4.5, every axis homing negative, the machine at 0) changed by the
// case.
struct folder_settings {
    hard_setup h;
    soft_setup s;
    gcode_setup g{};
    pos world{}, pt{};
    control ctrl{};
    folder_settings() {
        define_data(&h, &s);
        std::strcpy(s.password, "none");
        for (auto& description : g.tool_dis) std::strcpy(description, "NONE");
        g.tnum_max = 99;
        g.relarc = 1;  // I and J relative to the start, as the shipped GCODE.INI has them
        ctrl.pty = 1;
    }
};

nlohmann::json run_summary_of(const folder_settings& m, const std::string& program) {
    std::filesystem::create_directories("home");
    std::string setup, gcode, screen;
    EXPECT_TRUE(setup_file_text(&m.h, &m.s, &setup));
    EXPECT_TRUE(gcode_file_text(&m.g, &gcode));
    EXPECT_TRUE(screen_file_text(&m.world, &m.pt, &m.ctrl, &screen));
    TempFolder::write("home/SETUP.INI", setup);
    TempFolder::write("home/GCODE.INI", gcode);
    TempFolder::write("home/SCREEN.INI", screen);
    TempFolder::write("P.TXT", program);
    std::string out;
    if (FILE* p = popen((std::string(QUILLON_BINARY) + " run --json --home home P.TXT 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return nlohmann::json::parse(out, nullptr, false);
}

// What a case expects of one exit: "3 X+ 100" is line 3, beyond the X
// travel's high end, as far as 100 (to 0.01: an arc's chords end where the
// steps fall).
std::vector<std::string> exits_of(const nlohmann::json& summary) {
    std::vector<std::string> exits;
    if (!summary.is_object() || !summary["leaves_travel"].is_array()) return {"(no summary)"};
    for (const auto& e : summary["leaves_travel"]) {
        char text[80];
        std::snprintf(text, sizeof text, "%ld %s%s %g", e["line"].get<long>(), e["axis"].get<std::string>().c_str(),
                      e["side"].get<std::string>().c_str(), std::round(e["at"].get<double>() * 100) / 100);
        exits.push_back(text);
    }
    return exits;
}

}  // namespace

TEST(MachineTravel, EachAxisTravelsAwayFromItsHome) {
    hard_setup h;
    soft_setup s;
    define_data(&h, &s);
    s.home_x = 1;  // homes positive: the travel lies below the home
    s.home_y = -1;
    h.len_z = 0;   // no working length: no bounds
    s.a_status = 1;
    h.len_a = 360;
    const machine_travel t = travel_of(&h, &s);
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(t.low[0], -96);
    EXPECT_EQ(t.high[0], 0);
    EXPECT_EQ(t.low[1], 0);
    EXPECT_EQ(t.high[1], 48);
    EXPECT_EQ(t.low[2], -inf);
    EXPECT_EQ(t.high[2], inf);
    EXPECT_EQ(t.high[3], 360);
    s.a_status = 0;  // an auxiliary axis switched off is bounded by nothing
    EXPECT_EQ(travel_of(&h, &s).high[3], inf);
}

TEST(MachineTravel, MovesThatLeaveTheTravelWithTheirLines) {
    struct travel_case {
        const char* what;
        std::function<void(folder_settings*)> setup;
        const char* program;
        std::vector<std::string> exits;
    };
    const auto none = [](folder_settings*) {};
    const std::vector<travel_case> cases = {
        {"inside", none, "G90 G0 X10 Y10 Z1\nG1 X20 Y40 Z4 F5\nG0 X0 Y0 Z0\n", {}},
        {"+X at line 3", none, "G90\nG0 X10\nG1 X100 F5\nG0 X50\n", {"3 X+ 100"}},
        {"-Z", none, "G90\nG0 Z1\nG1 Z-0.5 F5\n", {"3 Z- -0.5"}},
        {"each move that leaves, not the one back", none, "G90 G0 X-1\nG0 X1\nG0 Y50\nG0 Y1\n",
         {"1 X- -1", "3 Y+ 50"}},
        {"an arc whose ends lie inside bulges out", [](folder_settings* m) { m->world.x_pos = 95; },
         "G90 G3 X95 Y4 I0 J2 F5\n", {"1 X+ 97"}},
        {"an axis homing positive travels below its home", [](folder_settings* m) { m->s.home_x = 1; },
         "G90 G0 X-10\nG0 X1\n", {"2 X+ 1"}},
        {"a start outside: moving back in is no exit", [](folder_settings* m) { m->world.x_pos = 100; },
         "G90 G0 X98\nG0 X50\nG0 X99\n", {"3 X+ 99"}},
        {"a tool length offset moves no carriage",
         [](folder_settings* m) { m->g.tool_len[1] = 1; },
         "G90 G43 P1\nG0 Z-0.5\nG0 Z-1.5\n", {"3 Z- -0.5"}},
        {"millimetres after G21", none, "G21 G90\nG0 X2000\nG0 X2500\n", {"3 X+ 2500"}},
        {"no working length, no bounds", [](folder_settings* m) { m->h.len_y = 0; }, "G90 G0 Y-1000\n", {}},
    };
    for (const travel_case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        folder_settings m;
        c.setup(&m);
        const auto summary = run_summary_of(m, c.program);
        EXPECT_EQ(exits_of(summary), c.exits) << summary.dump();
    }
}

TEST(MachineTravel, ExtentsInMachineAndProgramCoordinates) {
    TempFolder folder;
    folder_settings m;
    m.g.x_coord[1] = 10;  // G54 puts the program's X0 at machine X 10
    m.world.x_pos = 50;
    const auto s = run_summary_of(m, "G90 G54 G0 X5 Y2\nG1 X-3 Y1 F5\nG0 Z2\n");
    ASSERT_TRUE(s.is_object());
    EXPECT_EQ(s["start"]["x"], 50.0);
    // the points moved to, not where the machine stood before
    EXPECT_EQ(s["extents"]["program"]["min"]["x"], -3.0);
    EXPECT_EQ(s["extents"]["program"]["max"]["x"], 5.0);
    EXPECT_EQ(s["extents"]["machine"]["min"]["x"], 7.0);
    EXPECT_EQ(s["extents"]["machine"]["max"]["x"], 15.0);
    EXPECT_EQ(s["extents"]["machine"]["max"]["y"], 2.0);
    EXPECT_EQ(s["extents"]["machine"]["min"]["z"], 0.0);
    EXPECT_EQ(s["extents"]["machine"]["max"]["z"], 2.0);
    EXPECT_EQ(s["travel"]["max"]["x"], 96.0);
    EXPECT_TRUE(s["travel"]["max"]["a"].is_null());  // no auxiliary axis: bounded by nothing
}

TEST(MachineTravel, TheSimulatedSwitchesStandWhereTheTravelEnds) {
    TempFolder folder;
    folder_settings m;
    m.s.limit = 1;
    m.world.x_pos = 90;  // 6 inches from the end of the X travel
    const auto s = run_summary_of(m, "G91 G1 X5 F5\nG1 X5\nG1 X5\n");
    ASSERT_TRUE(s.is_object());
    EXPECT_EQ(s["status"], "limit") << s.dump();
    EXPECT_EQ(s["line"], 2);
    EXPECT_NEAR(s["machine"]["x"].get<double>(), 96, 0.1);
}

// A program that leaves the travel on every line keeps no record of every
// exit: the count, the first ones and the farthest beyond each end of each
// axis, and the JSON says how many it left out.
TEST(MachineTravel, ManyExitsKeepTheFirstAndTheFarthest) {
    TempFolder folder;
    folder_settings m;
    std::string program = "G90\n";
    for (int k = 1; k <= 300; ++k) {
        // down below Z 0 and back up; line 201 goes deepest, line 250 past X 96
        const double depth = k == 201 ? 3 : 0.01 * (k % 50 + 1);
        char lines[96];
        std::snprintf(lines, sizeof lines, "G0 Z-%g\nG0 Z1%s\n", depth, k == 250 ? "\nG0 X97\nG0 X1" : "");
        program += lines;
    }
    const auto summary = run_summary_of(m, program);
    ASSERT_TRUE(summary.is_object());
    const std::vector<std::string> exits = exits_of(summary);
    ASSERT_EQ(exits.size(), travel_exits_listed + 2) << summary.dump();
    EXPECT_EQ(exits.front(), "2 Z- -0.02");
    EXPECT_EQ(exits[travel_exits_listed], "402 Z- -3") << "the deepest, after the first ones";
    EXPECT_EQ(exits.back(), "502 X+ 97") << "the farthest beyond X+, in the order of the run";
    EXPECT_EQ(summary["leaves_travel_left_out"], 301 - long(travel_exits_listed) - 2);
}

// A feed above what the axes allow runs at their top speed, and says so:
// the line, the feed as written and the speed it was cut to.
TEST(MachineTravel, AFeedAboveTheTopSpeedIsAWarning) {
    struct feed_case {
        const char* what;
        const char* program;
        std::vector<std::string> warnings;
    };
    const feed_case cases[] = {
        {"feeds within the speed", "G90 G1 X10 F3\nG1 Z1 F1\nG2 X12 I1 J0 F3\n", {}},
        {"per second, written for per minute: once for the feed", "G90 G1 X10 F600\nG1 X20\nG1 X30 F500\n",
         {"1 F600: feed above the machine's top speed: cut to 3 inch/s",
          "3 F500: feed above the machine's top speed: cut to 3 inch/s"}},
        {"the slower axis of a line", "G90 G1 Z1 F2\n", {"1 F2: feed above the machine's top speed: cut to 1 inch/s"}},
        {"an arc in a plane", "G90 G0 Z2\nG19 G3 Y2 Z2 J1 K0 F1.5\n",
         {"2 F1.5: feed above the machine's top speed: cut to 1 inch/s"}},
    };
    for (const feed_case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const auto summary = run_summary_of(folder_settings{}, c.program);
        ASSERT_TRUE(summary.is_object());
        std::vector<std::string> warnings;
        for (const auto& w : summary["warnings"])
            warnings.push_back(std::to_string(w["line"].get<long>()) + " " + w["word"].get<std::string>() + ": " +
                               w["why"].get<std::string>());
        EXPECT_EQ(warnings, c.warnings) << summary.dump();
    }
}
