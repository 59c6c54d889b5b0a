// The menu bar's Setup (Alt-S): the setup menu with the tick stopped, then
// the configuration it left reloaded into the running console.
#include <string>

#include "control/control.h"
#include "kernel/kernel.h"
#include "operator/operator.h"
#include "setup/setup.h"
#include "utilities/utilities.h"

void reload_configuration(console_state* c) {
    load_setup(&c->hardware, &c->software, c->software.file);
    start_tick(c);
    // again, now that the reader's speed limits see the new tick period
    load_setup(&c->hardware, &c->software, c->software.file);
    // The auxiliary axis keeps the units its own setting names: making it
    // follow X, Y and Z here would undo that setting at every reload.
    const soft_setup& before = c->temp_software;
    follow_unit_change(c, &before);
    change_gcode_units(&before, &c->gcode, c->software.units, c->software.a_units);
    std::string error;
    if (!refresh_machine_io(&c->hardware, &c->software, &error)) report_in_box("", error.substr(0, 33));
    if (!save_setup(&c->hardware, &c->software, "SETUP.INI")) report_unsaved("SETUP.INI");
}

void setup_command(console_state* c) {
    c->temp_software = c->software;
    end_realtime();
    setup(&c->hardware, &c->software);
    reload_configuration(c);
}
