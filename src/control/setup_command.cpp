// The menu bar's Setup (Alt-S): the setup menu with the tick stopped, then
// the configuration it left reloaded into the running console.
#include <string>

#include "control/control.h"
#include "kernel/kernel.h"
#include "operator/operator.h"
#include "setup/setup.h"
#include "utilities/utilities.h"

namespace {

// A box over the message area that waits for any key.
void report(const std::string& line1, const std::string& line2) {
    video::cell saved[dialog_cells];
    video::save_rect(dialog_left, dialog_top, dialog_right, dialog_bottom, saved);
    dialog_box();
    video::print_at(4, 3, "%s", line1.c_str());
    video::print_at(4, 4, "%s", line2.c_str());
    get_key();
    video::restore_rect(dialog_left, dialog_top, dialog_right, dialog_bottom, saved);
    video::full_window();
}

}  // namespace

void reload_configuration(console_state* c) {
    load_setup(&c->hardware, &c->software, c->software.file);
    start_tick(c);
    // again, now that the reader's speed limits see the new tick period
    load_setup(&c->hardware, &c->software, c->software.file);
    const soft_setup& before = c->temp_software;
    const int units = c->software.units;
    change_units(&c->hardware, &c->software, units, units);
    c->ctrl.frate = static_cast<float>(change_unit(&before, c->ctrl.frate, units));
    change_pt_units(&before, &c->world, units, c->software.a_units);
    change_gcode_units(&before, &c->gcode, units, c->software.a_units);
    std::string error;
    if (!refresh_machine_io(&c->hardware, &c->software, &error)) report(error.substr(0, 33), "            <Any Key>");
    if (!save_setup(&c->hardware, &c->software, "SETUP.INI")) report("Not Saved: SETUP.INI", "            <Any Key>");
}

void setup_command(console_state* c) {
    c->temp_software = c->software;
    end_realtime();
    setup(&c->hardware, &c->software);
    reload_configuration(c);
}
