/*
 * Runs the key loop shared by list screens and draws their common panel.
 */
#include "help/help.h"
#include "platform/screen.h"
#include "utilities/utilities.h"

namespace {

constexpr int highlight_background = 6;
constexpr int plain_background = 7;

}  // namespace

int select_item(int count, int* current, const std::function<void(int, int)>& draw,
                const std::function<int(int)>& topic, bool tab_moves) {
    for (;;) {
        // The item is highlighted only while a key is awaited, and is redrawn plain before the key
        // acts, so that a move leaves no second highlight.
        draw(*current, highlight_background);
        const int k = get_key();
        draw(*current, plain_background);
        switch (k) {
        // Wraps around: with count 5, Up on item 0 goes to item 4.
        case key_up: *current = *current == 0 ? count - 1 : *current - 1; break;
        case key_down: *current = *current == count - 1 ? 0 : *current + 1; break;
        case key_f1: help(topic(*current)); break;
        case key_enter: case key_space: return *current;
        case key_esc: return item_left;
        case key_tab:
            if (tab_moves) return item_next_group;
            break;
        default: break;
        }
    }
}

void menu_panel(int box_top, int box_bottom) {
    video::window(panel_left, panel_top, panel_right, panel_bottom);
    video::text_background(7);
    video::clear();
    box(panel_left, box_top, panel_right, box_bottom, 7, 0, 15, 1);
    // The window is set again because box leaves it on the box's rectangle, and the heading goes
    // on panel row 1 above the box.
    video::window(panel_left, panel_top, panel_right, panel_bottom);
    video::print_at(15, 1, "<Esc> To Exit");
}
