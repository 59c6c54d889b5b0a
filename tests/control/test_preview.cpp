/*
 * Tests the preview drawing and the preview page against fixed expectations. Small programs built
 * from rapid and feed moves, with the travel and start point given to `checked`, are drawn by
 * `draw_preview_views` into a `preview_grid` within a `preview_area`. `glyphs` and `colours` then
 * turn that area into text, one line per row, for comparison. Page tests lay out the whole page
 * with `draw_preview` and read panel rows by column and row. The last screen test runs
 * `preview_page` on a thread and checks that Esc puts the control screen back cell for cell.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "../support/screen_thread.h"
#include "console_fixture.h"
#include "control/control.h"
#include "platform/screen.h"
#include "preview_drawing.h"

namespace {

using namespace preview_drawing;

// ---- small programs on a machine of 10 x 10 x 4 ----------------------------------
constexpr point travel_lo{0, 0, -2}, travel_hi{10, 10, 2}, above_origin{0, 0, 1};

// The tool rapids from the start to (2,2,1), plunges to -1, feeds once round a 6 by 6 square and
// rapids back up. The panel's travel rows (0..10, 0..10, -2..2) show that `travel_lo` and
// `travel_hi` are the travel.
job_check square() {
    job_check c = checked(travel_lo, travel_hi, above_origin, {rapid(above_origin, {2, 2, 1})});
    // Each point after the first is the end of one feed from the point before it, so six points
    // make five feeds: the plunge and the four sides.
    add_feed(&c, {{2, 2, 1}, {2, 2, -1}, {8, 2, -1}, {8, 8, -1}, {2, 8, -1}, {2, 2, -1}});
    c.path.push_back(rapid({2, 2, -1}, {2, 2, 1}));
    return c;
}

// 32 feeds along chords of a circle of radius 4 round (5,5), all at depth -1, with no move in from
// the start.
job_check circle() {
    job_check c = checked(travel_lo, travel_hi, above_origin);
    const double pi = std::acos(-1.0);
    constexpr int chords = 32;
    for (int i = 0; i < chords; ++i) {
        // For i = 0, a0 = 0 and a1 = 2π/32 ≈ 0.196 rad, so the first chord runs from (9,5) to
        // about (8.92,5.78).
        const double a0 = i * 2 * pi / chords, a1 = (i + 1) * 2 * pi / chords;
        c.path.push_back(feed({5 + 4 * std::cos(a0), 5 + 4 * std::sin(a0), -1},
                              {5 + 4 * std::cos(a1), 5 + 4 * std::sin(a1), -1}));
    }
    return c;
}

// Four holes drilled 3 deep from a plane 1 above the work.
job_check drilled() {
    // Each hole is a rapid from where the tool last stood, a feed down to -2 and a rapid back up
    // to the plane at 1.
    job_check c = checked(travel_lo, travel_hi, above_origin);
    point at = above_origin;
    for (point hole : {point{2, 2, 1}, point{8, 2, 1}, point{8, 8, 1}, point{2, 8, 1}}) {
        c.path.push_back(rapid(at, hole));
        c.path.push_back(feed(hole, {hole.x, hole.y, -2}));
        c.path.push_back(rapid({hole.x, hole.y, -2}, hole));
        // The next rapid starts above the hole just drilled, so the dotted rapids in the expected
        // cells join hole to hole.
        at = hole;
    }
    return c;
}

// A single feed from X 2 to X 14, ending 4 past the travel's X end of 10; that part is expected in
// red.
job_check past_the_travel() { return checked(travel_lo, travel_hi, above_origin, {feed({2, 5, -1}, {14, 5, -1})}); }

// A move to a coordinate that is no number or out of all measure is left
// out, whatever else it would do to the scale.
job_check with_moves_beyond_measure() {
    // The square's moves are kept, so the test below can expect exactly the square's glyphs. The
    // NaN feed and the rapid to 1e300 must change nothing in the drawing.
    job_check c = square();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    c.path.push_back(feed({2, 2, 1}, {nan, 2, 1}));
    c.path.push_back(rapid({2, 2, 1}, {1e300, 2, 1}));
    return c;
}

// A machine whose Y axis has no working length: its travel has no ends.
job_check square_without_y_travel() {
    job_check c = square();
    // Infinite ends stand for no working length, which the panel words as "no working length".
    c.travel_min[1] = -std::numeric_limits<double>::infinity();
    c.travel_max[1] = std::numeric_limits<double>::infinity();
    return c;
}

// A plunge 1 below the travel's floor: red in the top view too, where it lies.
job_check too_deep() {
    // The plunge ends at Z -3, one below the travel's -2.
    return checked(travel_lo, travel_hi, above_origin, {rapid(above_origin, {6, 4, 1}), feed({6, 4, 1}, {6, 4, -3})});
}

struct drawing_case {
    const char* name;
    job_check check;
    // Where the machine stands, drawn as '+'. The fourth axis is set to 0 when it is passed on.
    point machine;
    // Expected glyphs of the area, one line of 12 per row; the line after it holds the colour
    // letters for the same cells.
    const char* cells;
    const char* colours;  // f feed, r rapid, t travel, x past the travel, s start, m machine
};

TEST(PreviewDrawing, SmallProgramsAgainstTheirCells) {
    const drawing_case cases[] = {
        {"square: one scale across and up, the plunge and the retract in the side view", square(), above_origin,
         "Top X-Y     \n"
         "⡏⠉⠉⠉⠉⠉⠉⠉⠉⠉⠉⢹\n"
         "⡇ ⢰⠒⠒⠒⠒⠒⠒⡆ ⢸\n"
         "⡇ ⢸      ⡇ ⢸\n"
         "⡇ ⢸      ⡇ ⢸\n"
         "⡇ ⡸⠤⠤⠤⠤⠤⠤⠇ ⢸\n"
         "+o⣀⣀⣀⣀⣀⣀⣀⣀⣀⣸\n"
         "Side X-Z    \n"
         "+o⢭⠉⠉⠉⠉⠉⠉⠉⠉⢹\n"
         "⡇ ⢸⣀⣀⣀⣀⣀⣀⡀ ⢸\n"
         "⠓⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠚\n"
         "            \n",
         "............\n"
         "tttttttttttt\n"
         "t.ffffffff.t\n"
         "t.f......f.t\n"
         "t.f......f.t\n"
         "t.ffffffff.t\n"
         "mstttttttttt\n"
         "............\n"
         "msfttttttttt\n"
         "t.ffffffff.t\n"
         "tttttttttttt\n"
         "............\n"},
        {"circle: as high as it is wide", circle(), above_origin,
         "Top X-Y     \n"
         "⡏⠉⠉⢉⣉⠭⠭⣉⡉⠉⠉⢹\n"
         "⡇⢀⠔⠁    ⠈⠢⡀⢸\n"
         "⡇⡜        ⢣⢸\n"
         "⡇⢣        ⡜⢸\n"
         "⡇⠈⠢⡀    ⢀⠔⠁⢸\n"
         "+o⣀⣈⣉⣒⣒⣉⣁⣀⣀⣸\n"
         "Side X-Z    \n"
         "+o⠉⠉⠉⠉⠉⠉⠉⠉⠉⢹\n"
         "⡇⣀⣀⣀⣀⣀⣀⣀⣀⣀⣀⢸\n"
         "⠓⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠚\n"
         "            \n",
         "............\n"
         "tttffffffttt\n"
         "tfff....ffft\n"
         "tf........ft\n"
         "tf........ft\n"
         "tfff....ffft\n"
         "mstffffffttt\n"
         "............\n"
         "mstttttttttt\n"
         "tfffffffffft\n"
         "tttttttttttt\n"
         "............\n"},
        {"drilled holes: dotted rapids between dots of feed, the machine moved away from the start", drilled(),
         {10, 10, 2},
         "Top X-Y     \n"
         "⡏⠉⠉⠉⠉⠉⠉⠉⠉⠉⠉+\n"
         "⡇ ⠐⠐⠐⠐⠂⠂⠂⡂ ⢸\n"
         "⡇        ⡂ ⢸\n"
         "⡇        ⠅ ⢸\n"
         "⡇ ⡠⠠⠠⠠⠄⠄⠄⠅ ⢸\n"
         "o⣂⣀⣀⣀⣀⣀⣀⣀⣀⣀⣸\n"
         "Side X-Z    \n"
         "o⠍⢭⠩⠩⠩⠍⠍⠍⡍⠉+\n"
         "⡇ ⢸      ⡇ ⢸\n"
         "⠓⠒⠚⠒⠒⠒⠒⠒⠒⠓⠒⠚\n"
         "            \n",
         "............\n"
         "tttttttttttm\n"
         "t.frrrrrrf.t\n"
         "t........r.t\n"
         "t........r.t\n"
         "t.frrrrrrf.t\n"
         "srtttttttttt\n"
         "............\n"
         "srfrrrrrrftm\n"
         "t.f......f.t\n"
         "ttfttttttftt\n"
         "............\n"},
        {"past the travel: the view takes in the whole move, red beyond the frame", past_the_travel(), above_origin,
         "Top X-Y     \n"
         "⡏⠉⠉⠉⠉⠉⠉⠉⡇   \n"
         "⡇       ⡇   \n"
         "⡇⠈⠉⠉⠉⠉⠉⠉⡏⠉⠉⠉\n"
         "⡇       ⡇   \n"
         "+o⠉⠉⠉⠉⠉⠉⠁   \n"
         "Side X-Z    \n"
         "+o⠉⠉⠉⠉⠉⠉⡇   \n"
         "⣇⣐⣒⣒⣒⣒⣒⣒⡗⠒⠒⠒\n"
         "            \n"
         "            \n"
         "            \n",
         "............\n"
         "ttttttttt...\n"
         "t.......t...\n"
         "tfffffffxxxx\n"
         "t.......t...\n"
         "msttttttt...\n"
         "............\n"
         "msttttttt...\n"
         "tfffffffxxxx\n"
         "............\n"
         "............\n"
         "............\n"},
        {"too deep: the plunge red in both views", too_deep(), above_origin,
         "Top X-Y     \n"
         "⡏⠉⠉⠉⠉⠉⠉⠉⠉⠉⠉⢹\n"
         "⡇          ⢸\n"
         "⡇          ⢸\n"
         "⡇     ⡀⠄   ⢸\n"
         "⡇  ⡀⠄⠁     ⢸\n"
         "+o⣁⣀⣀⣀⣀⣀⣀⣀⣀⣸\n"
         "Side X-Z    \n"
         "+o⠍⠍⠍⠍⠍⡍⠉⠉⠉⢹\n"
         "⡇      ⡇   ⢸\n"
         "⠓⠒⠒⠒⠒⠒⠒⡗⠒⠒⠒⠚\n"
         "       ⠁    \n",
         "............\n"
         "tttttttttttt\n"
         "t..........t\n"
         "t..........t\n"
         "t.....rx...t\n"
         "t..rrr.....t\n"
         "msrttttttttt\n"
         "............\n"
         "msrrrrrftttt\n"
         "t......f...t\n"
         "tttttttxtttt\n"
         ".......x....\n"},
        {"no working length in Y: the X ends of the travel run across the whole top view",
         square_without_y_travel(), above_origin,
         "Top X-Y     \n"
         "⡇ ⢸⠉⠉⠉⠉⠉⠉⡇ ⢸\n"
         "⡇ ⢸      ⡇ ⢸\n"
         "⡇ ⢸      ⡇ ⢸\n"
         "⡇ ⡸⠤⠤⠤⠤⠤⠤⠇ ⢸\n"
         "+o         ⠸\n"
         "Side X-Z    \n"
         "+o⢭⠉⠉⠉⠉⠉⠉⠉⠉⢹\n"
         "⡇ ⢸⣀⣀⣀⣀⣀⣀⡀ ⢸\n"
         "⠓⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠚\n"
         "            \n"
         "            \n",
         "............\n"
         "t.ffffffff.t\n"
         "t.f......f.t\n"
         "t.f......f.t\n"
         "t.ffffffff.t\n"
         "ms.........t\n"
         "............\n"
         "msfttttttttt\n"
         "t.ffffffff.t\n"
         "tttttttttttt\n"
         "............\n"
         "............\n"},
    };
    // away from the screen's corner, so that a cell set outside the area shows
    const preview_area area{5, 3, 12, 12};
    // Every cell of the screen is filled with '~' and with all Braille dots. Any cell the drawing
    // writes outside the area therefore differs from `before`.
    for (const drawing_case& d : cases) {
        const double machine[4] = {d.machine.x, d.machine.y, d.machine.z, 0};
        preview_grid grid;
        for (auto& row : grid.text) std::fill(std::begin(row), std::end(row), video::make_cell('~', 0x07));
        for (auto& row : grid.dots) std::fill(std::begin(row), std::end(row), video::make_braille(0xFF));
        const preview_grid before = grid;
        // Travel framing scales the views to the machine's travel, which widens to take in moves
        // beyond it, as the past-the-travel case shows.
        draw_preview_views(d.check, machine, preview_framing::travel, area, &grid);
        EXPECT_EQ(glyphs(grid, area), d.cells) << d.name;
        EXPECT_EQ(colours(grid, area), d.colours) << d.name;
        for (int r = 1; r <= video::rows; ++r)
            for (int c = 1; c <= video::columns; ++c) {
                // With area {5, 3, 12, 12}, columns 5..16 of rows 3..14 are inside, and all other
                // cells must be untouched.
                const bool inside = c >= area.column && c < area.column + area.columns && r >= area.row &&
                                    r < area.row + area.rows;
                if (inside) continue;
                EXPECT_EQ(grid.text[r - 1][c - 1], before.text[r - 1][c - 1]) << d.name << " at " << c << "," << r;
                EXPECT_EQ(grid.dots[r - 1][c - 1], before.dots[r - 1][c - 1]) << d.name << " at " << c << "," << r;
            }
    }
}

TEST(PreviewDrawing, MovesBeyondMeasureAreLeftOut) {
    const preview_area area{1, 2, 12, 12};
    const double machine[4] = {0, 0, 1, 0};
    preview_grid plain, with_them;
    // Both grids first get the same page from an empty check, so that only the views drawn next
    // can differ.
    draw_preview(job_check{}, machine, "", preview_framing::travel, &plain);
    draw_preview(job_check{}, machine, "", preview_framing::travel, &with_them);
    draw_preview_views(square(), machine, preview_framing::travel, area, &plain);
    draw_preview_views(with_moves_beyond_measure(), machine, preview_framing::travel, area, &with_them);
    // Only glyphs are compared: the left-out moves must not stretch the scale or add a single dot.
    EXPECT_EQ(glyphs(with_them, area), glyphs(plain, area));
}

// Zoomed in on a small program on a large machine: the program fills the
// views and the travel's frame shows only where it passes through them.
TEST(PreviewDrawing, ZoomedInOnTheProgram) {
    // The square spans 2..8 on a 100 by 100 travel. At travel scale it is too small to show, and
    // at program scale it fills the views.
    job_check c = square();
    const double lo[] = {0, 0, -20, 0}, hi[] = {100, 100, 20, 0};
    std::copy(lo, lo + 4, c.travel_min);
    std::copy(hi, hi + 4, c.travel_max);
    const double machine[4] = {0, 0, 1, 0};
    const preview_area area{1, 2, 12, 12};
    preview_grid whole, zoomed;
    // The expected whole view holds only the frame and the marks at the origin.
    draw_preview_views(c, machine, preview_framing::travel, area, &whole);
    // Program framing draws the frame only where the travel's ends cross the program's box. The
    // travel's low ends at 0 show at the left and bottom.
    draw_preview_views(c, machine, preview_framing::program, area, &zoomed);
    EXPECT_EQ(glyphs(whole, area),
              "Top X-Y     \n"
              "⡏⠉⠉⠉⠉⠉⠉⠉⠉⠉⠉⢹\n"
              "⡇          ⢸\n"
              "⡇          ⢸\n"
              "⡇          ⢸\n"
              "⡇          ⢸\n"
              "+o⣀⣀⣀⣀⣀⣀⣀⣀⣀⣸\n"
              "Side X-Z    \n"
              "⡏⠉⠉⠉⠉⠉⠉⠉⠉⠉⠉⢹\n"
              "+o         ⢸\n"
              "⠓⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠚\n"
              "            \n");
    EXPECT_EQ(glyphs(zoomed, area),
              "Top X-Y     \n"
              "⡇  ⡏⠉⠉⠉⠉⠉⠉⠉⢹\n"
              "⡇  ⡇       ⢸\n"
              "⡇  ⡇       ⢸\n"
              "⡇  ⡇       ⢸\n"
              "⡇ ⡀⠓⠒⠒⠒⠒⠒⠒⠒⠚\n"
              "+o⣀⣀⣀⣀⣀⣀⣀⣀⣀⣀\n"
              "Side X-Z    \n"
              "+o⠁⡇        \n"
              "⡇  ⠧⠤⠤⠤⠤⠤⠤⠤⠤\n"
              "            \n"
              "            \n");
}

// A machine with no travel set and a program that never leaves one point
// still gets a drawing: a mark in each view, no division by zero.
TEST(PreviewDrawing, NothingThatMovesStillDraws) {
    // A zero travel, a start at the origin and no moves: every range is empty, so the scale must
    // not divide by it.
    const preview_area area{1, 2, 12, 12};
    const double machine[4] = {0, 0, 0, 0};
    preview_grid grid;
    // The page is laid first so that the view titles and the rest of the grid have content.
    draw_preview(job_check{}, machine, "", preview_framing::travel, &grid);
    draw_preview_views(checked({0, 0, 0}, {0, 0, 0}, {0, 0, 0}), machine, preview_framing::travel, area, &grid);
    EXPECT_EQ(text_at(grid, 1, 2, 8), "Top X-Y ");
    int marks = 0;
    for (int r = area.row; r < area.row + area.rows; ++r)
        for (int c = area.column; c < area.column + area.columns; ++c) marks += glyph(grid, c, r) == "+";
    // One machine mark '+' in each of the two views.
    EXPECT_EQ(marks, 2);
}

// ---- the page ----------------------------------------------------------------------
job_check checked_square(const char* units = "mm") {
    // The panel shows these extents and times as set here, not as worked out from the path. 754.3
    // s shows as 0:12:34, since 754 s is 12 minutes and 34 seconds.
    job_check c = square();
    c.units = units;
    c.machine_time_s = 754.3;
    const double program_lo[] = {-3, -3, -2, 0}, program_hi[] = {3, 3, 1, 0};
    const double machine_lo[] = {0, 0, -1, 0}, machine_hi[] = {8, 8, 1, 0};
    for (int k = 0; k < 4; ++k) {
        c.program_min[k] = program_lo[k], c.program_max[k] = program_hi[k];
        c.machine_min[k] = machine_lo[k], c.machine_max[k] = machine_hi[k];
    }
    return c;
}

// The machine stands at Z 1 above the origin, as the marks in the square case expect.
preview_grid page_of(const job_check& check, preview_framing framing = preview_framing::travel) {
    const double machine[4] = {0, 0, 1, 0};
    preview_grid grid;
    draw_preview(check, machine, "SQUARE.TXT", framing, &grid);
    return grid;
}

// Text of `row` from `column`, `length` cells long, defaulting to the whole row.
std::string row_of(const preview_grid& g, int row, int column = 1, int length = video::columns) {
    return text_at(g, column, row, length);
}

TEST(PreviewPage, WithoutADoneCheckOneLineSaysWhy) {
    struct state_case {
        job_check::state_t state;
        const char* failure;
        const char* line;
    };
    const state_case cases[] = {
        {job_check::none, "", "No Program Loaded"},
        {job_check::running, "", "Program Check In Progress."},
        {job_check::failed, "program file unreadable", "Program Check Failed: program file unreadable"},
    };
    for (const state_case& s : cases) {
        job_check check = square();
        check.state = s.state;
        check.failure = s.failure;
        const preview_grid g = page_of(check);
        // The reason takes row 3 from column 2, and the title row is drawn as usual.
        EXPECT_EQ(row_of(g, 3, 2, int(std::string(s.line).size())), s.line);
        EXPECT_EQ(row_of(g, 1).rfind(" Preview: SQUARE.TXT", 0), 0u) << row_of(g, 1);
        // No Braille pattern anywhere: without a done check no view is drawn.
        for (int r = 1; r <= video::rows; ++r)
            for (int c = 1; c <= video::columns; ++c) EXPECT_EQ(g.dots[r - 1][c - 1], 0) << s.line;
    }
}

TEST(PreviewPage, TitleViewsAndPanel) {
    const preview_grid g = page_of(checked_square());
    // Under travel framing the title offers Zoom In.
    EXPECT_EQ(row_of(g, 1), " Preview: SQUARE.TXT                                <Z> Zoom In  <Esc> To Exit  ");
    EXPECT_EQ(video::cell_attr(g.text[0][0]), 0x1F);
    EXPECT_EQ(row_of(g, 2, 1, 8), "Top X-Y ");
    // The panel sits at column 52, 29 cells wide, from row 2 down to row 17.
    const std::string panel[] = {
        "Machine Time  0:12:34        ",
        "Extents mm      Min       Max",
        "Program X    -3.000     3.000",
        "        Y    -3.000     3.000",
        "        Z    -2.000     1.000",
        "Machine X     0.000     8.000",
        "        Y     0.000     8.000",
        "        Z    -1.000     1.000",
        "Travel  X     0.000    10.000",
        "        Y     0.000    10.000",
        "        Z    -2.000     2.000",
        "⠒⠒ feed       ⠂⠂ rapid       ",
        "⠒⠒ travel     ⠒⠒ past travel ",
        "o  start      +  machine     ",
        "*  drilled hole              ",
        "No Warnings                  ",
    };
    for (int i = 0; i < int(std::size(panel)); ++i) EXPECT_EQ(row_of(g, 2 + i, 52, 29), panel[i]) << "row " << 2 + i;
    bool braille_in_views = false;
    for (int r = 3; r <= video::rows; ++r)
        for (int c = 1; c <= 50; ++c) braille_in_views |= (g.dots[r - 1][c - 1] & video::braille_shown) != 0;
    EXPECT_TRUE(braille_in_views);
}

TEST(PreviewPage, InchExtentsTravelAndTimes) {
    // Inch values show four decimals where mm show three, and an endless Z travel reads "no
    // working length".
    job_check inch = checked_square("inch");
    inch.travel_min[2] = -std::numeric_limits<double>::infinity();
    inch.travel_max[2] = std::numeric_limits<double>::infinity();
    const preview_grid g = page_of(inch);
    EXPECT_EQ(row_of(g, 3, 52, 29), "Extents in      Min       Max");
    EXPECT_EQ(row_of(g, 4, 52, 29), "Program X   -3.0000    3.0000");
    EXPECT_EQ(row_of(g, 11, 52, 29), "        Y    0.0000   10.0000");
    EXPECT_EQ(row_of(g, 12, 52, 29), "        Z no working length  ");
    struct time_case {
        double seconds;
        const char* shown;
    };
    // Under a minute the time shows tenths of a second (59.94 reads 59.9 s). From 60 s it shows
    // h:mm:ss, with hours not capped (360000 s reads 100:00:00), and a negative time reads
    // "unknown".
    const time_case times[] = {{0, "0.0 s"},     {12.34, "12.3 s"},   {59.94, "59.9 s"}, {60, "0:01:00"},
                               {3723, "1:02:03"}, {360000, "100:00:00"}, {-1, "unknown"}};
    for (const time_case& t : times) {
        job_check check = checked_square();
        check.machine_time_s = t.seconds;
        const std::string expected = std::string("Machine Time  ") + t.shown;
        EXPECT_EQ(row_of(page_of(check), 2, 52, int(expected.size())), expected) << t.seconds;
    }
}

TEST(PreviewPage, WarningsTravelFirstThenAsManyAsFit) {
    job_check check = checked_square();
    check.leaves_travel = true;
    check.travel_warnings.push_back({12, "", "X 14.000 beyond the travel 0.000 .. 10.000"});
    check.travel_warnings.push_back({13, "SUB.TXT", "Y -1.000 beyond the travel"});
    check.travel_total = 2;
    // Ten warnings with lines plus one without make the count of 11.
    for (long line = 20; line < 30; ++line) check.warnings.push_back({line, "", "unknown word Q"});
    check.warnings.push_back({0, "", "feed move without a feed rate"});
    // Rows 17..25 hold the findings. Travel warnings come first, each wrapped onto an indented
    // second row, so only two other warnings fit before "and 9 more" (11 less 2 shown).
    const preview_grid g = page_of(check);
    const std::string rows[] = {
        "Leaves the travel: 2         ",
        "Warnings: 11                 ",
        "Line 12: X 14.000 beyond the ",
        "  travel 0.000 .. 10.000     ",
        "SUB.TXT Line 13: Y -1.000    ",
        "  beyond the travel          ",
        "Line 20: unknown word Q      ",
        "Line 21: unknown word Q      ",
        "and 9 more                   ",
    };
    for (int i = 0; i < int(std::size(rows)); ++i) EXPECT_EQ(row_of(g, 17 + i, 52, 29), rows[i]) << "row " << 17 + i;
    // text[16][51] is column 52 of row 17, the first cell of the count line.
    EXPECT_EQ(video::cell_attr(g.text[16][51]), 0x0C) << "the count is red when the program leaves the travel";
    EXPECT_EQ(video::cell_attr(g.text[18][51]), 0x0C) << "a move beyond the travel is red";
    EXPECT_EQ(video::cell_attr(g.text[22][51]), 0x0E) << "another warning is yellow";

    // the last one takes the row kept for "and N more"; no warning without a line shows one
    check.travel_warnings.clear();
    check.travel_total = 0;
    check.leaves_travel = false;
    // Seven warnings are left. Rows 19..25 take all seven, so no row is needed for "and N more".
    check.warnings.erase(check.warnings.begin(), check.warnings.begin() + 4);
    const preview_grid fits = page_of(check);
    EXPECT_EQ(row_of(fits, 17, 52, 29), "Leaves the travel: 0         ");
    EXPECT_EQ(row_of(fits, 25, 52, 29), "feed move without a feed rate");
}

// The counts are the dry run's: moves that leave the travel are no
// warnings, and the count includes those not listed. A stop comes first.
// Text wraps at words and nothing is cut; a program's bytes that the
// screen cannot show are shown escaped.
TEST(PreviewPage, FindingsInTheDryRunsWordsWrappedWholeAndEscaped) {
    job_check check = checked_square();
    // Only one of the 250 moves past the travel is listed. The total shows anyway and does not
    // count toward "Warnings".
    check.leaves_travel = true;
    check.travel_total = 250;
    check.travel_warnings.push_back({1, "", "Z- to -1.0000, 1.0000 past the end of its travel"});
    check.stops = true;
    check.stop = {2, "", "a feed move without a feed rate (F)"};
    // The bytes 0x7f and 0xff cannot be shown, so they appear as \x escapes.
    check.warnings.push_back({3, "", std::string("\x7f") + "ELF\xff: an unknown word"});
    check.warnings.push_back({4, "", "\xc3\xa9t\xc3\xa9: a word past the end of its travel and then some"});
    // "and 250 more" counts 249 unlisted travel moves plus the one warning that did not fit.
    const preview_grid g = page_of(check);
    const std::string rows[] = {
        "Leaves the travel: 250       ",
        "Warnings: 2                  ",
        "Stops at Line 2: a feed move ",
        "  without a feed rate (F)    ",
        "Line 1: Z- to -1.0000, 1.0000",
        "  past the end of its travel ",
        "Line 3: \\x7fELF\\xff: an      ",
        "  unknown word               ",
        "and 250 more                 ",
    };
    for (int i = 0; i < int(std::size(rows)); ++i) EXPECT_EQ(row_of(g, 17 + i, 52, 29), rows[i]) << "row " << 17 + i;
    check.stops = false;
    check.travel_warnings.clear();
    check.travel_total = 0;
    check.warnings.erase(check.warnings.begin());
    const preview_grid accented = page_of(check);
    EXPECT_EQ(row_of(accented, 19, 52, 29), "Line 4: \\u00e9t\\u00e9: a word");
    EXPECT_EQ(row_of(accented, 20, 52, 29), "  past the end of its travel ");
    EXPECT_EQ(row_of(accented, 21, 52, 29), "  and then some              ") << "nothing cut";
}

TEST(PreviewPage, PlainCharactersForATerminalWithoutUnicode) {
    struct plain_case {
        unsigned char dots;
        char shown;
    };
    // Dot patterns from none to all eight, each with the one plain character expected for it.
    const plain_case cases[] = {{0x00, ' '}, {0x01, '.'}, {0x12, '.'}, {0x47, ':'}, {0x1F, ':'}, {0x3F, '#'},
                                {0xFF, '#'}};
    for (const plain_case& p : cases) EXPECT_EQ(video::braille_plain(p.dots), p.shown) << int(p.dots);
}

// On the screen: the page covers the control screen with its cells and its
// Braille patterns; Esc puts every cell back and clears the patterns.
TEST(PreviewPage, ShownOverTheControlScreenUntilEsc) {
    auto c = console_at_start();
    control_screen(&c->software, &c->pt, &c->ctrl, &c->gcode);
    std::vector<video::cell> before(video::rows * video::columns), after(before.size());
    // The control screen's cells and text state are kept so that they can be compared after Esc.
    video::snapshot(before.data());
    const video::text_state state = video::save_state();

    const job_check check = checked_square();
    const double machine[4] = {0, 0, 1, 0};
    ScreenThread page([&] { preview_page(check, machine, "SQUARE.TXT"); });
    ASSERT_TRUE(ScreenThread::shows(1, 1, " Preview: SQUARE.TXT"));
    // The page opens zoomed in, so it is compared with a page drawn under program framing.
    const preview_grid expected = page_of(check, preview_framing::program);
    for (int r = 1; r <= video::rows; ++r)
        for (int col = 1; col <= video::columns; ++col) {
            EXPECT_EQ(video::peek(col, r), expected.text[r - 1][col - 1]) << col << "," << r;
            EXPECT_EQ(video::peek_braille(col, r), expected.dots[r - 1][col - 1]) << col << "," << r;
        }
    // Neither 'x' nor Enter leaves the page.
    ScreenThread::press({'x', key_enter});
    ScreenThread::drained();
    EXPECT_TRUE(ScreenThread::shows(1, 1, " Preview: SQUARE.TXT")) << "only Esc leaves";
    EXPECT_TRUE(ScreenThread::shows(52, 1, "<Z> Zoom Out  <Esc> To Exit"));
    ScreenThread::press({'z'});
    // 'z' switches to travel framing. "Zoom In" is one character shorter than "Zoom Out", so the
    // hint starts one column later.
    EXPECT_TRUE(ScreenThread::shows(53, 1, "<Z> Zoom In  <Esc> To Exit"));
    const preview_grid whole = page_of(check, preview_framing::travel);
    for (int r = 1; r <= video::rows; ++r)
        for (int col = 1; col <= video::columns; ++col)
            EXPECT_EQ(video::peek_braille(col, r), whole.dots[r - 1][col - 1]) << col << "," << r;
    page.finish({key_esc});

    video::snapshot(after.data());
    // Esc leaves every cell as it was before the page, with no Braille pattern left on any cell
    // and the attribute and cursor as before.
    EXPECT_EQ(after, before);
    for (int r = 1; r <= video::rows; ++r)
        for (int col = 1; col <= video::columns; ++col) EXPECT_EQ(video::peek_braille(col, r), 0);
    const video::text_state now = video::save_state();
    EXPECT_EQ(now.attr, state.attr);
    EXPECT_EQ(now.cursor_visible, state.cursor_visible);
}

}  // namespace

// A long thin program at one scale would be two lines over a blank page:
// the rows left over go to the view whose upward axis the program moves
// along, stretched by a whole factor that its title gives.
TEST(PreviewDrawing, ALongThinProgramGetsTheRowsItNeeds) {
    const double machine[4] = {0, 0, 0, 0};
    preview_grid grid;
    // A program 100 long and 1 wide: at a single scale its top view would take barely a row.
    const job_check thin = checked({0, 0, 0}, {100, 1, 0}, {0, 0, 0},
                                   {feed({0, 0, 0}, {100, 0, 0}), feed({100, 0, 0}, {100, 1, 0}),
                                    feed({100, 1, 0}, {0, 1, 0})});
    const preview_area area{1, 2, 50, 24};
    draw_preview_views(thin, machine, preview_framing::program, area, &grid);
    const std::string title = text_at(grid, 1, 2, 20);
    // The title names the Y stretch it was given.
    EXPECT_EQ(title.rfind("Top X-Y, Y x", 0), 0u) << title;
    int rows_drawn = 0;
    for (int r = 3; r <= video::rows; ++r) {
        bool drawn = false;
        for (int c = 1; c <= 50; ++c) drawn |= (grid.dots[r - 1][c - 1] & video::braille_shown) != 0;
        rows_drawn += drawn;
    }
    // At least 18 of the rows from 3 down carry dots once the top view takes the spare rows.
    EXPECT_GE(rows_drawn, 18) << "the rows are drawn on, not left blank";
    // the side view of a flat program needs no rows: its title says no stretch
    bool side_plain = false;
    // A flat program's side view keeps its plain title with no stretch.
    for (int r = 3; r <= video::rows; ++r) side_plain |= text_at(grid, 1, r, 9) == "Side X-Z ";
    EXPECT_TRUE(side_plain) << glyphs(grid, area);
}

// Drilled holes are marked in both views, and the start and the machine
// both show when they fall in one cell.
TEST(PreviewDrawing, HolesAndBothMarksShow) {
    const double machine[4] = {0, 0, 0, 0};
    job_check drilled = checked({0, 0, -2}, {10, 10, 2}, {0, 0, 0},
                                {rapid({0, 0, 0}, {5, 5, 1}), feed({5, 5, 1}, {5, 5, -1}), rapid({5, 5, -1}, {0, 0, 0})});
    drilled.holes.push_back({5, 5, -1});
    preview_grid grid;
    // An area of 24 columns and 22 rows, tall enough for both views.
    const preview_area area{1, 2, 24, 22};
    draw_preview_views(drilled, machine, preview_framing::travel, area, &grid);
    int holes = 0, starts = 0, machines = 0;
    for (int r = area.row; r < area.row + area.rows; ++r)
        for (int c = area.column; c < area.column + area.columns; ++c) {
            if (text_at(grid, area.column, r, 3) == "Top") break;  // a title, not a mark
            const std::string g = glyph(grid, c, r);
            // '*' marks a hole, 'o' the start and '+' the machine. Each mark must show once in
            // each view.
            holes += g == "*", starts += g == "o", machines += g == "+";
        }
    EXPECT_EQ(holes, 2) << "one in each view";
    EXPECT_EQ(starts, 2) << "beside the machine, which stands on the start";
    EXPECT_EQ(machines, 2);
}
