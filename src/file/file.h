// The file screen of the console: choose the G-code program to run (a file
// NAME.TXT in GCODE/), start a text editor on the current program, or choose
// a machine configuration (a file NAME.CFG in CONFIG/). The screen only
// chooses names; the console opens the program and loads the configuration.
#pragma once
#include <string>
#include <vector>

#include "definitions.h"

// Size of the name buffers `file` of `control` and `file` of `soft_setup`.
constexpr int file_name_size = 20;
static_assert(sizeof(control::file) == file_name_size && sizeof(soft_setup::file) == file_name_size);

// The file screen, drawn in columns 21 to 60 over the control screen until
// Esc, with the cells it covered put back. `file` (file_name_size) names the
// loaded program on the screen ("NONE" for none) and `program` is where it
// lies ("" for none; GCODE/NAME or any other path); a chosen program's name
// goes into `file` and its path, GCODE/NAME, into `program`, and an edited
// new program likewise. Writes a chosen configuration name (file_name_size,
// without folder) into `config`. Returns 1 when a configuration was chosen
// during the visit, otherwise 0.
int get_file(char* file, std::string* program, char* config);

// ---- the pieces of the file screen -------------------------------------------------
// What a listing is for: the program to run, or the configuration to load.
enum class listing_mode { gcode, config };

// The names of a listing in pages (pure, for the screen and its tests).
// 24 slots a page; page 0 shows names 0 to 22 in slots 0 to 22, later pages
// "Previous Files..." in slot 0 and the next 22 names in slots 1 to 22; slot
// 23 reads "More Files..." when a name is left for the next page.
struct file_pages {
    int names;  // how many names the listing has
    // The last slot of `page` that shows something.
    int last_slot(int page) const;
    bool is_more(int page, int slot) const { return slot == 23 && slot <= last_slot(page); }
    bool is_previous(int page, int slot) const { return page > 0 && slot == 0; }
    // The name index shown in `slot` of `page`, for a slot that shows a name.
    int name_at(int page, int slot) const { return 22 * page + slot; }
};

// Shows `names` in pages until one is chosen and confirmed (its index is
// returned) or the listing is left with Esc (-1). A name that does not fit
// the caller's buffer, or (for a configuration) is not one word of printable
// characters, is listed but refused with a message when chosen.
int choose_name(const std::vector<std::string>& names, listing_mode mode);

// Starts the program editor on the loaded program `program`, wherever it
// lies (in its own folder, named without folder), with the terminal handed
// over, and shows the screen as it was afterwards. With no program loaded
// ("") it first asks for the name of a new one (1 to 8 letters or digits,
// ".TXT" added) in GCODE/, which becomes `program` and `file` (its name,
// file_name_size) once an editor has run. When no editor can be started,
// help topic 50 says how to name one.
void edit_program(char* file, std::string* program);
