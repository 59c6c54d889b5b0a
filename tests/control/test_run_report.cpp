// The dry run's moves log and toolpath picture: the thinning of the path
// on its own, the kernel's reports of take-ups and dwells in process, and
// `quillon run --moves --svg` on small programs in a real machine folder.
#include <expat.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../kernel/motion_fixture.h"
#include "../support/surfacing_program.h"
#include "../support/temp_folder.h"
#include "control/control.h"
#include "control/run_report.h"
#include "gcode/gcode.h"

namespace {

// ---- reading what the run wrote ------------------------------------------------

// One JSON object of the moves log, its values by dotted key ("start.x").
// Strings keep their text, null reads as "null". Fails the test on text
// that is not a JSON object.
class json_record {
public:
    explicit json_record(const std::string& text) : s_(text) {
        object("");
        skip_blanks();
        EXPECT_EQ(at_, s_.size()) << "after the object: " << s_;
    }
    bool has(const std::string& key) const { return values_.count(key) != 0; }
    const std::string& text(const std::string& key) const {
        static const std::string none = "(missing)";
        auto found = values_.find(key);
        return found == values_.end() ? none : found->second;
    }
    double number(const std::string& key) const { return std::strtod(text(key).c_str(), nullptr); }
    // The point under `key` (start, end, play) as X, Y, Z, A.
    std::vector<double> point(const std::string& key) const {
        return {number(key + ".x"), number(key + ".y"), number(key + ".z"), number(key + ".a")};
    }

private:
    void skip_blanks() {
        while (at_ < s_.size() && s_[at_] == ' ') ++at_;
    }
    bool take(char ch) {
        skip_blanks();
        if (at_ < s_.size() && s_[at_] == ch) return ++at_, true;
        return false;
    }
    std::string string() {
        std::string out;
        if (!take('"')) return ADD_FAILURE() << "a string expected at " << at_ << ": " << s_, out;
        while (at_ < s_.size() && s_[at_] != '"') {
            if (s_[at_] == '\\') ++at_;
            out += s_[at_++];
        }
        ++at_;
        return out;
    }
    void object(const std::string& prefix) {
        if (!take('{')) return void(ADD_FAILURE() << "an object expected at " << at_ << ": " << s_);
        if (take('}')) return;
        do {
            const std::string key = prefix + string();
            if (!take(':')) return void(ADD_FAILURE() << "':' expected at " << at_ << ": " << s_);
            skip_blanks();
            if (s_[at_] == '{') {
                object(key + ".");
            } else if (s_[at_] == '"') {
                values_[key] = string();
            } else {
                const size_t end = s_.find_first_of(",}", at_);
                values_[key] = s_.substr(at_, end - at_);
                at_ = end;
            }
        } while (take(','));
        if (!take('}')) ADD_FAILURE() << "'}' expected at " << at_ << ": " << s_;
    }

    std::string s_;
    size_t at_ = 0;
    std::map<std::string, std::string> values_;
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
};

// `quillon run --json --moves --svg` on `program` in a fresh machine folder.
dry_run run_with_reports(const TempFolder& folder, const std::string& program, const std::string& extra = "") {
    std::filesystem::create_directories(folder.path() + "/home");
    const command_run run = run_command(std::string(QUILLON_BINARY) + " run --json --home " + folder.path() +
                                        "/home --moves " + folder.path() + "/moves.jsonl --svg " + folder.path() +
                                        "/path.svg " + extra + " " + program);
    dry_run r{run.status, run.output, {}, {}, NAN};
    const size_t at = r.output.find("\"machine_time_s\": ");
    if (at != std::string::npos) r.machine_time_s = std::strtod(r.output.c_str() + at + 18, nullptr);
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
// the one before ended, and together they take the run's machine time.
void expect_one_timeline(const dry_run& r) {
    double elapsed = 0, clock = 0;
    std::vector<double> where{0, 0, 0, 0};
    for (const json_record& m : r.moves) {
        SCOPED_TRACE("line " + m.text("line") + " " + m.text("type"));
        EXPECT_NEAR(m.number("start_time"), clock, 1e-6);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(m.point("start")[k], where[k], 1e-6) << "axis " << k;
        EXPECT_GE(m.number("end_time"), m.number("start_time"));
        elapsed += m.number("end_time") - m.number("start_time");
        clock = m.number("end_time");
        where = m.point("end");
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
}
