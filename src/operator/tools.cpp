// The tool table of the operator setup, over seven pages of the list:
//
//   page 0      rows 0..16 tools 0..16                         row 17 "More Tools..."
//   page 1..5   row 0 "Previous Tools...", rows 1..16 tools 16p+1..16p+16, row 17 "More Tools..."
//   page 6      row 0 "Previous Tools...", rows 1..3 tools 97..99
//
// so the tool on row r of page p is 16p + r. Tool 0 ("NO TOOL") is listed
// but never chosen, and the current tool cannot be edited, so the length in
// force for the tool length offset never changes under it.
#include <cstring>

#include "help/help.h"
#include "operator/operator.h"
#include "platform/screen.h"
#include "utilities/utilities.h"

namespace {

constexpr int last_page = 6;
constexpr int tools_per_page = 16;
constexpr int more_row = 17;      // "More Tools..." on pages 0 to 5
constexpr int previous_row = 0;   // "Previous Tools..." on pages 1 to 6
constexpr int highest_tool = 99;
constexpr int tools_topic = 53;

struct tool_list {
    int page;  // 0..6
    int row;   // current row of the page
};

int last_row(int page) { return page == last_page ? highest_tool - tools_per_page * last_page : more_row; }
int first_row(int page) { return page == 0 ? 1 : previous_row; }
int tool_on(const tool_list& l) { return tools_per_page * l.page + l.row; }
bool on_more(const tool_list& l) { return l.page < last_page && l.row == more_row; }
bool on_previous(const tool_list& l) { return l.page > 0 && l.row == previous_row; }

void draw_row(const gcode_setup* g, const tool_list& l, int row, int background) {
    video::text_background(background);
    const tool_list at{l.page, row};
    if (on_more(at)) {
        video::print_at(4, row + 4, "More Tools...");
    } else if (on_previous(at)) {
        video::print_at(4, row + 4, "Previous Tools...");
    } else {
        const int t = tool_on(at);
        // prn_val keeps one buffer: the two values are formatted one at a time
        char diameter[10];
        std::strcpy(diameter, prn_val(g->tool_dia[t]));
        video::print_at(4, row + 4, "%2d  %8s    %s    %s", t, g->tool_dis[t], diameter, prn_val(g->tool_len[t]));
    }
}

void draw_page(const soft_setup* s, const gcode_setup* g, const tool_list& l) {
    // the list's text is blue on the grey field, like the other setup boxes
    box(panel_left, 3, panel_right, panel_bottom, 7, 0, 15, 1);
    video::print_at(3, 3, "Tool#   Desc.   Diameter     Length ");
    video::print_at(4, 1, "Current Tool: %2d", g->tnum);
    video::print_at(28, 1, "Units %s", length_unit_text(s));
    for (int row = 0; row <= last_row(l.page); ++row) draw_row(g, l, row, 7);
}

void turn_page(tool_list* l) {
    if (on_more(*l)) {
        ++l->page;
        l->row = previous_row;
    } else {
        --l->page;
        l->row = more_row;
    }
}

void press_any_key_box(const char* text) {
    dialog_box();
    video::print_at(4, 3, "%s", text);
    video::print_at(4, 4, "           <Any Key>");
    get_key();
}

// The edit box of tool `t`: description, diameter and length; a field left
// empty keeps what the tool has, and Esc in any of them leaves the tool as
// it was.
void edit_tool(gcode_setup* g, int t) {
    dialog_box();
    video::print_at(2, 1, "           <Esc> To Abort");
    video::print_at(4, 3, "Tool#: %2d  Description:", t);
    video::print_at(4, 4, "Dia.:");
    video::print_at(20, 4, "Length:");
    char description[sizeof g->tool_dis[t]];
    std::strcpy(description, g->tool_dis[t]);
    float diameter = g->tool_dia[t], length = g->tool_len[t];
    video::go_to(28, 3);
    video::show_cursor(true);
    const int described = get_string_all(description);
    video::show_cursor(false);
    if (described == 2) return;
    video::go_to(10, 4);
    if (read_setting(&diameter, false) == 2) return;
    video::go_to(28, 4);
    if (read_setting(&length, false) == 2) return;
    std::strcpy(g->tool_dis[t], description);
    g->tool_dia[t] = diameter;
    g->tool_len[t] = length;
    if (g->tnum_max < highest_tool) ++g->tnum_max;
}

void choose_tool(gcode_setup* g, tool_list* l) {
    const int t = tool_on(*l);
    if (t == g->tnum) return press_any_key_box("    Can't Edit Current Tool");
    draw_row(g, *l, l->row, 2);
    edit_tool(g, t);
}

// Moves the cursor by one row, wrapping within the page.
void step_row(tool_list* l, int by) {
    l->row += by;
    if (l->row < first_row(l->page)) l->row = last_row(l->page);
    if (l->row > last_row(l->page)) l->row = first_row(l->page);
}

}  // namespace

void tools(const soft_setup* software, gcode_setup* gcode) {
    video::window(panel_left, panel_top, panel_right, panel_bottom);
    video::text_background(7);
    video::clear();
    video::text_color(1);
    video::print_at(4, 1, "<Enter> To Edit Or <Esc> To Exit");
    tool_list l{0, 1};
    for (;;) {
        draw_page(software, gcode, l);
        for (bool redraw = false; !redraw;) {
            draw_row(gcode, l, l.row, 6);
            const int k = get_key();
            draw_row(gcode, l, l.row, 7);
            switch (k) {
            case key_up: step_row(&l, -1); break;
            case key_down: step_row(&l, 1); break;
            case key_f1: help(tools_topic); break;
            case key_enter: case key_space:
                if (on_more(l) || on_previous(l))
                    turn_page(&l);
                else
                    choose_tool(gcode, &l);
                redraw = true;
                break;
            case key_esc: return;
            default: break;
            }
        }
    }
}
