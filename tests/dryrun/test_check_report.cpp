// What a dry run hands back to the console's check stays small whatever the
// program: the path thinned to what a screen shows and the element times
// evenly thinned, read back as the console reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "control/control.h"
#include "dryrun/dryrun.h"

namespace {

// The report as written, and as the console reads it (millimetres).
struct written_report {
    std::string text;
    job_check check;
};

written_report written(check_report& report) {
    written_report w;
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    EXPECT_TRUE(report.write(out));
    std::fclose(out);
    w.text.assign(buffer, size);
    std::free(buffer);
    check_report_reader reader(&w.check);
    std::istringstream lines(w.text);
    std::string line, error;
    while (std::getline(lines, line)) EXPECT_TRUE(reader.read(line, &error)) << line;
    return w;
}

void feed_move(check_report& r, const double from[3], const double to[3], long line, int pieces = 1) {
    r.element_begins(0);
    r.begins_at(from, false, line);
    for (int k = 1; k <= pieces; ++k) {
        const double f = double(k) / pieces;
        const double at[3] = {from[0] + (to[0] - from[0]) * f, from[1] + (to[1] - from[1]) * f,
                              from[2] + (to[2] - from[2]) * f};
        r.moved_to(at);
    }
}

}  // namespace

TEST(CheckReportPath, PiecesAlongOneLineAreOneSegmentAndATurnBackKeepsItsEnd) {
    check_report r;
    const double a[3] = {0, 0, 0}, b[3] = {100, 0, 0}, c[3] = {0, 0.5, 0};
    feed_move(r, a, b, 1, 1000);
    feed_move(r, b, c, 2, 10);
    const written_report w = written(r);
    ASSERT_EQ(w.check.path.size(), 2u) << w.text;
    EXPECT_EQ(w.check.path[0].line, 1);
    EXPECT_NEAR(w.check.path[0].to[0], 100, 1e-9) << "the far end is kept";
    EXPECT_NEAR(w.check.path[1].to[1], 0.5, 1e-9);
}

TEST(CheckReportPath, AnArcStaysRoundWithinTheTolerance) {
    check_report r;
    const double start[3] = {10, 0, 0};
    r.element_begins(0);
    r.begins_at(start, false, 3);
    constexpr int chords = 360;
    for (int k = 1; k <= chords; ++k) {
        const double angle = 2 * M_PI * k / chords;
        const double at[3] = {10 * std::cos(angle), 10 * std::sin(angle), 0};
        r.moved_to(at);
    }
    const written_report w = written(r);
    EXPECT_GT(w.check.path.size(), 50u) << "a circle of 10 mm at 0.001 mm is no polygon of a few sides";
    for (const check_segment& s : w.check.path) {
        const double mx = (s.from[0] + s.to[0]) / 2, my = (s.from[1] + s.to[1]) / 2;
        EXPECT_NEAR(std::hypot(mx, my), 10, 0.002) << "a chord's middle lies near the circle";
    }
}

// A pocket of a million passes, each a line out and back at a stepover far
// finer than any screen: the report stays within its bound and still
// spans the pocket.
TEST(CheckReportPath, AMillionPassesStayWithinTheBound) {
    check_report r;
    constexpr int passes = 1000000;
    double at[3] = {0, 0, -1};
    r.element_begins(0);
    r.begins_at(at, false, 1);
    for (int k = 1; k <= passes; ++k) {
        r.element_begins(k * 0.01);
        r.begins_at(at, false, k);
        const double across[3] = {k % 2 ? 100.0 : 0.0, at[1], -1};
        r.moved_to(across);
        const double over[3] = {across[0], 100.0 * k / passes, -1};
        r.moved_to(over);
        std::copy(over, over + 3, at);
    }
    const written_report w = written(r);
    EXPECT_LT(w.text.size(), 4u << 20) << "a few MB at most";
    EXPECT_LE(w.check.path.size(), check_report::most_segments);
    double low[2] = {1e9, 1e9}, high[2] = {-1e9, -1e9};
    for (const check_segment& s : w.check.path)
        for (int axis = 0; axis < 2; ++axis) {
            low[axis] = std::min({low[axis], s.from[axis], s.to[axis]});
            high[axis] = std::max({high[axis], s.from[axis], s.to[axis]});
        }
    EXPECT_NEAR(low[0], 0, 0.5);
    EXPECT_NEAR(high[0], 100, 0.5);
    EXPECT_NEAR(low[1], 0, 0.5);
    EXPECT_NEAR(high[1], 100, 0.5) << "the last passes are there";
    // the times: bounded, evenly spread, from the first element on
    EXPECT_EQ(w.check.elements, passes + 1);
    const auto& times = w.check.element_times;
    ASSERT_LE(times.size(), check_report::most_times);
    ASSERT_GT(times.size(), check_report::most_times / 4);
    EXPECT_EQ(times.front().first, 0);
    const long long stride = times[1].first - times[0].first;
    for (size_t i = 1; i < times.size(); ++i) ASSERT_EQ(times[i].first - times[i - 1].first, stride);
    EXPECT_NEAR(times[times.size() / 2].second, times[times.size() / 2].first * 0.01, 1e-9);
}

TEST(CheckReportPath, HolesAreKeptOnceEach) {
    check_report r;
    for (int k = 0; k < 3; ++k)
        for (double x : {5.0, 10.0}) {
            const double bottom[3] = {x, 5, -3};
            r.hole(bottom);
        }
    EXPECT_EQ(written(r).check.holes.size(), 2u);
}
