// The preview page on the screen: the cells of draw_preview copied into
// video memory and the Braille plane over the whole screen, until Esc.
#include "control/control.h"
#include "platform/keys.h"
#include "platform/terminal.h"
#include "utilities/utilities.h"

namespace {

constexpr double mm_per_inch = 25.4;

void show(const preview_grid& grid) {
    for (int row = 1; row <= video::rows; ++row)
        for (int column = 1; column <= video::columns; ++column) {
            const video::cell c = grid.text[row - 1][column - 1];
            video::poke(column, row, video::cell_char(c), video::cell_attr(c));
            video::set_braille(column, row, grid.dots[row - 1][column - 1]);
        }
}

void show_page(const job_check& check, const double machine[4], const char* name, preview_framing framing) {
    preview_grid grid;
    draw_preview(check, machine, name, framing, &grid);
    show(grid);
}

// The next key; meanwhile the check of the loaded program is tended, and 0
// comes back as soon as its state changes, so that the page shows what it
// found once it is done.
int next_key(const job_check& check) {
    constexpr double tending_period = 0.05;  // s
    const job_check::state_t state = check.state;
    if (job_check_busy()) terminal::show_now();
    while (job_check_busy() && !console_ending() && !keys::wait_for_key(tending_period)) {
        tend_job_check();
        if (check.state != state) return 0;
    }
    return get_key();
}

// A length of the machine's units (`units` 1 inch, 2 mm) in the check's.
double in_check_units(double length, int units, const job_check& check) {
    const double mm = units == 1 ? length * mm_per_inch : length;
    return check.units == "inch" ? mm / mm_per_inch : mm;
}

}  // namespace

void preview_page(const job_check& check, const double machine[4], const char* name) {
    const video::text_state state = video::save_state();
    video::cell saved[video::rows * video::columns];
    video::save_rect(1, 1, video::columns, video::rows, saved);
    video::show_cursor(false);
    // a part is small beside most machines' travel: the program fills the views first
    preview_framing framing = preview_framing::program;
    show_page(check, machine, name, framing);
    for (int k = next_key(check); k != key_esc; k = next_key(check)) {
        if (k == 'Z' || k == 'z')
            framing = framing == preview_framing::travel ? preview_framing::program : preview_framing::travel;
        else if (k != 0)
            continue;
        show_page(check, machine, name, framing);
    }
    video::clear_braille();
    video::restore_rect(1, 1, video::columns, video::rows, saved);
    video::restore_state(state);
}

void preview_command(const console_state* c) {
    const job_check& check = current_job_check();
    const pos& w = c->world;
    const int units = c->software.units;
    // the auxiliary axis is in no view
    const double machine[4] = {in_check_units(w.x_pos, units, check), in_check_units(w.y_pos, units, check),
                               in_check_units(w.z_pos, units, check), w.a_pos};
    preview_page(check, machine, c->ctrl.file);
}
