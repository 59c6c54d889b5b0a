// The operator setup on the screen buffer, driven with injected keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/screen_thread.h"
#include "../support/temp_folder.h"
#include "../utilities/screen_text.h"
#include "operator/operator.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "setup/setup.h"
#include "utilities/utilities.h"

namespace {

// Menu item i stands at screen column 24, row 3 + i.
constexpr int item_column = 24;
// List row r of the tool box stands at screen column 24, row r + 6.
constexpr int tool_row_offset = 6;

// Runs operator_setup on a ScreenThread against the fixture's own h, s and g. Each test reads
// those fields only after menu->finish has closed the menu.
class OperatorSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Keys and the screen buffer left by an earlier test would otherwise feed into this one's
        // menu.
        keys::clear_console_keys();
        video::reset();
        define_data(&h, &s);
        g = gcode_setup{};
        // Every tool starts as "NONE" except tool 0, "NO TOOL". The tool-page tests rely on this
        // when they format expected lines with tool_line.
        for (auto& d : g.tool_dis) std::strcpy(d, "NONE");
        std::strcpy(g.tool_dis[0], "NO TOOL");
        g.tnum_max = 99;
        g.lookahead = factory_lookahead;
    }
    // Injected keys the menu never read must not reach the next test.
    void TearDown() override { keys::clear_console_keys(); }

    ScreenThread* open_menu() {
        // Assigning the unique_ptr destroys any previous ScreenThread. Tests that open the menu in
        // a loop close the previous one with finish first.
        menu = std::make_unique<ScreenThread>([this] { operator_setup(&h, &s, &g); });
        return menu.get();
    }
    static std::vector<video::cell> whole_screen() {
        std::vector<video::cell> cells(video::rows * video::columns);
        video::snapshot(cells.data());
        return cells;
    }
    // Moves the menu's cursor from item 0 down to `item` and chooses it.
    static void choose(int item) {
        // Counts from item 0, so this is right only just after the menu opens, while item 0 is
        // current.
        for (int i = 0; i < item; ++i) ScreenThread::press({key_down});
        ScreenThread::press({key_enter});
    }

    hard_setup h;
    soft_setup s;
    gcode_setup g;
    std::unique_ptr<ScreenThread> menu;
};

TEST_F(OperatorSetupTest, MenuTextsFollowTheUnits) {
    struct unit_case {
        int units, a_units;
        const char* unit;       // in the tool-change items
        const char* aux_item;   // the auxiliary tool-change item
        const char* units_item;
    };
    const unit_case cases[] = {
        {1, 1, "(IN)", "<Aux> Tool Ch. Pos. (IN)   0.00000", "Units                           IN"},
        {2, 2, "(MM)", "<Aux> Tool Ch. Pos. (MM)   0.00000", "Units                           MM"},
        {1, 3, "(IN)", "<Aux> Tool Ch. Pos. (DEG)  0.00000", "Units                           IN"},
        {2, 4, "(MM)", "<Aux> Tool Ch. Pos. (RAD)  0.00000", "Units                           MM"},
    };
    for (const unit_case& u : cases) {
        SCOPED_TRACE(u.aux_item);
        // The comma operator sets both units in one statement.
        s.units = u.units, s.a_units = u.a_units;
        // A negative value checks the sign column: it shows " -2.50000" against "  0.00000".
        g.tool_ch_y = -2.5f;
        // Taken before the menu opens so that, after Esc, the screen can be compared cell by cell
        // with what the menu covered.
        auto before = whole_screen();
        open_menu();
        ScreenThread::shows(35, 1, "<Esc> To Exit");
        ScreenThread::shows(item_column, 3, "Coordinate Offsets");
        ScreenThread::shows(item_column, 4, "Tool Table                        ");
        ScreenThread::shows(item_column, 5, std::string("<X> Tool Change Pos. ") + u.unit + "  0.00000");
        ScreenThread::shows(item_column, 6, std::string("<Y> Tool Change Pos. ") + u.unit + " -2.50000");
        ScreenThread::shows(item_column, 8, u.aux_item);
        ScreenThread::shows(item_column, 9, "G0 Movement    NON-LINEAR (FASTER)");
        ScreenThread::shows(item_column, 10, "I And J Always Relative        OFF");
        ScreenThread::shows(item_column, 11, "Look-Ahead Elements             64");
        ScreenThread::shows(item_column, 12, u.units_item);
        ScreenThread::highlighted(item_column, 3);  // item 0 is current
        menu->finish({key_esc});
        EXPECT_EQ(whole_screen(), before) << "Esc puts back what the menu covered";
    }
}

TEST_F(OperatorSetupTest, UpAndDownWrapAround) {
    open_menu();
    ScreenThread::press({key_up});
    // Up from item 0 wraps to item 9, the units item at row 12. Two Downs then go 9 → 0 → 1, which
    // stands at row 4.
    ScreenThread::highlighted(item_column, 12);
    ScreenThread::press({key_down, key_down});
    ScreenThread::highlighted(item_column, 4);
    // Once the cursor has left item 0, the high nibble of its attribute, the background, is back
    // to 7.
    EXPECT_EQ(screen_text::attribute(item_column, 3) >> 4, 7);
    menu->finish({key_esc});
}

TEST_F(OperatorSetupTest, ToolChangeEntriesTakeOnlyAcceptedValues) {
    struct entry_case {
        int item;
        const char* typed;
        int end;
        float expected;
    };
    // Items 2 to 5 are the X, Y, Z and auxiliary tool-change positions. Space ends an entry like
    // Enter. An empty entry or Esc keeps the old 7.
    const entry_case cases[] = {
        {2, "-12.5", key_enter, -12.5f}, {3, "3", key_space, 3.0f}, {4, "", key_enter, 7.0f},
        {5, "45", key_esc, 7.0f},        {5, "-90", key_enter, -90.0f},
    };
    for (const entry_case& e : cases) {
        SCOPED_TRACE(e.item);
        // All four values start at 7 so that the unchosen ones can be checked as untouched.
        g.tool_ch_x = g.tool_ch_y = g.tool_ch_z = g.tool_ch_a = 7;
        open_menu();
        choose(e.item);
        ScreenThread::shows(33, 17, "Enter New Value");  // double_box(30, 15, ...) at (4, 3)
        ScreenThread::type(e.typed);
        ScreenThread::press({e.end});
        menu->finish({key_esc});
        // Listed in item order, so values[item - 2] belongs to menu item `item`.
        const float values[] = {g.tool_ch_x, g.tool_ch_y, g.tool_ch_z, g.tool_ch_a};
        for (int item = 2; item <= 5; ++item)
            EXPECT_FLOAT_EQ(values[item - 2], item == e.item ? e.expected : 7.0f) << "item " << item;
    }
}

// The look-ahead depth takes a whole number of elements within the queue's
// bounds; anything else, or Esc, keeps the depth.
TEST_F(OperatorSetupTest, TheLookAheadDepthTakesOnlyAWholeCountInItsRange) {
    struct depth_case {
        const char* typed;
        int end;
        int expected;
    };
    // Traced: "16.4" becomes 16, while 0 and 5000 are refused, so 1 and 4096 are taken as the
    // bounds.
    const depth_case cases[] = {
        {"16", key_enter, 16}, {"1", key_enter, 1},    {"4096", key_enter, 4096}, {"16.4", key_enter, 16},
        {"0", key_enter, 64},  {"5000", key_enter, 64}, {"32", key_esc, 64},       {"", key_enter, 64},
    };
    for (const depth_case& d : cases) {
        SCOPED_TRACE(d.typed);
        // Reset to 64 for each case so that a refused entry shows up as the depth kept at 64.
        g.lookahead = 64;
        open_menu();
        choose(8);
        ScreenThread::shows(33, 17, "Enter New Value");
        ScreenThread::type(d.typed);
        ScreenThread::press({d.end});
        menu->finish({key_esc});
        EXPECT_EQ(g.lookahead, d.expected);
    }
}

TEST_F(OperatorSetupTest, F1OpensTheHelpTopicOfEachScreen) {
    TempFolder folder;
    std::string topics;
    // Each topic is a "HelpTopicN" line, a text line and a "|" line.
    for (int topic : {43, 45, 47, 53, 54}) topics += "HelpTopic" + std::to_string(topic) + "\nTopic " + std::to_string(topic) + " text\n|\n";
    TempFolder::write("help.hlp", topics);
    const auto help_shows = [](const std::string& text) {
        // Polls up to 1500 times with 2 ms between polls, about 3 s, scanning every row for the
        // text.
        for (int i = 0; i < 1500; ++i) {
            for (int row = 1; row <= video::rows; ++row)
                if (screen_text::row(row).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    open_menu();
    ScreenThread::press({key_f1});
    EXPECT_TRUE(help_shows("Topic 43 text"));
    // Esc closes the help. Three Downs from item 0 reach item 3, the Y tool-change position.
    ScreenThread::press({key_esc, key_down, key_down, key_down, key_f1});
    EXPECT_TRUE(help_shows("Topic 45 text")) << "the tool-change items";
    // Four Ups from item 3 go 2, 1, 0 and wrap to 9, the units item.
    ScreenThread::press({key_esc, key_up, key_up, key_up, key_up, key_f1});
    EXPECT_TRUE(help_shows("Topic 47 text")) << "the unit switch";
    // Down from item 9 wraps to item 0, and Enter opens the offsets list.
    ScreenThread::press({key_esc, key_down, key_enter, key_f1});
    EXPECT_TRUE(help_shows("Topic 54 text")) << "the offsets list";
    // The two Escs close the help and the offsets list. Down then reaches item 1, the tool table.
    ScreenThread::press({key_esc, key_esc, key_down, key_enter, key_f1});
    EXPECT_TRUE(help_shows("Topic 53 text")) << "the tool pages";
    // The three Escs close the help, the tool page and the menu.
    menu->finish({key_esc, key_esc, key_esc});
}

TEST_F(OperatorSetupTest, TheTwoOptionsToggle) {
    // relarc starts at 1, so the first Enter on item 7 shows OFF and the second ON. After two
    // toggles it ends back at 1.
    g.safer = 0;
    g.relarc = 1;
    open_menu();
    choose(6);
    ScreenThread::shows(item_column, 9, "G0 Movement         LINEAR (SAFER)");
    ScreenThread::press({key_down, key_enter});
    ScreenThread::shows(item_column, 10, "I And J Always Relative        OFF");
    ScreenThread::press({key_enter});
    ScreenThread::shows(item_column, 10, "I And J Always Relative         ON");
    menu->finish({key_esc});
    EXPECT_EQ(g.safer, 1);
    EXPECT_EQ(g.relarc, 1);
}

TEST_F(OperatorSetupTest, UnitSwitchConvertsTheGcodeSettingsAndTheMachineRecords) {
    struct switch_case {
        int a_units;
        float aux_factor;  // inch to millimetre converts the auxiliary values too
    };
    for (const switch_case& sc : {switch_case{1, 25.4f}, switch_case{3, 1.0f}}) {
        // SetUp is called by hand so that each case begins from fresh settings; open_menu replaces
        // the last thread.
        SetUp();
        s.a_units = sc.a_units;
        g.x_coord[2] = 1, g.z_coord[6] = -2, g.rp[0] = 0.5f, g.a_coord[3] = 2, g.a_rp[1] = 1;
        g.tool_len[5] = 1.5f, g.tool_dia[99] = 0.25f, g.tool_ch_z = 3, g.tool_ch_a = 4;
        const hard_setup before = h;
        open_menu();
        choose(9);
        ScreenThread::shows(item_column, 12, "Units                           MM");
        // Item 4, the Z tool-change position: 3 in × 25.4 = 76.2 mm.
        ScreenThread::shows(item_column, 7, "<Z> Tool Change Pos. (MM)  76.2000");
        menu->finish({key_esc});
        EXPECT_EQ(s.units, 2);
        EXPECT_FLOAT_EQ(g.x_coord[2], 25.4f);
        EXPECT_FLOAT_EQ(g.z_coord[6], -50.8f);
        EXPECT_FLOAT_EQ(g.rp[0], 12.7f);
        EXPECT_FLOAT_EQ(g.tool_len[5], 38.1f);
        EXPECT_FLOAT_EQ(g.tool_dia[99], 6.35f);
        EXPECT_FLOAT_EQ(g.a_coord[3], 2 * sc.aux_factor);
        EXPECT_FLOAT_EQ(g.a_rp[1], 1 * sc.aux_factor);
        EXPECT_FLOAT_EQ(g.tool_ch_a, 4 * sc.aux_factor);
        EXPECT_FLOAT_EQ(h.x_per_step, before.x_per_step * 25.4f);
        EXPECT_FLOAT_EQ(h.a_per_step, before.a_per_step * sc.aux_factor);
    }
    // and back again
    open_menu();
    choose(9);
    ScreenThread::shows(item_column, 12, "Units                           IN");
    menu->finish({key_esc});
    EXPECT_EQ(s.units, 1);
    EXPECT_NEAR(g.x_coord[2], 1, 1e-6);
}

// ---- the offsets screen -----------------------------------------------------
// The box of a system stands at box(22, 16, ...): box position (x, y) is
// screen (21 + x, 15 + y).
constexpr int box_x = 21, box_y = 15;

TEST_F(OperatorSetupTest, OffsetsScreenListsTheSevenSystems) {
    open_menu();
    choose(0);
    // Seven systems on rows 3 to 9: G53 first, then G54 to G59.
    ScreenThread::shows(item_column, 3, "Machine Coordinates (G53)");
    ScreenThread::shows(item_column, 4, "Coordinate Offset 2 (G54)");
    ScreenThread::shows(item_column, 9, "Coordinate Offset 7 (G59)");
    ScreenThread::press({key_up});  // wraps to G59
    ScreenThread::press({key_enter});
    ScreenThread::shows(box_x + 4, box_y + 3, "Coordinate Offset 7");
    menu->finish({key_esc, key_esc, key_esc});
}

TEST_F(OperatorSetupTest, MachineCoordinatesTakeOnlyTheirReleasePlanes) {
    g.x_coord[0] = 1.25f;
    open_menu();
    choose(0);
    ScreenThread::press({key_enter});
    ScreenThread::shows(box_x + 4, box_y + 3, "Machine Coordinates");
    ScreenThread::shows(box_x + 4, box_y + 4, "X =  1.25000");
    ScreenThread::shows(box_x + 21, box_y + 5, "W =  0.00000");
    // X, Y, Z and W ask nothing: the typed digits fall on no prompt
    ScreenThread::type("xyzw9");
    // Lowercase r and uppercase P both open their prompts.
    ScreenThread::press({'r'});
    ScreenThread::shows(box_x + 6, box_y + 9, "Z Release Plane Value:");
    ScreenThread::type("1.5");
    ScreenThread::press({key_enter});
    ScreenThread::shows(box_x + 4, box_y + 6, "<R> Z Release Plane  1.50000");
    // After Enter the 32-column prompt line is blanked.
    ScreenThread::shows(box_x + 6, box_y + 9, std::string(32, ' '));
    ScreenThread::press({'P'});
    ScreenThread::shows(box_x + 6, box_y + 9, "W Release Plane Value:");
    ScreenThread::type("-2");
    ScreenThread::press({key_enter});
    ScreenThread::shows(box_x + 4, box_y + 7, "<P> W Release Plane -2.00000");
    menu->finish({key_esc, key_esc, key_esc});
    EXPECT_FLOAT_EQ(g.x_coord[0], 1.25f);
    EXPECT_FLOAT_EQ(g.y_coord[0], 0);
    EXPECT_FLOAT_EQ(g.a_coord[0], 0);
    EXPECT_FLOAT_EQ(g.rp[0], 1.5f);
    EXPECT_FLOAT_EQ(g.a_rp[0], -2);
}

TEST_F(OperatorSetupTest, AWorkSystemTakesEveryField) {
    struct field_case {
        int key;
        const char* prompt;
        int entry_column;
        int line_x, line_y;
        const char* line;
    };
    // entry_column is where the typed text echoes. It is 2 columns further right for the release
    // planes, whose prompts are longer. The keys mix cases to show that both are taken.
    const field_case cases[] = {
        {'x', "Enter New 'X' Value:", 27, 4, 4, "<X> ->  2.50000"},
        {'Y', "Enter New 'Y' Value:", 27, 21, 4, "<Y> ->  2.50000"},
        {'z', "Enter New 'Z' Value:", 27, 4, 5, "<Z> ->  2.50000"},
        {'w', "Enter New 'W' Value:", 27, 21, 5, "<W> ->  2.50000"},
        {'r', "Z Release Plane Value:", 29, 4, 6, "<R> Z Release Plane  2.50000"},
        {'p', "W Release Plane Value:", 29, 4, 7, "<P> W Release Plane  2.50000"},
    };
    open_menu();
    choose(0);
    // Three Downs from G53 reach the system titled "Coordinate Offset 4", stored at index 3.
    ScreenThread::press({key_down, key_down, key_down, key_enter});
    ScreenThread::shows(box_x + 4, box_y + 3, "Coordinate Offset 4");
    for (const field_case& f : cases) {
        ScreenThread::press({f.key});
        ScreenThread::shows(box_x + 6, box_y + 9, f.prompt);
        ScreenThread::type("2.5");
        ScreenThread::shows(box_x + f.entry_column, box_y + 9, "2.5");
        ScreenThread::press({key_enter});
        ScreenThread::shows(box_x + f.line_x, box_y + f.line_y, f.line);
    }
    menu->finish({key_esc, key_esc, key_esc});
    for (float v : {g.x_coord[3], g.y_coord[3], g.z_coord[3], g.a_coord[3], g.rp[3], g.a_rp[3]}) EXPECT_FLOAT_EQ(v, 2.5f);
    EXPECT_FLOAT_EQ(g.x_coord[2], 0) << "only system 3 changed";
}

// ---- the tool pages -------------------------------------------------------------
std::string tool_line(int t, const char* description) {
    char line[40];
    // 2 + 2 + 8 + 4 + 7 + 4 + 7 = 34 columns. The description is right-aligned in 8, so "NO TOOL"
    // gets one leading space. An empty row is 34 spaces.
    std::snprintf(line, sizeof line, "%2d  %8s    0.00000    0.00000", t, description);
    return line;
}

TEST_F(OperatorSetupTest, ToolPagesGoFromFirstToLastAndBack) {
    open_menu();
    choose(1);
    ScreenThread::shows(item_column, 1, "<Enter> To Edit Or <Esc> To Exit");
    ScreenThread::shows(item_column, 3, "Current Tool:  0");
    ScreenThread::shows(23, 5, "Tool#   Desc.   Diameter     Length ");
    ScreenThread::shows(item_column, tool_row_offset + 0, tool_line(0, "NO TOOL"));
    ScreenThread::shows(item_column, tool_row_offset + 16, tool_line(16, "NONE"));
    ScreenThread::shows(item_column, tool_row_offset + 17, "More Tools...");
    ScreenThread::highlighted(item_column, tool_row_offset + 1);  // the cursor starts on tool 1
    // Up from tool 1 goes to "More Tools...": the next page, with "Previous Tools..." current
    for (int page = 1; page <= 6; ++page) {
        SCOPED_TRACE(page);
        ScreenThread::press({key_up, key_enter});
        ScreenThread::shows(item_column, tool_row_offset + 0, "Previous Tools...");
        ScreenThread::shows(item_column, tool_row_offset + 1, tool_line(16 * page + 1, "NONE"));
    }
    // Page 6 holds only tools 97 to 99, on rows 1 to 3, so row 4 is blank.
    ScreenThread::shows(item_column, tool_row_offset + 3, tool_line(99, "NONE"));
    ScreenThread::shows(item_column, tool_row_offset + 4, std::string(34, ' '));
    // back: "Previous Tools..." leaves "More Tools..." current on the page before
    for (int page = 5; page >= 0; --page) {
        SCOPED_TRACE(page);
        // on page 6 the cursor stands on "Previous Tools..."; elsewhere Down wraps to it
        if (page < 5) ScreenThread::press({key_down});
        ScreenThread::press({key_enter});
        ScreenThread::shows(item_column, tool_row_offset + 1, tool_line(16 * page + 1, "NONE"));
        ScreenThread::shows(item_column, tool_row_offset + 17, "More Tools...");
    }
    ScreenThread::shows(item_column, tool_row_offset + 0, tool_line(0, "NO TOOL"));
    menu->finish({key_esc, key_esc});
}

TEST_F(OperatorSetupTest, EditingAToolStoresItsThreeValues) {
    g.tnum_max = 5;
    std::strcpy(g.tool_dis[3], "OLD");
    g.tool_len[3] = 9;
    open_menu();
    choose(1);
    // Two Downs from tool 1 reach tool 3.
    ScreenThread::press({key_down, key_down, key_enter});
    ScreenThread::shows(dialog_left + 1, dialog_top, "           <Esc> To Abort");
    ScreenThread::shows(dialog_left + 3, dialog_top + 2, "Tool#:  3  Description:");
    ScreenThread::type("DRILL3");
    ScreenThread::press({key_enter});
    ScreenThread::type("0.125");
    ScreenThread::press({key_enter});
    ScreenThread::type("1.5");
    ScreenThread::press({key_enter});
    ScreenThread::shows(item_column, tool_row_offset + 3, " 3    DRILL3    0.12500    1.50000");
    // an edit left with Esc at the length keeps the tool as it was
    ScreenThread::press({key_down, key_enter});
    ScreenThread::type("X");
    ScreenThread::press({key_enter});
    ScreenThread::type("1");
    ScreenThread::press({key_enter, key_esc});
    ScreenThread::shows(item_column, tool_row_offset + 4, tool_line(4, "NONE"));
    // Enter on a field keeps what the tool has; only typed text replaces it
    ScreenThread::press({key_up, key_enter, key_enter, key_enter, key_enter});
    // The line does not change, so shows would pass at once. drained first waits until the menu
    // has read every key.
    ScreenThread::drained();
    ScreenThread::shows(item_column, tool_row_offset + 3, " 3    DRILL3    0.12500    1.50000");
    // Enter opens tool 3 and a second Enter keeps the description. Only the typed diameter
    // replaces its value, and the last Enter keeps the length.
    ScreenThread::press({key_enter, key_enter});
    ScreenThread::type("2");
    ScreenThread::press({key_enter, key_enter});
    ScreenThread::shows(item_column, tool_row_offset + 3, " 3    DRILL3    2.00000    1.50000");
    menu->finish({key_esc, key_esc});
    EXPECT_STREQ(g.tool_dis[4], "NONE");
    EXPECT_STREQ(g.tool_dis[3], "DRILL3");
    EXPECT_FLOAT_EQ(g.tool_dia[3], 2);
    EXPECT_FLOAT_EQ(g.tool_len[3], 1.5f);
    // Three edits completed: the first DRILL3 edit, the edit passed through with Enter, and the
    // diameter edit. 5 + 3 = 8.
    EXPECT_EQ(g.tnum_max, 8) << "each completed edit counts one more tool";
}

// The offsets box and the tool table say in which units their values stand.
TEST_F(OperatorSetupTest, OffsetsAndToolsShowTheirUnits) {
    struct unit_case {
        int units, a_units;
        const char* offsets;  // beside the system's name
        const char* tools;    // above the tool list
    };
    // a_units 3 shows as DEG, as in the menu's auxiliary item.
    const unit_case cases[] = {{1, 1, "(IN) W (IN) ", "Units (IN)"}, {2, 3, "(MM) W (DEG)", "Units (MM)"}};
    for (const unit_case& u : cases) {
        SCOPED_TRACE(u.offsets);
        s.units = u.units, s.a_units = u.a_units;
        open_menu();
        choose(0);
        ScreenThread::press({key_down, key_enter});
        ScreenThread::shows(box_x + 25, box_y + 3, u.offsets);
        // Two Escs leave the box and the offsets list, back at item 0. Down and Enter then open
        // the tool table.
        ScreenThread::press({key_esc, key_esc, key_down, key_enter});
        ScreenThread::shows(48, 3, u.tools);
        menu->finish({key_esc, key_esc});
    }
}

// A signed entry that is no number is refused with a box, and the offset
// or the tool-change position keeps its value.
TEST_F(OperatorSetupTest, ASignedEntryThatIsNoNumberKeepsTheValue) {
    g.x_coord[1] = 1.5f;
    g.tool_ch_x = 2;
    open_menu();
    choose(0);
    // Down and Enter open G54, index 1, and x asks for its X value.
    ScreenThread::press({key_down, key_enter, 'x'});
    ScreenThread::type("1-2");
    ScreenThread::press({key_enter});
    ScreenThread::shows(dialog_left + 3, dialog_top + 2, "    Not A Number: 1-2");
    // Any key dismisses the refusal box.
    ScreenThread::press({'q'});
    ScreenThread::shows(box_x + 4, box_y + 4, "<X> ->  1.50000");
    // Back in the menu at item 0, two Downs reach item 2, the X tool-change position. A lone minus
    // sign is refused too.
    ScreenThread::press({key_esc, key_esc, key_down, key_down, key_enter});
    ScreenThread::type("-");
    ScreenThread::press({key_enter});
    ScreenThread::shows(dialog_left + 3, dialog_top + 2, "    Not A Number: -");
    menu->finish({'q', key_esc});
    EXPECT_FLOAT_EQ(g.x_coord[1], 1.5f);
    EXPECT_FLOAT_EQ(g.tool_ch_x, 2);
}

TEST_F(OperatorSetupTest, TheCurrentToolCannotBeEdited) {
    g.tnum = 20;
    g.tool_len[20] = 2;
    open_menu();
    choose(1);
    ScreenThread::press({key_up, key_enter});  // page 1: tools 17 to 32
    ScreenThread::shows(item_column, tool_row_offset + 1, tool_line(17, "NONE"));
    // The page opens on "Previous Tools..." at row 0. Four Downs reach row 4, tool 20, the current
    // tool.
    ScreenThread::press({key_down, key_down, key_down, key_down, key_enter});
    ScreenThread::shows(dialog_left + 3, dialog_top + 2, "    Can't Edit Current Tool");
    ScreenThread::shows(dialog_left + 3, dialog_top + 3, "           <Any Key>");
    ScreenThread::press({'q'});
    ScreenThread::shows(item_column, tool_row_offset + 4, "20      NONE    0.00000    2.00000");
    ScreenThread::press({key_down, key_enter});  // tool 21 is allowed
    ScreenThread::shows(dialog_left + 3, dialog_top + 2, "Tool#: 21  Description:");
    // The Escs abort the tool 21 edit, leave the tool page and close the menu.
    menu->finish({key_esc, key_esc, key_esc});
    EXPECT_FLOAT_EQ(g.tool_len[20], 2);
}

TEST_F(OperatorSetupTest, ToolMaximumStopsAtNinetyNine) {
    open_menu();
    choose(1);
    // choose(1) leaves the cursor on tool 1. Enter opens it and three Enters keep every field,
    // which completes an edit. tnum_max still stays at 99.
    ScreenThread::press({key_enter, key_enter, key_enter, key_enter});
    ScreenThread::shows(item_column, tool_row_offset + 1, tool_line(1, "NONE"));
    menu->finish({key_esc, key_esc});
    EXPECT_EQ(g.tnum_max, 99);
}

}  // namespace
