// The setup menu: the password at the door, the ten lines, and the saves of
// the private copies under the configuration's name or a new one.
#include <strings.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/screen.h"
#include "platform/terminal.h"
#include "setup/screens.h"
#include "setup/setup.h"
#include "utilities/utilities.h"

using namespace setup_screen;

namespace {

// How long "Invalid Password" stands before the console comes back: long
// enough that guessing by hand is slow, whatever the entry was.
constexpr auto refusal_time = std::chrono::seconds(2);

// The typed words of the prompts: at most 8 characters and the terminator.
constexpr int word_size = 10;

enum menu_line {
    port_line, bit_line, label_line, calibration_line, home_line,
    password_line, defaults_line, save_as_line, save_line, exit_line, menu_lines,
};

struct menu_entry {
    const char* text;
    int topic;  // help topic
};
constexpr menu_entry entries[menu_lines] = {
    {"Port Settings", 2},
    {"Bit Settings", 3},
    {"Unit, Label, Jog, and F/R Settings", 4},
    {"Calibration Settings", 5},
    {"Home and Limit Switch Settings", 6},
    {"Change Password", 7},
    {"Load Default Settings", 8},
    {"Save As", 9},
    {"Save", 10},
    {"Exit Without Saving", 11},
};

// One visit of the menu: the private copies it edits and what it must put
// back on leaving.
struct menu_visit {
    hard_setup* live_hardware;  // the caller's records, written on a save
    soft_setup* live_software;
    hard_setup hardware;  // the private copies every screen edits
    soft_setup software;
    int change = 0;  // 1 when the copies differ from what was last saved
    int curnt = 0;   // highlighted menu line
    video::cell saved[panel_cells];  // the panel as the console had it
};

void restore_panel(const menu_visit& v) {
    video::restore_rect(panel_left, panel_top, panel_right, panel_bottom, v.saved);
    video::full_window();
}

// A red box with white text; the window is left on it.
void red_box(int x1, int y1, int x2, int y2) { box(x1, y1, x2, y2, red, black, white, white); }

// An empty black entry field of 9 columns at box position (x, y).
void blank_field(int x, int y) {
    video::text_background(black);
    video::text_color(white);
    video::print_at(x, y, "%9s", "");
    video::text_background(red);
}

// Reads a word at box position (x, y) in an emptied field, with the cursor
// shown; returns the prompt's result.
int read_word_at(int x, int y, char* word, bool masked) {
    blank_field(x, y);
    video::text_background(black);
    video::go_to(x, y);
    video::show_cursor(true);
    const int result = get_string(word, masked ? 1 : 0);
    video::show_cursor(false);
    video::text_background(red);
    return result;
}

// Keeps "Invalid Password" up for the refusal time while the terminal
// thread goes on drawing it; an end request cuts the wait short.
void hold_refusal() {
    terminal::show_now();
    const auto until = std::chrono::steady_clock::now() + refusal_time;
    while (std::chrono::steady_clock::now() < until && !console_ending())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The password check at the door. True when the menu may open.
bool password_accepted(const menu_visit& v) {
    if (password_is_none(v.software.password)) return true;
    red_box(28, 8, 53, 16);
    video::print_at(3, 4, "Cfg: %s", v.software.file);
    video::print_at(3, 6, "Password:");
    char word[word_size] = {};
    const int result = read_word_at(13, 6, word, true);
    const bool accepted = result == 1 && password_matches(v.live_software->password, word);
    std::memset(word, 0, sizeof word);
    restore_panel(v);
    if (accepted || result == 2) return accepted;
    red_box(28, 9, 52, 15);
    video::print_at(6, 4, "Invalid Password");
    hold_refusal();
    restore_panel(v);
    return false;
}

void draw_menu(const menu_visit& v, std::vector<screen_line>* lines) {
    list_frame(3, 16);
    write_at(4, 3, format("Cfg: %s", v.software.file));
    lines->clear();
    for (int i = 0; i < menu_lines; ++i) lines->push_back({4, 5 + i, entries[i].text, entries[i].topic});
    write_lines(*lines);
}

bool is_default(const soft_setup& software) { return std::strcmp(software.file, "<DEFAULT>") == 0; }

// Change Password: a new word and its confirmation, both masked; asked
// again until they agree. Esc in either field leaves the password as it
// was. The new word is kept as its digest ("none" stays plain).
void change_password(menu_visit* v) {
    red_box(25, 16, 55, 24);
    video::print_at(4, 4, "New Password:");
    video::print_at(4, 6, "Confirm:");
    char word[word_size] = {};
    char confirm[word_size] = {};
    int result = 0;
    do {
        blank_field(19, 6);
        while ((result = read_word_at(19, 4, word, true)) == 0) {
        }
        if (result == 2) break;
        while ((result = read_word_at(19, 6, confirm, true)) == 0) {
        }
        if (result == 2) break;
    } while (std::strcmp(word, confirm) != 0);
    if (result == 1) {
        char stored[sizeof v->software.password] = {};
        std::strcpy(stored, word);
        if (seal_password(stored, sizeof stored)) {
            std::memcpy(v->software.password, stored, sizeof stored);
            v->change = 1;
        } else {
            tell("     Password Not Changed", "            <Any Key>");
        }
    }
    std::memset(word, 0, sizeof word);
    std::memset(confirm, 0, sizeof confirm);
}

// Load Default Settings: the factory configuration in the copies, with the
// password and the configuration's name kept.
void load_defaults(menu_visit* v) {
    if (!ask("     Load Default Settings")) return;
    soft_setup kept = v->software;
    load_setup(&v->hardware, &v->software, "<DEFAULT>");
    std::memcpy(v->software.password, kept.password, sizeof kept.password);
    std::memcpy(v->software.file, kept.file, sizeof kept.file);
    v->change = 1;
}

// The save itself: the copies become the live records and are written
// under their name. A plain password from an older file goes to disk as
// its digest. A failed write is told; the edits then count as unsaved.
void save_copies(menu_visit* v) {
    seal_password(v->software.password, sizeof v->software.password);
    *v->live_hardware = v->hardware;
    *v->live_software = v->software;
    std::error_code ec;
    std::filesystem::create_directory("CONFIG", ec);
    if (save_setup(&v->hardware, &v->software, v->software.file)) {
        v->change = 0;
        return;
    }
    tell(format("Not Saved: %s", v->software.file), "            <Any Key>");
}

// The configuration of CONFIG/ that `name` names, in this letter case or
// else in any other, or "" when there is none. The file screen lists names
// without regard to case, so two names that differ only in case would be
// two entries that look the same.
std::string existing_config(const std::string& name) {
    std::error_code ec;
    if (std::filesystem::exists("CONFIG/" + name, ec)) return name;
    for (auto it = std::filesystem::directory_iterator("CONFIG", ec); !ec && it != std::filesystem::end(it);
         it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (strcasecmp(entry.c_str(), name.c_str()) == 0) return entry;
    }
    return "";
}

// Save As: a name of 1 to 8 letters or digits, saved as CONFIG/NAME.CFG, or
// over a file of that name in any letter case, under its own name, after
// the replace question.
void save_as(menu_visit* v) {
    red_box(27, 18, 52, 24);
    video::print_at(3, 4, "Save As:");
    char name[word_size] = {};
    int result;
    while ((result = read_word_at(13, 4, name, false)) == 0) {
    }
    if (result == 2) return;
    std::string file = std::string(name) + ".CFG";
    if (const std::string existing = existing_config(file); !existing.empty()) {
        if (!ask(format("   Replace File: %s?", existing.c_str()))) return;
        file = existing;
    }
    std::strcpy(v->software.file, file.c_str());
    save_copies(v);
}

void save(menu_visit* v) {
    if (is_default(v->software)) return save_as(v);
    if (ask(format("   Save File To: %s", v->software.file))) save_copies(v);
}

// Exit Without Saving. True when the menu closes; false when the operator
// chose to save first, which brings the menu back.
bool exit_without_saving(menu_visit* v) {
    if (v->change == 0) return true;
    if (!ask(format("  Save Changes To: %s", v->software.file))) return true;
    save(v);
    return false;
}

// Runs the line; true when the menu closes.
bool act(menu_visit* v, int line) {
    switch (line) {
    case port_line: v->change |= pins(&v->hardware); break;
    case bit_line: v->change |= bits(&v->hardware, &v->software); break;
    case label_line: v->change |= label(&v->hardware, &v->software); break;
    case calibration_line: v->change |= calibration(&v->hardware, &v->software); break;
    case home_line: v->change |= home(&v->hardware, &v->software); break;
    case password_line: change_password(v); break;
    case defaults_line: load_defaults(v); break;
    case save_as_line: save_as(v); break;
    case save_line: save(v); break;
    case exit_line: return exit_without_saving(v);
    default: break;
    }
    return false;
}

}  // namespace

void setup(hard_setup* hard_config, soft_setup* soft_config) {
    static menu_visit v;  // a visit's copies stay off the stack of the caller
    v = menu_visit{hard_config, soft_config, *hard_config, *soft_config, 0, 0, {}};
    load_setup(&v.hardware, &v.software, v.software.file);
    video::save_rect(panel_left, panel_top, panel_right, panel_bottom, v.saved);
    if (!password_accepted(v)) return;
    std::vector<screen_line> lines;
    for (;;) {
        draw_menu(v, &lines);
        const pick p = pick_line(lines, &v.curnt);
        const bool closes = p == pick::leave ? exit_without_saving(&v) : act(&v, v.curnt);
        if (closes || console_ending()) break;
    }
    restore_panel(v);
}
