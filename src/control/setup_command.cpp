// The menu bar's Setup (Alt-S): the setup menu with the tick stopped, then
// the configuration it left reloaded into the running console.
#include "control/control.h"
#include "kernel/kernel.h"
#include "setup/setup.h"

void setup_command(console_state* c) {
    c->temp_software = c->software;
    end_realtime();
    setup(&c->hardware, &c->software);
    reload_configuration(c);
}
