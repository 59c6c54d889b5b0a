#include <array>
#include <string>

#include "platform/files.h"
#include "setup/setup.h"

namespace {

const char* const screen_file = "SCREEN.INI";

std::array<settings_field, 14> screen_fields(pos* world, pos* pt, control* ctrl) {
    auto wide = [](double* v) { return settings_field{field_kind::real_wide, v, 0}; };
    return {{
        wide(&world->x_pos), wide(&world->y_pos), wide(&world->z_pos), wide(&world->a_pos),
        wide(&pt->x_pos), wide(&pt->y_pos), wide(&pt->z_pos), wide(&pt->a_pos),
        {field_kind::integer, &ctrl->jog_type, 0},
        {field_kind::real, &ctrl->jog_inc, 0},
        {field_kind::real, &ctrl->frate, 0},
        {field_kind::integer, &ctrl->cs, 0},
        {field_kind::integer, &ctrl->pty, 0},
        {field_kind::integer, &ctrl->cvv, 0},
    }};
}

}  // namespace

void load_screen_setup(pos* world, pos* pt, control* ctrl) {
    std::string text;
    if (!files::read_whole_file(screen_file, &text)) return;
    pos w = *world, p = *pt;
    control c = *ctrl;
    settings_reader reader(text);
    for (const settings_field& field : screen_fields(&w, &p, &c))
        if (reader.read(field) == read_status::malformed) return;
    *world = w, *pt = p, *ctrl = c;
}

bool save_screen_setup(const pos* world, const pos* pt, const control* ctrl) {
    pos w = *world, p = *pt;
    control c = *ctrl;
    std::string out;
    for (const settings_field& field : screen_fields(&w, &p, &c)) write_field(&out, field, "%e");
    return files::write_atomically(screen_file, out);
}
