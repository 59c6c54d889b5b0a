/*
 * Tests the console's G-code settings file, GCODE.INI. The tests fill a record, write it with
 * save_gcode_setup or gcode_file_text, and read it back with load_gcode_setup or read_gcode_text
 * into a record shaped like the console's start-up one. Results are checked line by line on the
 * text, or by comparing whole records byte by byte. The layout is a 51-line head, three lines for
 * each of tools 1 to 99, and a final look-ahead depth line, 349 lines in all.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <sstream>
#include <vector>

#include "../support/settings_text.h"
#include "../support/temp_folder.h"
#include "operator/operator.h"

namespace {

// The record as the console has it before the file is read.
gcode_setup start_up_record() {
    // Value-initialised, so every number and the padding start as zero bytes; same_bytes depends
    // on this.
    gcode_setup g{};
    for (auto& dis : g.tool_dis) std::strcpy(dis, "NONE");
    return g;
}

// Fills head fields, the first seven offsets, tool 7 and the last tool, so a misplaced line would
// show up.
gcode_setup filled_record() {
    gcode_setup g = start_up_record();
    g.tool_ch_x = 1.5f, g.tool_ch_a = -2;
    g.safer = 1, g.relarc = 0, g.tnum = 7, g.tnum_max = 12;
    for (int i = 0; i < 7; ++i) {
        g.x_coord[i] = static_cast<float>(i) + 0.25f;
        g.a_coord[i] = -static_cast<float>(i);
        g.rp[i] = 0.5f * static_cast<float>(i);
    }
    g.tool_len[7] = 2.125f, g.tool_dia[7] = 0.25f;
    std::strcpy(g.tool_dis[7], "ENDMILL8");
    std::strcpy(g.tool_dis[99], "LAST");
    g.lookahead = 16;
    return g;
}

// memcmp compares every byte, padding included, so both records must start from value-initialised
// copies.
bool same_bytes(const gcode_setup& a, const gcode_setup& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class GcodeFile : public ::testing::Test {
protected:
    TempFolder folder;
    std::vector<std::string> saved_lines(const gcode_setup& g) {
        // EXPECT rather than ASSERT, so a failed save is recorded but the file's lines are still
        // returned.
        EXPECT_TRUE(save_gcode_setup(&g));
        return lines_of(TempFolder::read("GCODE.INI"));
    }
};

}  // namespace

TEST_F(GcodeFile, WriterLayout) {
    std::vector<std::string> lines = saved_lines(filled_record());
    ASSERT_EQ(lines.size(), 349u);
    EXPECT_EQ(join(lines, 12), "1\n1.500000\n0.000000\n0.000000\n-2.000000\n1\n0\n7\n12\n0.250000\n0.000000\n0.000000\n");
    // Tool n's description sits at 51 + 3 × (n − 1); for tool 7 that is 69, and its length is two
    // lines later.
    EXPECT_EQ(lines[51 + 6 * 3], "ENDMILL8");  // tool 7's description
    EXPECT_EQ(lines[51 + 6 * 3 + 2], "2.125000");
    // 51 + 3 × 98 = 345 is tool 99, the last tool; 51 + 3 × 99 = 348 is the depth.
    EXPECT_EQ(lines[345], "LAST");
    EXPECT_EQ(lines[348], "16");  // the look-ahead depth
}

// The look-ahead depth is the last line, and a file written before it was
// kept loads with the factory depth; a depth out of its range is no depth.
TEST_F(GcodeFile, TheLookAheadDepthIsAnOptionalLastLine) {
    const std::vector<std::string> good = saved_lines(filled_record());
    // These are the 348 lines before the depth, so each case supplies only the final line.
    const std::string before_depth = join(good, 348);
    const struct {
        const char* last;
        load_outcome outcome;
        int depth;
    } cases[] = {
        {"", load_outcome::loaded, factory_lookahead}, {"1\n", load_outcome::loaded, 1},
        {"4096\n", load_outcome::loaded, 4096},        {"0\n", load_outcome::malformed, 0},
        {"4097\n", load_outcome::malformed, 0},        {"8.5\n", load_outcome::malformed, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        gcode_setup g = start_up_record();
        const load_report report = read_gcode_text(before_depth + c.last, &g);
        EXPECT_EQ(report.outcome, c.outcome);
        if (c.outcome == load_outcome::loaded) EXPECT_EQ(g.lookahead, c.depth);
        else EXPECT_EQ(report.line, 349);
    }
}

TEST_F(GcodeFile, RoundTripExceptToolLimitAndToolZero) {
    gcode_setup written = filled_record();
    saved_lines(written);
    gcode_setup read = start_up_record();
    load_gcode_setup(&read);
    // The file does not carry these two fields: a load sets the tool limit to 99 and names tool 0
    // "NO TOOL".
    written.tnum_max = 99;
    std::strcpy(written.tool_dis[0], "NO TOOL");
    EXPECT_TRUE(same_bytes(read, written));
}

TEST_F(GcodeFile, UnusableFileKeepsTheRecordButSetsRelativeArcs) {
    std::vector<std::string> good = saved_lines(filled_record());
    std::vector<std::string> letter = good;
    // Index 12 is the thirteenth line, inside the offsets that follow the head fields.
    letter[12] = "A";  // the fourth coordinate value
    const std::pair<const char*, std::string> cases[] = {
        {"version 2", "2\n" + join(std::vector<std::string>(good.begin() + 1, good.end()), 347)},
        {"letter among the offsets", join(letter, 348)},
        {"empty", ""},
        {"over-long description", [&] { auto l = good; l[51] = "TOOLONGNAME"; return join(l, 348); }()},
    };
    for (const auto& [name, text] : cases) {
        TempFolder::write("GCODE.INI", text);
        gcode_setup g = start_up_record();
        load_gcode_setup(&g);
        gcode_setup expected = start_up_record();
        // A refused file keeps every field of the start-up record except these three, which a load
        // always sets.
        expected.relarc = 1;
        expected.lookahead = factory_lookahead;
        std::strcpy(expected.tool_dis[0], "NO TOOL");
        EXPECT_TRUE(same_bytes(g, expected)) << name;
    }
    std::filesystem::remove("GCODE.INI");
    gcode_setup g = start_up_record();
    load_gcode_setup(&g);
    EXPECT_EQ(g.relarc, 1);
    EXPECT_STREQ(g.tool_dis[0], "NO TOOL");
    EXPECT_STREQ(g.tool_dis[1], "NONE");
}

TEST_F(GcodeFile, FileCutAfterTheOffsetsLeavesEmptyTools) {
    std::vector<std::string> good = saved_lines(filled_record());
    // Only the 51 head lines are written; tool fields come back zero and empty, not "NONE".
    TempFolder::write("GCODE.INI", join(good, 51));
    gcode_setup g = start_up_record();
    load_gcode_setup(&g);
    EXPECT_EQ(g.tnum_max, 99);
    EXPECT_FLOAT_EQ(g.x_coord[6], 6.25f);
    EXPECT_EQ(g.safer, 1);
    EXPECT_FLOAT_EQ(g.tool_len[7], 0);
    EXPECT_STREQ(g.tool_dis[7], "");
    EXPECT_STREQ(g.tool_dis[0], "NO TOOL");
}

// An empty description written as an empty line would be skipped on reading
// and shift every later value: the next load would throw the file away.
TEST_F(GcodeFile, EmptyDescriptionsSurviveASaveAndLoad) {
    gcode_setup g = filled_record();
    // The emptied description must come back as "NONE", and tool 7 must not be shifted into tool
    // 6's lines.
    g.tool_dis[5][0] = '\0';
    saved_lines(g);
    gcode_setup read = start_up_record();
    load_gcode_setup(&read);
    EXPECT_STREQ(read.tool_dis[5], "NONE");
    EXPECT_STREQ(read.tool_dis[7], "ENDMILL8");
    EXPECT_FLOAT_EQ(read.tool_len[7], 2.125f);
    EXPECT_EQ(read.relarc, 0);
}

TEST_F(GcodeFile, EdgeValuesOfEveryFieldRoundTrip) {
    // The shared helper gets the reader and writer as lambdas, so the same edge checks run on both
    // file kinds.
    expect_edges_round_trip(
        saved_lines(filled_record()), start_up_record(),
        [](const std::string& text, gcode_setup* g) { return read_gcode_text(text, g); },
        [](const gcode_setup& g, std::string* text) { return gcode_file_text(&g, text); });
}

// "%f" writes the largest float in full; the reader must take it back.
TEST_F(GcodeFile, LargestFloatSurvivesASave) {
    gcode_setup g = filled_record();
    // FLT_MAX printed with "%f" takes 39 integer digits, which the reader must still parse.
    g.x_coord[3] = FLT_MAX;
    g.tool_len[99] = -FLT_MAX;
    ASSERT_TRUE(save_gcode_setup(&g));
    gcode_setup read = start_up_record();
    ASSERT_EQ(load_gcode_setup(&read).outcome, load_outcome::loaded);
    EXPECT_EQ(read.x_coord[3], FLT_MAX);
    EXPECT_EQ(read.tool_len[99], -FLT_MAX);
}
