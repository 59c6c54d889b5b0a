/*
 * Loads and saves SCREEN.INI, which holds the world and program positions and several control
 * modes as a fixed sequence of fields. Loading parses into copies and commits them only when no
 * field is malformed. Saving formats the fields, reads its own text back the same way, and writes
 * the file only if that read-back loads.
 */
#include <array>
#include <string>
#include <utility>

#include "platform/files.h"
#include "setup/setup.h"

namespace {

const char* const screen_file = "SCREEN.INI";

// A mode that is none of its values would multiply the position bookkeeping
// or blank its cell on the control screen for good.
settings_field choice(int* v, int last) { return {field_kind::integer, v, 0, 0, static_cast<double>(last)}; }

// Reading and saving both walk this same array, so the file's field order is this order.
std::array<settings_field, 14> screen_fields(pos* world, pos* pt, control* ctrl) {
    auto wide = [](double* v) { return settings_field{field_kind::real_wide, v}; };
    return {{
        wide(&world->x_pos), wide(&world->y_pos), wide(&world->z_pos), wide(&world->a_pos),
        wide(&pt->x_pos), wide(&pt->y_pos), wide(&pt->z_pos), wide(&pt->a_pos),
        choice(&ctrl->jog_type, 2),  // fast, slow, increment
        {field_kind::real, &ctrl->jog_inc},
        {field_kind::real, &ctrl->frate},
        {field_kind::integer, &ctrl->cs},
        choice(&ctrl->pty, 1),  // relative, absolute
        choice(&ctrl->cvv, 1),  // off, on
    }};
}

}  // namespace

load_report read_screen_text(const std::string& text, pos* world, pos* pt, control* ctrl) {
    // Parsed into copies, so a malformed file leaves the caller's records unchanged; the report
    // gives the reader's line.
    pos w = *world, p = *pt;
    control c = *ctrl;
    settings_reader reader(text);
    for (const settings_field& field : screen_fields(&w, &p, &c))
        if (reader.read(field) == read_status::malformed) return {load_outcome::malformed, reader.line()};
    *world = w, *pt = p, *ctrl = c;
    return {load_outcome::loaded, 0};
}

load_report load_screen_setup(pos* world, pos* pt, control* ctrl) {
    std::string text;
    load_report report = read_settings_file(screen_file, &text);
    if (report.outcome != load_outcome::loaded) return report;
    return read_screen_text(text, world, pt, ctrl);
}

bool screen_file_text(const pos* world, const pos* pt, const control* ctrl, std::string* text) {
    pos w = *world, p = *pt;
    control c = *ctrl;
    std::string out;
    for (const settings_field& field : screen_fields(&w, &p, &c)) write_field(&out, field, "%e");
    // A value that fails to read back, such as a mode out of its range, makes the save refuse and
    // leaves *text untouched.
    if (read_screen_text(out, &w, &p, &c).outcome != load_outcome::loaded) return false;
    *text = std::move(out);
    return true;
}

bool save_screen_setup(const pos* world, const pos* pt, const control* ctrl) {
    std::string text;
    // Nothing is written when the check fails.
    return screen_file_text(world, pt, ctrl, &text) && files::write_atomically(screen_file, text);
}
