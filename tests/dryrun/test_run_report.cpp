// The dry run's moves log and toolpath picture: the thinning of the path
// on its own, the kernel's reports of take-ups and dwells in process, and
// `quillon run --moves --svg` on small programs in a real machine folder.
#include <expat.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../kernel/motion_fixture.h"
#include "../support/surfacing_program.h"
#include "../support/temp_folder.h"
#include "control/control.h"
#include "dryrun/dryrun.h"
#include "gcode/gcode.h"
#include "operator/operator.h"

namespace {

// ---- reading what the run wrote ------------------------------------------------

// One JSON object of the moves log, its values by dotted key ("start.x").
// Strings read as their text, other values as their JSON text (null as
// "null"). Fails the test on a line that is not one JSON object.
class json_record {
public:
    explicit json_record(const std::string& text) : json_(nlohmann::json::parse(text, nullptr, false)) {
        EXPECT_TRUE(json_.is_object()) << "no JSON object: " << text;
    }
    bool has(const std::string& key) const { return json_.is_object() && json_.contains(pointer(key)); }
    std::string text(const std::string& key) const {
        if (!has(key)) return "(missing)";
        const nlohmann::json& v = json_.at(pointer(key));
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
    double number(const std::string& key) const {
        if (!has(key) || !json_.at(pointer(key)).is_number()) return NAN;
        return json_.at(pointer(key)).get<double>();
    }
    // The point under `key` (start, end, play) as X, Y, Z, A.
    std::vector<double> point(const std::string& key) const {
        return {number(key + ".x"), number(key + ".y"), number(key + ".z"), number(key + ".a")};
    }

private:
    static nlohmann::json::json_pointer pointer(std::string key) {
        for (char& ch : key)
            if (ch == '.') ch = '/';
        return nlohmann::json::json_pointer("/" + key);
    }
    nlohmann::json json_;
};

std::vector<json_record> read_moves(const std::string& path) {
    std::vector<json_record> records;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return ADD_FAILURE() << "no moves log " << path, records;
    char* line = nullptr;
    size_t size = 0;
    for (ssize_t n; (n = getline(&line, &size, f)) > 0;) records.emplace_back(std::string(line, n - 1));
    std::free(line);
    std::fclose(f);
    return records;
}

// An SVG file parsed as XML: its paths and marks by id, and its texts.
struct svg_picture {
    bool well_formed = false;
    std::string error;
    std::map<std::string, std::string> paths;  // id -> d
    std::map<std::string, int> marks;          // group id -> circles in it
    std::string texts;                         // the content of every text element
};

svg_picture parse_svg(const std::string& path) {
    struct reading {
        svg_picture picture;
        std::string group;
        bool in_text = false;
    } r;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &r);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            auto* r = static_cast<reading*>(data);
            std::map<std::string, std::string> a;
            for (int i = 0; attributes[i]; i += 2) a[attributes[i]] = attributes[i + 1];
            const std::string element = name;
            if (element == "path") r->picture.paths[a["id"]] = a["d"];
            if (element == "g") r->group = a["id"];
            if (element == "circle") r->picture.marks[r->group] += 1;
            if (element == "text") r->in_text = true;
        },
        [](void* data, const XML_Char* name) {
            auto* r = static_cast<reading*>(data);
            if (std::string(name) == "text") r->in_text = false, r->picture.texts += "\n";
            if (std::string(name) == "g") r->group.clear();
        });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int len) {
        auto* r = static_cast<reading*>(data);
        if (r->in_text) r->picture.texts.append(s, len);
    });
    const std::string content = TempFolder::read(path);
    r.picture.well_formed = XML_Parse(parser, content.data(), int(content.size()), 1) == XML_STATUS_OK;
    if (!r.picture.well_formed) r.picture.error = XML_ErrorString(XML_GetErrorCode(parser));
    XML_ParserFree(parser);
    return r.picture;
}

// The extents printed on the picture: X, Y, Z low and high.
std::vector<double> printed_extents(const svg_picture& p) {
    std::vector<double> v(6, NAN);
    const size_t at = p.texts.find("Extents (");
    if (at == std::string::npos) return ADD_FAILURE() << "no extents in " << p.texts, v;
    const size_t colon = p.texts.find("):", at);
    std::sscanf(p.texts.c_str() + colon, "): X %lf to %lf, Y %lf to %lf, Z %lf to %lf", &v[0], &v[1], &v[2], &v[3],
                &v[4], &v[5]);
    return v;
}

struct command_run {
    int status;
    std::string output;  // standard output and error together
};

command_run run_command(const std::string& command) {
    command_run r{-1, {}};
    FILE* p = popen((command + " 2>&1 </dev/null").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

struct dry_run {
    int status;
    std::string output;  // standard output and error together
    std::vector<json_record> moves;
    svg_picture picture;
    double machine_time_s;
    nlohmann::json summary;  // null when no line of the output is one
};

// `quillon run --json --moves --svg` on `program` in a fresh machine folder.
dry_run run_with_reports(const TempFolder& folder, const std::string& program, const std::string& extra = "") {
    std::filesystem::create_directories(folder.path() + "/home");
    const command_run run = run_command(std::string(QUILLON_BINARY) + " run --json --home " + folder.path() +
                                        "/home --moves " + folder.path() + "/moves.jsonl --svg " + folder.path() +
                                        "/path.svg " + extra + " " + program);
    dry_run r{run.status, run.output, {}, {}, NAN, {}};
    // the summary is the line of standard output that is a JSON object
    for (size_t at = 0, end; (end = r.output.find('\n', at)) != std::string::npos; at = end + 1) {
        const auto summary = nlohmann::json::parse(r.output.substr(at, end - at), nullptr, false);
        if (!summary.is_object()) continue;
        r.summary = summary;
        if (summary["machine_time_s"].is_number()) r.machine_time_s = summary["machine_time_s"].get<double>();
    }
    r.moves = read_moves(folder.path() + "/moves.jsonl");
    r.picture = parse_svg(folder.path() + "/path.svg");
    return r;
}

// What a test expects of one record.
struct expected_move {
    long line;
    const char* type;
    std::vector<double> end;  // X, Y, Z, A
    double feed;              // < 0: null
};

// The records follow each other without a gap: each starts where and when
// the one before ended (across a change of unit too), and together they
// take the run's machine time.
void expect_one_timeline(const dry_run& r) {
    double elapsed = 0, clock = 0;
    std::vector<double> where{0, 0, 0, 0};  // X, Y, Z mm; the auxiliary axis in its own unit
    for (const json_record& m : r.moves) {
        SCOPED_TRACE("line " + m.text("line") + " " + m.text("type"));
        const double mm = m.text("units") == "inch" ? 25.4 : 1;
        EXPECT_NEAR(m.number("start_time"), clock, 1e-6);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(m.point("start")[k] * mm, where[k], 1e-6) << "axis " << k;
        EXPECT_NEAR(m.point("start")[3], where[3], 1e-6) << "auxiliary axis";
        EXPECT_GE(m.number("end_time"), m.number("start_time"));
        elapsed += m.number("end_time") - m.number("start_time");
        clock = m.number("end_time");
        where = m.point("end");
        for (int k = 0; k < 3; ++k) where[k] *= mm;
    }
    EXPECT_NEAR(elapsed, r.machine_time_s, 1e-5);
}

void expect_moves(const dry_run& r, const std::vector<expected_move>& expected) {
    ASSERT_EQ(r.moves.size(), expected.size()) << r.output;
    for (size_t i = 0; i < expected.size(); ++i) {
        const json_record& m = r.moves[i];
        const expected_move& e = expected[i];
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(m.number("line"), e.line);
        EXPECT_EQ(m.text("type"), e.type);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(m.point("end")[k], e.end[k], 1e-9) << "axis " << k;
        if (e.feed < 0)
            EXPECT_EQ(m.text("feed"), "null");
        else
            EXPECT_NEAR(m.number("feed"), e.feed, 1e-6);
        EXPECT_GE(m.number("start_speed"), 0);
        EXPECT_GE(m.number("end_speed"), 0);
    }
}

}  // namespace

// ---- thinning ----------------------------------------------------------------------

TEST(PolylineThinner, KeepsTheVerticesAPictureNeeds) {
    struct row {
        const char* name;
        std::vector<view_point> points;
        std::vector<view_point> vertices;
    };
    const row rows[] = {
        {"a straight run becomes one segment", {{0, 0}, {1, 0}, {2, 0.001}, {3, 0}, {10, 0}}, {{0, 0}, {10, 0}}},
        {"a corner stays", {{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}}, {{0, 0}, {10, 0}, {10, 10}}},
        {"a turn back along the line stays", {{0, 0}, {5, 0}, {10, 0}, {6, 0}, {2, 0}}, {{0, 0}, {10, 0}, {2, 0}}},
        {"a wobble below the tolerance goes", {{0, 0}, {3, 0.05}, {6, -0.05}, {9, 0}}, {{0, 0}, {9, 0}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        polyline_thinner t;
        for (view_point p : r.points) t.add(p, 0.1);
        const auto kept = t.vertices();
        ASSERT_EQ(kept.size(), r.vertices.size());
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_NEAR(kept[i].at.u, r.vertices[i].u, 1e-12) << i;
            EXPECT_NEAR(kept[i].at.v, r.vertices[i].v, 1e-12) << i;
            EXPECT_EQ(kept[i].jump, i == 0) << i;
        }
    }
}

// Every point of a random walk of short steps lies within about the
// tolerance of the thinned line (twice it at worst, where the line passes
// a point beside its end), and the thinning does drop points.
TEST(PolylineThinner, NoPointStraysFromTheThinnedLine) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> turn(-0.6, 0.6);
    const double tolerance = 0.05;
    std::vector<view_point> walk{{0, 0}};
    double heading = 0;
    for (int i = 0; i < 5000; ++i) {
        heading += turn(random);
        walk.push_back({walk.back().u + 0.02 * std::cos(heading), walk.back().v + 0.02 * std::sin(heading)});
    }
    polyline_thinner t;
    for (view_point p : walk) t.add(p, tolerance);
    const auto kept = t.vertices();
    EXPECT_LT(kept.size(), walk.size() / 3);
    EXPECT_EQ(kept.back().at.u, walk.back().u);
    auto distance_to_line = [&](view_point p) {
        double best = INFINITY;
        for (size_t i = 1; i < kept.size(); ++i) {
            const view_point a = kept[i - 1].at, b = kept[i].at;
            const double du = b.u - a.u, dv = b.v - a.v, len2 = du * du + dv * dv;
            const double f = len2 > 0 ? std::clamp(((p.u - a.u) * du + (p.v - a.v) * dv) / len2, 0.0, 1.0) : 0;
            best = std::min(best, std::hypot(p.u - a.u - f * du, p.v - a.v - f * dv));
        }
        return best;
    };
    for (view_point p : walk) ASSERT_LE(distance_to_line(p), 2 * tolerance) << p.u << " " << p.v;
}

TEST(PolylineThinner, ALiftStartsANewLine) {
    polyline_thinner t;
    t.add({0, 0}, 0.1);
    t.add({1, 0}, 0.1);
    t.lift();
    t.add({5, 5}, 0.1);
    t.add({6, 5}, 0.1);
    const auto kept = t.vertices();
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_TRUE(kept[2].jump);
    EXPECT_FALSE(kept[3].jump);
}

// Points beyond every number, or so far out that no extents would hold
// them, are not drawn, and a picture far from zero still gets its scales:
// every number in it is finite.
TEST(ToolpathPicture, OnlyFiniteNumbersInThePicture) {
    TempFolder folder;
    toolpath_picture picture;
    const double far = 1e17;  // where a step of the scale is lost in the rounding
    const double points[][3] = {{far, 0, 0}, {far + 64, 0, 0}, {INFINITY, 0, 0}, {NAN, 1, 0},
                                {1e305, 0, 0}, {far + 64, 32, 0}};
    picture.begins_at(points[0], nullptr);
    for (const auto& at : points) picture.moved_to(at, false);
    picture.hole(points[3]);
    std::FILE* out = std::fopen("far.svg", "w");
    picture.write_svg(out, "far", 1e7, false);
    std::fclose(out);
    const svg_picture svg = parse_svg("far.svg");
    ASSERT_TRUE(svg.well_formed) << svg.error;
    const std::string text = TempFolder::read("far.svg");
    for (const char* word : {"inf", "nan"}) EXPECT_EQ(text.find(word), std::string::npos) << word;
    const std::vector<double> extents = printed_extents(svg);
    EXPECT_EQ(extents[0], far);
    EXPECT_EQ(extents[1], far + 64);
    EXPECT_EQ(extents[3], 32);
}

// ---- the kernel's reports, in process --------------------------------------------

namespace {

// The kernel on the simulated machine with a run_watch writing the log into
// memory: the console's records are the test's own.
class WatchedMotionTest : public MotionTest {
protected:
    void SetUp() override {
        MotionTest::SetUp();
        reset_gcode_state();
        c.software = software;
        c.ctrl.cvv = 0;  // every element runs at once
        log_ = open_memstream(&text_, &size_);
        watch_ = std::make_unique<run_watch>(&c, log_, &picture);
    }
    void TearDown() override {
        watch_.reset();
        std::fclose(log_);
        std::free(text_);
        MotionTest::TearDown();
    }

    int run(double x, double y, double z, double angle, int kind, float feed) {
        sp_limit = feed;
        return move(&hardware, &c.software, &c.world, &cur_speed, &sp_limit, x, y, z, 0, angle, kind, 0, 0, 0, 0,
                    0, 0);
    }
    std::vector<json_record> records() {
        std::fflush(log_);
        std::vector<json_record> out;
        std::string all(text_, size_);
        for (size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
            out.emplace_back(all.substr(at, end - at));
        return out;
    }

    console_state c{};
    toolpath_picture picture;

private:
    std::FILE* log_ = nullptr;
    char* text_ = nullptr;
    size_t size_ = 0;
    std::unique_ptr<run_watch> watch_;
};

}  // namespace

// A reversal of X with play takes it up as a record of its own; inside an
// arc it splits the arc in two, so the records still follow each other in
// time; a dwell is a record with its length.
TEST_F(WatchedMotionTest, TakeUpsAndDwellsAreRecordsOfTheirOwn) {
    hardware.back_x = 0.05f;
    const double start = seconds();
    ASSERT_EQ(run(1, 0, 0, 0, element_line, 1), status_done);
    ASSERT_EQ(run(-1, 0, 0, 0, element_line, 1), status_done);
    // from the bottom of a circle round its right side: X turns back halfway
    ASSERT_EQ(run(0, 0.5, 0, 3.14159265359, element_arc_xy, 1), status_done);
    float frate = 1;
    ASSERT_EQ(pause(&hardware, &c.software, 0.25f, &frate), status_done);

    const std::vector<json_record> r = records();
    // the arc starts in +X after the line's -X: a take-up before it too
    const std::vector<std::string> types = {"line",   "take-up", "line",   "take-up",
                                            "arc-xy", "take-up", "arc-xy", "dwell"};
    ASSERT_EQ(r.size(), types.size());
    double clock = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].text("type"), types[i]);
        EXPECT_NEAR(r[i].number("start_time"), clock, 1e-9);
        clock = r[i].number("end_time");
    }
    EXPECT_NEAR(clock, seconds() - start, 1e-9);
    const double play[] = {0, -0.05, 0, 0.05, 0, -0.05};
    for (int i : {1, 3, 5}) {
        EXPECT_NEAR(r[i].number("play.x"), play[i], 1e-6) << i;
        EXPECT_EQ(r[i].point("start"), r[i].point("end")) << "the tool stands while the motor takes up";
        EXPECT_EQ(r[i].number("end_speed"), 0);
    }
    EXPECT_NEAR(r[4].point("end")[0], 0.5, 0.01) << "the arc turns back at its right side";
    EXPECT_EQ(r[4].point("end"), r[6].point("start"));
    EXPECT_NEAR(r[6].point("end")[1], 1, 1e-9);
    EXPECT_NEAR(r[7].number("end_time") - r[7].number("start_time"), 0.25, 2 * c.software.dt);
}

// ---- quillon run --moves --svg ---------------------------------------------------

namespace {
const std::vector<double> origin{0, 0, 0, 0};
}

TEST(RunReports, ASquareAtTwoFeedsWithAndWithoutTheLookAhead) {
    for (const char* mode : {"G60", "G64"}) {
        SCOPED_TRACE(mode);
        TempFolder folder;
        TempFolder::write("square.nc", std::string("G21 G90 ") + mode +
                                           "\nG0 X0 Y0\nG1 X10 F5\nY10\nX0 F10\nY0\nG0 Z2\nM30\n");
        const dry_run r = run_with_reports(folder, "square.nc");
        ASSERT_EQ(r.status, 0) << r.output;
        expect_moves(r, {{3, "line", {10, 0, 0, 0}, 5},
                         {4, "line", {10, 10, 0, 0}, 5},
                         {5, "line", {0, 10, 0, 0}, 10},
                         {6, "line", {0, 0, 0, 0}, 10},
                         {7, "rapid", {0, 0, 2, 0}, -1}});
        expect_one_timeline(r);
        const bool look_ahead = std::string(mode) == "G64";
        EXPECT_EQ(r.moves[1].number("start_speed") > 0, look_ahead) << "corners at speed under the look-ahead only";

        ASSERT_TRUE(r.picture.well_formed) << r.picture.error;
        for (const char* id : {"top-feed", "top-rapid", "side-feed", "side-rapid"})
            EXPECT_EQ(r.picture.paths.count(id), 1u) << id;
        EXPECT_FALSE(r.picture.paths.at("top-feed").empty());
        EXPECT_FALSE(r.picture.paths.at("side-rapid").empty());
        const std::vector<double> extents = printed_extents(r.picture);
        const std::vector<double> expected{0, 10, 0, 10, 0, 2};
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(extents[k], expected[k], 1e-3) << k;
        EXPECT_NE(r.picture.texts.find("square.nc: machine time"), std::string::npos) << r.picture.texts;
    }
}

TEST(RunReports, AFullCircleIsOneArcAndRoundInThePicture) {
    TempFolder folder;
    TempFolder::write("circle.nc", "G21 G90\nG0 X10\nG2 X10 Y0 I-5 J0 F5\nM30\n");
    const dry_run r = run_with_reports(folder, "circle.nc");
    ASSERT_EQ(r.status, 0) << r.output;
    expect_moves(r, {{2, "rapid", {10, 0, 0, 0}, -1}, {3, "arc-xy", {10, 0, 0, 0}, 5}});
    expect_one_timeline(r);
    ASSERT_TRUE(r.picture.well_formed) << r.picture.error;
    const std::vector<double> extents = printed_extents(r.picture);
    const std::vector<double> expected{0, 10, -5, 5, 0, 0};
    // the circle is drawn from points that follow it within the picture's resolution
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(extents[k], expected[k], 0.01) << k;
}

TEST(RunReports, ADrillingCycleMarksItsHoles) {
    TempFolder folder;
    TempFolder::write("holes.nc",
                      "G21 G90 F2\nG0 Z5\nG81 Z-2 R1\nX10 Y10\nG80\nG0 X20\nG83 Z-2 R1 Q0.8\nG80\nG0 Z5\nM30\n");
    const dry_run r = run_with_reports(folder, "holes.nc");
    ASSERT_EQ(r.status, 0) << r.output;
    expect_one_timeline(r);
    std::vector<std::vector<double>> bottoms;
    for (const json_record& m : r.moves)
        if (m.text("type") == "line") bottoms.push_back(m.point("end"));
    // G81 drills in one feed; G83 in pecks of 0.8 from R1: to 0.2, -0.6, -1.4, -2
    const std::vector<std::vector<double>> expected{
        {0, 0, -2, 0}, {10, 10, -2, 0}, {20, 10, 0.2, 0}, {20, 10, -0.6, 0}, {20, 10, -1.4, 0}, {20, 10, -2, 0}};
    ASSERT_EQ(bottoms.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(bottoms[i][k], expected[i][k], 1e-9) << i << " " << k;
    EXPECT_EQ(r.moves.back().text("type"), "rapid");
    ASSERT_TRUE(r.picture.well_formed) << r.picture.error;
    EXPECT_EQ(r.picture.marks.at("top-holes"), 3);
    EXPECT_EQ(r.picture.marks.at("side-holes"), 3);
}

// Each record names the line its element came from: a repeated line for
// every pass, a subprogram's own lines, with and without the look-ahead.
TEST(RunReports, RepeatsAndSubprogramsKeepTheirLines) {
    for (const char* mode : {"G60", "G64"}) {
        SCOPED_TRACE(mode);
        TempFolder folder;
        TempFolder::write("p.nc", std::string("G21 G91 ") + mode +
                                      "\nG1 X1 F5 L3\nG22 P1\nG1 Y-1\nM30\n$1\nG1 Y2\nG1 X-1\nM2\n");
        const dry_run r = run_with_reports(folder, "p.nc");
        ASSERT_EQ(r.status, 0) << r.output;
        expect_moves(r, {{2, "line", {1, 0, 0, 0}, 5},
                         {2, "line", {2, 0, 0, 0}, 5},
                         {2, "line", {3, 0, 0, 0}, 5},
                         {7, "line", {3, 2, 0, 0}, 5},
                         {8, "line", {2, 2, 0, 0}, 5},
                         {4, "line", {2, 1, 0, 0}, 5}});
        expect_one_timeline(r);
    }
}

// Under the look-ahead an element runs when the next block or a code that
// waits for the machine flushes it; its record names the line that
// programmed it all the same.
TEST(RunReports, AFlushedElementKeepsItsOwnLine) {
    struct row {
        const char* name;
        const char* program;  // after "G21 G90 G64 F5" on line 1
        std::vector<expected_move> moves;
    };
    const row rows[] = {
        {"G60 on a line of its own", "G1 X1\nG60\nG1 X2\nM30\n",
         {{2, "line", {1, 0, 0, 0}, 5}, {4, "line", {2, 0, 0, 0}, 5}}},
        {"G60 before a move", "G1 X1\nG60 G1 X2\nM30\n", {{2, "line", {1, 0, 0, 0}, 5}, {3, "line", {2, 0, 0, 0}, 5}}},
        {"G60 after two moves", "G1 X1\nG1 Y1\nG60\nG1 X0\nM30\n",
         {{2, "line", {1, 0, 0, 0}, 5}, {3, "line", {1, 1, 0, 0}, 5}, {5, "line", {0, 1, 0, 0}, 5}}},
        {"an output", "G1 X1\nM3\nG1 X2\nM5\nM30\n", {{2, "line", {1, 0, 0, 0}, 5}, {4, "line", {2, 0, 0, 0}, 5}}},
        {"a dwell", "G1 X1\nG4 P100\nG1 X2\nM30\n",
         {{2, "line", {1, 0, 0, 0}, 5}, {3, "dwell", {1, 0, 0, 0}, -1}, {4, "line", {2, 0, 0, 0}, 5}}},
        {"a pause", "G1 X1\nM0\nG1 X2\nM30\n",
         {{2, "line", {1, 0, 0, 0}, 5}, {3, "pause", {1, 0, 0, 0}, -1}, {4, "line", {2, 0, 0, 0}, 5}}},
        {"a change of unit", "G1 X1\nG20\nG1 X0\nM30\n",
         {{2, "line", {1, 0, 0, 0}, 5}, {4, "line", {0, 0, 0, 0}, 5 / 25.4}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        TempFolder folder;
        TempFolder::write("p.nc", std::string("G21 G90 G64 F5\n") + r.program);
        const dry_run run = run_with_reports(folder, "p.nc");
        ASSERT_EQ(run.status, 0) << run.output;
        expect_moves(run, r.moves);
        expect_one_timeline(run);
    }
}

namespace {

// A machine folder whose G-code settings run G0 as a coordinated line
// ("G0 Movement LINEAR (SAFER)") or each axis on its own.
void write_g0_setting(const TempFolder& folder, int safer) {
    gcode_setup g{};
    ASSERT_FALSE(refused(read_gcode_text(TempFolder::read(std::string(QUILLON_SHIPPED_DIR) + "/GCODE.INI"), &g)));
    g.safer = safer;
    std::string text;
    ASSERT_TRUE(gcode_file_text(&g, &text));
    std::filesystem::create_directories(folder.path() + "/home");
    TempFolder::write(folder.path() + "/home/GCODE.INI", text);
}

}  // namespace

// A G0 is a rapid in the log and in the summary's lengths alike, whether
// the kernel runs it axis by axis or as a line at the highest speed.
TEST(RunReports, AG0IsARapidHoweverItRuns) {
    for (int safer : {0, 1}) {
        SCOPED_TRACE("safer " + std::to_string(safer));
        TempFolder folder;
        write_g0_setting(folder, safer);
        TempFolder::write("p.nc", "G21 G90\nG0 X3 Y4\nG1 X0 Y0 F5\nG0 Z2\nM30\n");
        const dry_run r = run_with_reports(folder, "p.nc");
        ASSERT_EQ(r.status, 0) << r.output;
        expect_moves(r, {{2, "rapid", {3, 4, 0, 0}, -1}, {3, "line", {0, 0, 0, 0}, 5}, {4, "rapid", {0, 0, 2, 0}, -1}});
        EXPECT_NEAR(r.summary["rapid_length"].get<double>(), 7, 1e-6) << r.output;
        EXPECT_NEAR(r.summary["feed_length"].get<double>(), 5, 1e-6) << r.output;
    }
}

TEST(RunReports, DwellsPausesAndAChainedFile) {
    TempFolder folder;
    TempFolder::write("first.nc", "G21 G90\nG1 X5 F5\nG4 P500\nM0\nG95 #second.nc\n");
    TempFolder::write("second.nc", "G1 Y5 F5\nM30\n");
    const dry_run r = run_with_reports(folder, "first.nc");
    ASSERT_EQ(r.status, 0) << r.output;
    expect_moves(r, {{2, "line", {5, 0, 0, 0}, 5},
                     {3, "dwell", {5, 0, 0, 0}, -1},
                     {4, "pause", {5, 0, 0, 0}, -1},
                     {1, "line", {5, 5, 0, 0}, 5}});
    expect_one_timeline(r);
    EXPECT_NEAR(r.moves[1].number("end_time") - r.moves[1].number("start_time"), 0.5, 1e-3);
    EXPECT_FALSE(r.moves[0].has("file"));
    EXPECT_TRUE(r.moves[3].text("file").ends_with("second.nc")) << r.moves[3].text("file");
}

// A dwell or a pause after a change of unit gives where the tool stands in
// the unit it names, as the moves around it do.
TEST(RunReports, DwellsAndPausesAfterAChangeOfUnitKeepTheirUnit) {
    struct row {
        const char* program;
        const char* units;  // of the dwell and the pause
        double x;           // where they stand, in those units
    };
    const row rows[] = {
        {"G20 G90\nG1 X0.1 F5\nG21\nG4 P100\nM0\nM30\n", "mm", 2.54},
        {"G21 G90\nG1 X2.54 F5\nG20\nG4 P100\nM0\nM30\n", "inch", 0.1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.program);
        TempFolder folder;
        TempFolder::write("p.nc", r.program);
        const dry_run run = run_with_reports(folder, "p.nc");
        ASSERT_EQ(run.status, 0) << run.output;
        ASSERT_EQ(run.moves.size(), 3u) << run.output;
        for (size_t i = 1; i < 3; ++i) {
            const json_record& m = run.moves[i];
            EXPECT_EQ(m.text("units"), r.units) << m.text("type");
            EXPECT_NEAR(m.point("start")[0], r.x, 1e-9) << m.text("type");
            EXPECT_NEAR(m.point("end")[0], r.x, 1e-9) << m.text("type");
        }
        expect_one_timeline(run);
    }
}

TEST(RunReports, NeitherReportChangesTheSummaryOrTheStatus) {
    TempFolder folder;
    TempFolder::write("p.nc", "G21 G90\nG1 X3 Y4 F5\nG2 X3 Y4 I1 J0\nM0\nM30\n");
    const dry_run with = run_with_reports(folder, "p.nc", "--stop-at-pause");
    const command_run without =
        run_command(std::string(QUILLON_BINARY) + " run --json --stop-at-pause --home " + folder.path() + "/home p.nc");
    EXPECT_EQ(without.status, 5);
    EXPECT_EQ(with.status, 5);
    EXPECT_EQ(with.output, without.output);
}

TEST(RunReports, AnOutputThatCannotBeWrittenStopsBeforeTheRun) {
    TempFolder folder;
    const std::string program = "G1 X1 F5\nM30\n";
    TempFolder::write("p.nc", program);
    struct row {
        const char* options;
        const char* says;
    };
    const row rows[] = {
        {"--svg missing/out", "cannot write the toolpath picture"},
        {"--moves missing/out", "cannot write the moves log"},
        {"--svg p.nc", "will not write a report over the program"},
        {"--moves ./p.nc", "will not write a report over the program"},
        {"--moves out --svg ./out", "would both be"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.options);
        const command_run run = run_command(std::string(QUILLON_BINARY) + " run --home " + folder.path() + " " +
                                            r.options + " p.nc");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find(r.says), std::string::npos) << run.output;
        EXPECT_EQ(TempFolder::read("p.nc"), program);
    }
}

// A program without motion, and one whose name needs escaping (markup
// characters, a byte that is no UTF-8), still give a well-formed picture.
TEST(RunReports, OddProgramsGiveAWellFormedPicture) {
    TempFolder folder;
    TempFolder::write("still.nc", "G4 P10\nM30\n");
    TempFolder::write("a<&b\xff.nc", "G1 X1 F5\nM30\n");
    for (const char* name : {"still.nc", "'a<&b\xff.nc'"}) {
        SCOPED_TRACE(name);
        const dry_run r = run_with_reports(folder, name);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(r.picture.well_formed) << r.picture.error;
    }
}

// A surfacing program of 100,000 segments stays a picture of a few
// megabytes: collinear runs merge and what lies below the picture's
// resolution goes. The log holds every element.
TEST(RunReports, AHundredThousandSegmentsMakeASmallPicture) {
    TempFolder folder;
    TempFolder::write("surface.nc", surfacing_program(100000, 0.1));
    const dry_run r = run_with_reports(folder, "surface.nc");
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(r.picture.well_formed) << r.picture.error;
    EXPECT_LT(std::filesystem::file_size(folder.path() + "/path.svg"), 3'000'000u);
    EXPECT_GE(r.moves.size(), 100000u);
    EXPECT_NEAR(r.moves.back().number("end_time"), r.machine_time_s, 1e-5);
    const std::vector<double> extents = printed_extents(r.picture);
    EXPECT_NEAR(extents[1], 20.05, 1e-3);  // 200 steps of 0.1 mm across and the half of a turn
    EXPECT_EQ(r.summary["warnings"], nlohmann::json::array()) << r.output;
}

// The sample program shipped for new users runs to its end: two passes of
// the pocket and four holes, within the stock.
TEST(RunReports, TheSampleProgramRunsToItsEnd) {
    TempFolder folder;
    const dry_run r = run_with_reports(folder, std::string(QUILLON_SHIPPED_DIR) + "/GCODE/POCKET.TXT");
    ASSERT_EQ(r.status, 0) << r.output;
    expect_one_timeline(r);
    ASSERT_TRUE(r.picture.well_formed) << r.picture.error;
    EXPECT_EQ(r.picture.marks.at("top-holes"), 4);
    const std::vector<double> extents = printed_extents(r.picture);
    const std::vector<double> expected{0, 72, 0, 52, -6, 10};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(extents[k], expected[k], 1e-3) << k;
    int arcs = 0;
    for (const json_record& m : r.moves) arcs += m.text("type") == "arc-xy";
    EXPECT_EQ(arcs, 16) << "two passes of two rings with four rounded corners";
    EXPECT_EQ(r.summary["warnings"], nlohmann::json::array()) << r.output;
}

// ---- numbers and texts as JSON ------------------------------------------------------

// Every figure of the summary is a finite JSON number or null, never cut
// short however large; lengths read with six places and no "-0".
TEST(RunSummary, EveryFigureIsAJsonNumberOrNull) {
    run_summary s;
    s.result = result_of_status(status_unreachable, nullptr, false);
    s.file = "a \"b\"\\c\n\x01.nc";
    const double figures[] = {INFINITY, -INFINITY, NAN, 1e100, -1.7e308, -0.0, 0.1 + 0.2, -1e-9};
    for (size_t i = 0; i < 4; ++i) s.machine[i] = figures[i], s.program[i] = figures[i + 4];
    s.feed_rate = 1e39;
    s.machine_time_s = 123456789012.5;
    const std::string text = summary_json(s);
    const auto j = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(j.is_object()) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(j["status"], "error");
    EXPECT_EQ(j["file"], s.file);
    for (const char* axis : {"x", "y", "z"}) EXPECT_TRUE(j["machine"][axis].is_null()) << axis;
    EXPECT_EQ(j["machine"]["a"].get<double>(), 1e100);
    EXPECT_EQ(j["program"]["x"].get<double>(), -1.7e308);
    EXPECT_EQ(j["program"]["y"].dump(), "0.0");
    EXPECT_EQ(j["program"]["z"].dump(), "0.3");
    EXPECT_EQ(j["program"]["a"].dump(), "0.0");
    EXPECT_EQ(j["feed_rate"].get<double>(), 1e39);
    EXPECT_EQ(j["machine_time_s"].get<double>(), 123456789012.5);
}

TEST(RunSummary, TheTextNeverPrintsAnInfinity) {
    run_summary s;
    s.file = "p.nc";
    s.machine[0] = INFINITY;
    s.machine[1] = NAN;
    s.program[0] = 1e300;
    s.feed_rate = INFINITY;
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    write_summary_text(out, s);
    std::fclose(out);
    const std::string summary(text, size);
    std::free(text);
    for (const char* word : {"inf", "nan", "INF", "NAN"}) EXPECT_EQ(summary.find(word), std::string::npos) << summary;
    EXPECT_NE(summary.find("machine position  X out of range  Y out of range  Z 0.0000"), std::string::npos)
        << summary;
    char in_full[400];
    std::snprintf(in_full, sizeof in_full, "program position  X %.4f  Y 0.0000", 1e300);
    EXPECT_NE(summary.find(in_full), std::string::npos) << summary;
    EXPECT_NE(summary.find("F words are in mm/s"), std::string::npos) << summary;
}

// The statuses a run can stop with, as the summary and the exit status
// tell them.
TEST(RunSummary, StatusesOfARun) {
    soft_setup s{};
    s.x_label = 'X', s.y_label = 'Y', s.z_label = 'Z', s.a_label = 'W';
    struct row {
        int status;
        bool stopped_at_pause;
        const char* result;
        int exit_status;
        const char* says;
    };
    const row rows[] = {
        {gcode_end, false, "end", 0, ""},
        {gcode_stopped, true, "pause", 5, "paused"},
        {status_limit_negative + 1, false, "limit", 3, "Y-"},
        {status_estop, false, "estop", 4, "emergency stop"},
        {status_no_feed, false, "error", 1, "without a feed rate"},
        {status_unreachable, false, "error", 1, "cannot make"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.status);
        const run_result result = result_of_status(r.status, &s, r.stopped_at_pause);
        EXPECT_STREQ(result.status, r.result);
        EXPECT_EQ(result.exit_status, r.exit_status);
        EXPECT_NE(result.message.find(r.says), std::string::npos) << result.message;
    }
}

// The JSON lists every warning, with the file only once a chain has left
// the first program; the text lists the first twenty and counts the rest.
TEST(RunSummary, WarningsAllInTheJsonAndTheFirstInTheText) {
    run_summary s;
    s.file = "p.nc";
    for (long line = 1; line <= 25; ++line)
        s.warnings.push_back({line, "", "G" + std::to_string(900 + line), "unknown G code"});
    s.warnings.push_back({3, "/parts/next.nc", "HELLO", "unknown word"});
    const auto j = nlohmann::json::parse(summary_json(s), nullptr, false);
    ASSERT_TRUE(j["warnings"].is_array());
    ASSERT_EQ(j["warnings"].size(), 26u);
    EXPECT_EQ(j["warnings"][0], nlohmann::json::parse(R"({"line":1,"word":"G901","why":"unknown G code"})"));
    EXPECT_EQ(j["warnings"][25],
              nlohmann::json::parse(R"({"line":3,"file":"/parts/next.nc","word":"HELLO","why":"unknown word"})"));

    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    write_summary_text(out, s);
    std::fclose(out);
    const std::string summary(text, size);
    std::free(text);
    EXPECT_NE(summary.find("  warnings: 26\n    line 1: G901 (unknown G code)\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("    line 20: G920 (unknown G code)\n    and 6 more (--json lists them all)\n"),
              std::string::npos)
        << summary;
    EXPECT_EQ(summary.find("G921"), std::string::npos) << summary;
}

// One escaper for every text: quotes, backslashes and control characters
// escaped, bytes that are no UTF-8 replaced, UTF-8 kept.
TEST(RunSummary, TextsAreValidJsonStrings) {
    const std::string texts[] = {"plain.nc", "a \"quoted\" \\ name", "tab\there\nline", "caf\xc3\xa9.nc",
                                 "latin1 caf\xe9.nc", "cut \xe2\x82"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::string quoted = json_string(text);
        const auto j = nlohmann::json::parse(quoted, nullptr, false);
        ASSERT_TRUE(j.is_string()) << quoted;
        const std::string back = j.get<std::string>();
        const bool utf8 = text.find('\xe9') == std::string::npos && text.find("\xe2\x82") == std::string::npos;
        if (utf8)
            EXPECT_EQ(back, text);
        else
            EXPECT_NE(back.find("\xef\xbf\xbd"), std::string::npos) << "U+FFFD in place of the stray bytes";
    }
}

TEST(RunSummary, AMovesRecordBeyondTheFloatRangeIsStillJson) {
    move_record r{};
    r.type = move_type::line;
    r.line = 7;
    r.file = "chain\xff.nc";
    r.feed = INFINITY;  // F1e39 held as a float
    r.end[0] = NAN;
    r.start_speed = 1e300;
    r.status = status_done;
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    write_move_record(out, r);
    std::fclose(out);
    const std::string line(text, size);
    std::free(text);
    ASSERT_TRUE(line.ends_with("\n"));
    const json_record record(line.substr(0, line.size() - 1));
    EXPECT_EQ(record.text("feed"), "null");
    EXPECT_EQ(record.text("end.x"), "null");
    EXPECT_EQ(record.number("start_speed"), 1e300);
    EXPECT_EQ(record.number("line"), 7);
}

// ---- report files ----------------------------------------------------------------------

namespace {

// The names in the current folder.
std::vector<std::string> folder_names() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A run that fails before it ends leaves no report behind: an old one stays
// as it was, a new one is not made, and no temporary file remains.
TEST(RunReports, ARunThatFailsLeavesTheReportsAsTheyWere) {
    TempFolder folder;
    std::filesystem::create_directory("home");
    TempFolder::write("p.nc", "G1 X1 F5\nM30\n");
    TempFolder::write("old.svg", "old picture");
    TempFolder::write("old.jsonl", "old log");
    const std::vector<std::string> before = folder_names();
    const std::string quillon = std::string(QUILLON_BINARY) + " run --json ";
    const std::string runs[] = {
        "--home home --svg old.svg --moves old.jsonl NO-SUCH.nc",
        "--home nowhere --svg old.svg --moves old.jsonl p.nc",
        "--home nowhere --svg new.svg --moves new.jsonl p.nc",
    };
    for (const std::string& options : runs) {
        SCOPED_TRACE(options);
        const command_run run = run_command(quillon + options);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_EQ(TempFolder::read("old.svg"), "old picture");
        EXPECT_EQ(TempFolder::read("old.jsonl"), "old log");
        EXPECT_EQ(folder_names(), before);
    }
    // a run that ends replaces them, keeping their permissions
    std::filesystem::permissions("old.jsonl", std::filesystem::perms(0640));
    const command_run run = run_command(quillon + "--home home --svg old.svg --moves old.jsonl p.nc");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(TempFolder::read("old.svg").rfind("<?xml", 0), 0u);
    EXPECT_EQ(read_moves("old.jsonl").size(), 1u);
    EXPECT_EQ(std::filesystem::status("old.jsonl").permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(folder_names(), before);
}

// A report that cannot be written whole (a full device, a file grown past
// what the system allows, as on a full disk) ends the run in "error" with
// the reason, exit 1; an older report in a regular file stays as it was.
TEST(RunReports, AReportThatCannotBeWrittenEndsInError) {
    TempFolder folder;
    std::filesystem::create_directory("home");
    std::string program = "G21 G90 F5\n";
    for (int i = 0; i < 400; ++i) program += i % 2 ? "G1 X0\n" : "G1 X1\n";
    TempFolder::write("p.nc", program + "M30\n");
    TempFolder::write("old.jsonl", "old log");
    struct row {
        const char* command;
        const char* names;  // the path the message names
    };
    const row rows[] = {
        {"run --json --home home --moves /dev/full p.nc", "/dev/full"},
        {"run --json --home home --svg /dev/full p.nc", "/dev/full"},
        // a limit on file size of 8 KiB, its signal ignored: writes past it fail
        {"sh -c \"trap '' XFSZ; ulimit -f 8; exec " QUILLON_BINARY " run --json --home home --moves old.jsonl p.nc\"",
         "old.jsonl"},
    };
    const std::vector<std::string> before = folder_names();
    for (const row& r : rows) {
        SCOPED_TRACE(r.command);
        const std::string command = std::string(r.command).starts_with("run")
                                        ? std::string(QUILLON_BINARY) + " " + r.command
                                        : std::string(r.command);
        const command_run run = run_command(command);
        EXPECT_EQ(run.status, 1) << run.output;
        nlohmann::json summary;
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);)
            if (auto j = nlohmann::json::parse(line, nullptr, false); j.is_object()) summary = j;
        ASSERT_TRUE(summary.is_object()) << run.output;
        EXPECT_EQ(summary["status"], "error");
        EXPECT_NE(summary["message"].get<std::string>().find(r.names), std::string::npos) << summary.dump();
        EXPECT_NE(run.output.find(std::string("quillon: cannot write the ")), std::string::npos) << run.output;
        EXPECT_EQ(TempFolder::read("old.jsonl"), "old log");
        EXPECT_EQ(folder_names(), before);
    }
}
