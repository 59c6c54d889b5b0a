// The file screen: its three-item menu and the listing of programs or
// configurations in pages.
//
// The listing's 24 slots stand in two columns of the box:
//
//   slot  0 .. 11   column  4, rows 12 .. 23
//   slot 12 .. 23   column 22, rows 12 .. 23
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "file/file.h"
#include "help/help.h"
#include "platform/launch.h"
#include "platform/screen.h"
#include "utilities/utilities.h"

namespace {

constexpr int slots = 24;
constexpr int column_slots = 12;
constexpr int slot_width = 17;  // the columns are 18 cells apart
constexpr int listing_topic = 45;
constexpr int menu_items = 3;
constexpr const char* items[menu_items] = {"Load G-Code File", "Create Or Edit G-Code File", "Load Machine CFG File"};
constexpr int item_topics[menu_items] = {41, 50, 42};

// ---- the listing ----
void draw_slot(const std::vector<std::string>& names, const file_pages& pages, int page, int slot, int background) {
    video::text_background(background);
    // Slots 0 to 11 fill the left column and 12 to 23 the right one, so both columns share rows 12
    // to 23: slot 3 lands at (4, 15) and slot 15 at (22, 15).
    const int x = slot < column_slots ? 4 : 22;
    const int y = slot < column_slots ? 12 + slot : slot;
    // The paging entries are checked before any name, so `name_at` is asked only for slots that
    // hold a name.
    if (pages.is_previous(page, slot)) {
        video::print_at(x, y, "Previous Files...");
    } else if (pages.is_more(page, slot)) {
        video::print_at(x, y, "More Files...");
    } else {
        const std::string& name = names[pages.name_at(page, slot)];
        // a name wider than its column shows its start and a tilde
        if (static_cast<int>(name.size()) > slot_width)
            video::print_at(x, y, "%.*s~", slot_width - 1, name.c_str());
        else
            video::print_at(x, y, "%s", name.c_str());
    }
}

// The box is drawn from row 10, then printing is confined to the panel window. Only slots up to
// `last_slot(page)` are painted, all on background 7.
void draw_listing(const std::vector<std::string>& names, const file_pages& pages, int page) {
    box(panel_left, 10, panel_right, panel_bottom, 7, 0, 15, 1);
    video::window(panel_left, panel_top, panel_right, panel_bottom);
    for (int slot = 0; slot <= pages.last_slot(page); ++slot) draw_slot(names, pages, page, slot, 7);
}

// Whether `name` can be stored for the console to use: it fits the name
// buffer, and a configuration name is one word of printable characters, as
// the configuration file keeps it.
bool usable_name(const std::string& name, listing_mode mode) {
    // The name must be shorter than `file_name_size`, so that `store_name` can copy it whole with
    // its terminator.
    if (name.size() >= static_cast<size_t>(file_name_size)) return false;
    if (mode == listing_mode::gcode) return true;
    // Bytes 33 to 126 are printable ASCII without the space, so a configuration name with a space
    // or any non-ASCII byte is refused.
    for (unsigned char c : name)
        if (c < 33 || c > 126) return false;
    return true;
}

// The standard dialog box with two lines until a key; the cells are put back.
int dialog_answer(const char* line3, const char* line4, bool any_key) {
    video::cell saved[dialog_cells];
    open_dialog(saved);
    video::print_at(4, 3, "%s", line3);
    video::print_at(4, 4, "%s", line4);
    int k = get_key();
    while (!any_key && k != key_esc && k != key_enter && k != key_space) k = get_key();
    video::restore_rect(dialog_left, dialog_top, dialog_right, dialog_bottom, saved);
    // The panel window is set again after the cells are restored, so later printing lands in the
    // listing.
    video::window(panel_left, panel_top, panel_right, panel_bottom);
    return k;
}

bool confirm_load(const std::string& name) {
    char line[40];
    // The prefix is 16 characters and the name is cut to 17, which fits the 40-byte line.
    std::snprintf(line, sizeof line, "     Load File: %.17s", name.c_str());
    // Enter or Space accepts; only Esc aborts.
    return dialog_answer(line, "<Enter> To Accept  <Esc> To Abort", false) != key_esc;
}

void refuse_name(listing_mode mode) {
    dialog_answer(mode == listing_mode::gcode ? " This File Name Is Too Long" : " Unusable Configuration Name",
                  "           <Any Key>", true);
}

// ---- the menu ----
void draw_item(int item, int background) {
    video::text_background(background);
    video::print_at(4, 6 + item, "%s", items[item]);
}

void draw_menu(const char* file, const char* config) {
    menu_panel(4, 10);
    video::print_at(4, 3, "File: %s", file);
    video::print_at(4, 4, "Cfg: %s", config);
    for (int item = 0; item < menu_items; ++item) draw_item(item, 7);
}

void store_name(char* buffer, const std::string& name) {
    std::snprintf(buffer, file_name_size, "%s", name.c_str());
}

}  // namespace

// Each page advances 22 names, and the slot is capped at 23. With 50 names, page 0 ends at slot 23
// (49 capped) and page 2 at slot 5 (50 - 44 - 1).
int file_pages::last_slot(int page) const {
    const int last = names - 22 * page - 1;
    return last < slots - 1 ? last : slots - 1;
}

int choose_name(const std::vector<std::string>& names, listing_mode mode) {
    const file_pages pages{static_cast<int>(names.size())};
    int page = 0, slot = 0;
    draw_listing(names, pages, page);
    for (;;) {
        // The current slot is painted on background 6 while a key is awaited, then painted back to
        // 7 before the cursor moves.
        draw_slot(names, pages, page, slot, 6);
        const int k = get_key();
        draw_slot(names, pages, page, slot, 7);
        const int last = pages.last_slot(page);
        switch (k) {
        // Up and Down wrap around the page's filled slots. Left and Right move only when the slot
        // in the other column exists.
        case key_up: slot = slot == 0 ? last : slot - 1; break;
        case key_down: slot = slot >= last ? 0 : slot + 1; break;
        case key_left:
            if (slot >= column_slots) slot -= column_slots;
            break;
        case key_right:
            if (slot + column_slots <= last) slot += column_slots;
            break;
        case key_f1: help(listing_topic); break;
        case key_enter:
        case key_space:
            // Choosing a paging entry turns the page, starts again at slot 0 and redraws the
            // listing instead of returning.
            if (pages.is_more(page, slot) || pages.is_previous(page, slot)) {
                page += pages.is_more(page, slot) ? 1 : -1;
                slot = 0;
                draw_listing(names, pages, page);
                break;
            }
            if (!usable_name(names[pages.name_at(page, slot)], mode)) {
                refuse_name(mode);
                break;
            }
            // The result is the index into `names`, or -1 when the load is aborted. A refused name
            // keeps the operator in the listing instead.
            return confirm_load(names[pages.name_at(page, slot)]) ? pages.name_at(page, slot) : -1;
        case key_esc: return -1;
        default: break;
        }
    }
}

int get_file(char* file, std::string* program, char* config) {
    // The panel's cells are saved so that the screen under the file screen is put back on leaving.
    video::cell saved[video::area_cells(panel_left, panel_top, panel_right, panel_bottom)];
    video::save_rect(panel_left, panel_top, panel_right, panel_bottom, saved);
    int chosen_config = 0;
    int current = 0;
    for (;;) {
        draw_menu(file, config);
        const int item = select_item(
            menu_items, &current, draw_item, [](int i) { return item_topics[i]; });
        // A negative item ends the menu loop, which is the only way out of it.
        if (item < 0) break;
        const char* folder = item == 2 ? "CONFIG" : "GCODE";
        // a missing folder leaves the operator in the menu
        if (!std::filesystem::is_directory(folder)) continue;
        // The chosen item stays highlighted on background 2 while its action runs.
        draw_item(item, 2);
        if (item == 1) {
            edit_program(file, program);
            continue;
        }
        const listing_mode mode = item == 0 ? listing_mode::gcode : listing_mode::config;
        const std::vector<std::string> names = launch::names_in_folder(folder, mode == listing_mode::gcode ? ".TXT" : ".CFG");
        if (names.empty()) continue;
        const int chosen = choose_name(names, mode);
        if (chosen < 0) continue;
        // A program choice stores both the bare name for display and the folder path in
        // `*program`.
        if (mode == listing_mode::gcode) {
            store_name(file, names[chosen]);
            *program = std::string(folder) + "/" + names[chosen];
        } else {
            store_name(config, names[chosen]);
            // Once any configuration is stored, the flag stays set for the rest of this visit,
            // even if later choices are aborted.
            chosen_config = 1;
        }
    }
    video::restore_rect(panel_left, panel_top, panel_right, panel_bottom, saved);
    // The window is reset to the full screen, leaving the panel window set by the listing and
    // dialogs.
    video::full_window();
    return chosen_config;
}
