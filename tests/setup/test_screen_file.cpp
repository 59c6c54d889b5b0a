/*
 * Tests SCREEN.INI, which holds eight positions, world x, y, z, a and then part x, y, z, a,
 * followed by jog type, jog increment, feed rate, cs, pty and cvv, one per line. ScreenState
 * bundles the three records, and each test runs in its own temporary folder. A load must take the
 * whole file or change nothing. A file holding only the positions keeps the current modes. A mode
 * out of range is reported as malformed, together with its line.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "../support/settings_text.h"
#include "../support/temp_folder.h"
#include "setup/setup.h"

namespace {

struct ScreenState {
    pos world{}, pt{};
    control ctrl{};
    // pty starts at 1 so that a test can see whether a load changed it.
    ScreenState() { ctrl.pty = 1; }
};

// Compares the raw bytes of all three records, so any change at all counts.
bool same_bytes(const ScreenState& a, const ScreenState& b) {
    return std::memcmp(&a.world, &b.world, sizeof a.world) == 0 && std::memcmp(&a.pt, &b.pt, sizeof a.pt) == 0 &&
           std::memcmp(&a.ctrl, &b.ctrl, sizeof a.ctrl) == 0;
}

class ScreenFile : public ::testing::Test {
protected:
    TempFolder folder;
};

}  // namespace

TEST_F(ScreenFile, WritesFourteenLinesInSevenDigits) {
    ScreenState s;
    s.world.x_pos = 12.3456789, s.world.a_pos = -0.5, s.pt.y_pos = 1e-3;
    s.ctrl.jog_type = 2, s.ctrl.jog_inc = 0.01f, s.ctrl.frate = 1.5f, s.ctrl.cs = 3, s.ctrl.pty = 0, s.ctrl.cvv = 1;
    // Numbers are written in %e form with seven significant digits, so 12.3456789 reads back as
    // 12.34568.
    ASSERT_TRUE(save_screen_setup(&s.world, &s.pt, &s.ctrl));
    EXPECT_EQ(TempFolder::read("SCREEN.INI"),
              "1.234568e+01\n0.000000e+00\n0.000000e+00\n-5.000000e-01\n"
              "0.000000e+00\n1.000000e-03\n0.000000e+00\n0.000000e+00\n"
              "2\n1.000000e-02\n1.500000e+00\n3\n0\n1\n");
    ScreenState read;
    load_screen_setup(&read.world, &read.pt, &read.ctrl);
    EXPECT_DOUBLE_EQ(read.world.x_pos, 12.34568);
    EXPECT_EQ(read.ctrl.cs, 3);
    EXPECT_EQ(read.ctrl.pty, 0);
    EXPECT_FLOAT_EQ(read.ctrl.jog_inc, 0.01f);
}

TEST_F(ScreenFile, PositionsAloneLeaveTheModesAsTheyWere) {
    // Only the eight positions are given: they load, and frate, cs and pty keep their values.
    TempFolder::write("SCREEN.INI", "1\n2\n3\n4\n5\n6\n7\n8\n");
    ScreenState s;
    s.ctrl.frate = 2, s.ctrl.cs = 4;
    load_screen_setup(&s.world, &s.pt, &s.ctrl);
    EXPECT_EQ(s.world.z_pos, 3);
    EXPECT_EQ(s.pt.a_pos, 8);
    EXPECT_EQ(s.ctrl.frate, 2);
    EXPECT_EQ(s.ctrl.cs, 4);
    EXPECT_EQ(s.ctrl.pty, 1);
}

TEST_F(ScreenFile, BadOrMissingFileChangesNothing) {
    // A word or a fraction where the jog type belongs, an infinite value, and a missing file must
    // each leave the state byte for byte as it was.
    const char* const texts[] = {"1\n2\n3\n4\n5\n6\n7\n8\nx\n", "1\n2\n3\n4\n5\n6\n7\n8\n1.5\n", "inf\n", nullptr};
    for (const char* text : texts) {
        if (text) TempFolder::write("SCREEN.INI", text);
        else std::filesystem::remove("SCREEN.INI");
        ScreenState s;
        s.world.x_pos = 7;
        ScreenState before = s;
        load_screen_setup(&s.world, &s.pt, &s.ctrl);
        EXPECT_TRUE(same_bytes(s, before)) << (text ? text : "missing file");
    }
}

// A mode out of its range multiplied the position bookkeeping (pty 5) or
// blanked the jog mode for good: such a file is as unusable as a word where
// a number belongs.
TEST_F(ScreenFile, ModesOutOfRangeRefuseTheFile) {
    const std::string positions = "1\n2\n3\n4\n5\n6\n7\n8\n";
    struct Case { const char* modes; int line; };
    const Case cases[] = {
        {"3\n0\n0\n0\n1\n0\n", 9},  {"-1\n0\n0\n0\n1\n0\n", 9},  // jog_type
        {"0\n0\n0\n0\n5\n0\n", 13}, {"0\n0\n0\n0\n-1\n0\n", 13},  // pty
        {"0\n0\n0\n0\n1\n2\n", 14},                                   // cvv
    };
    for (const Case& c : cases) {
        TempFolder::write("SCREEN.INI", positions + c.modes);
        ScreenState s;
        ScreenState before = s;
        // The report carries the outcome and the line where reading stopped.
        load_report report = load_screen_setup(&s.world, &s.pt, &s.ctrl);
        EXPECT_TRUE(same_bytes(s, before)) << c.modes;
        EXPECT_EQ(report.outcome, load_outcome::malformed) << c.modes;
        EXPECT_EQ(report.line, c.line) << c.modes;
    }
    // The in-range values 2, 0 and 1 load; the increment 6 in the middle is taken.
    TempFolder::write("SCREEN.INI", positions + "2\n0\n0\n6\n0\n1\n");
    ScreenState s;
    EXPECT_EQ(load_screen_setup(&s.world, &s.pt, &s.ctrl).outcome, load_outcome::loaded);
    EXPECT_EQ(s.ctrl.jog_type, 2);
    EXPECT_EQ(s.ctrl.pty, 0);
    EXPECT_EQ(s.ctrl.cvv, 1);
}

TEST_F(ScreenFile, EdgeValuesOfEveryFieldRoundTrip) {
    ScreenState start;
    std::string text;
    // Builds the text of a default state, then hands its lines, that state, a reader and a writer
    // to expect_edges_round_trip.
    ASSERT_TRUE(screen_file_text(&start.world, &start.pt, &start.ctrl, &text));
    expect_edges_round_trip(
        lines_of(text), start,
        [](const std::string& t, ScreenState* s) { return read_screen_text(t, &s->world, &s->pt, &s->ctrl); },
        [](const ScreenState& s, std::string* t) { return screen_file_text(&s.world, &s.pt, &s.ctrl, t); });
}
