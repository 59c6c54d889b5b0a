// The menu-bar commands of the control screen that leave it for a screen of
// their own: the operator setup (Alt-O) and the file screen (Alt-F).
#include "control/control.h"
#include "operator/operator.h"
#include "utilities/utilities.h"

namespace {

// The feed rate and the machine position from the units of `before` to the
// units now in force; `pt` is derived from `world` by the main loop.
void follow_unit_change(console_state* c, const soft_setup* before) {
    const soft_setup& s = c->software;
    c->ctrl.frate = static_cast<float>(change_unit(before, c->ctrl.frate, s.units));
    change_pt_units(before, &c->world, s.units, s.a_units);
}

}  // namespace

void operator_command(console_state* c) {
    c->temp_software = c->software;
    operator_setup(&c->hardware, &c->software, &c->gcode);
    follow_unit_change(c, &c->temp_software);
    if (!save_gcode_setup(&c->gcode)) report_unsaved("GCODE.INI");
}
