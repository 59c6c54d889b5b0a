// The menu-bar commands of the control screen that leave it for a screen of
// their own: the operator setup (Alt-O) and the file screen (Alt-F).
#include <cstdio>
#include <cstring>
#include <string>

#include "control/control.h"
#include "file/file.h"
#include "kernel/kernel.h"
#include "operator/operator.h"
#include "setup/setup.h"
#include "utilities/utilities.h"

namespace {

// load_setup leaves the records as they were when it cannot use a file, and
// does not say so. A probe copy without a step size tells: a configuration
// that loads always brings its own, above zero.
bool configuration_loads(const console_state* c, const char* name) {
    hard_setup h = c->hardware;
    soft_setup s = c->software;
    h.x_per_step = 0;
    load_setup(&h, &s, name);
    return h.x_per_step > 0;
}

// The configuration chosen in the file screen becomes the one to load; one
// that cannot be loaded leaves the live one, and the message line says so.
void take_configuration(console_state* c, const char* name) {
    if (!configuration_loads(c, name)) {
        char text[40];
        std::snprintf(text, sizeof text, "Cfg Not Loaded: %s", name);
        message(text);
        return;
    }
    std::snprintf(c->software.file, sizeof c->software.file, "%s", name);
}

// The listing panel emptied, then the program named by `file` opened and
// listed there ("NONE" when it cannot be opened).
void open_chosen_program(console_state* c) {
    video::window(43, 3, 78, 18);
    video::text_attr(0x0F);
    video::clear();
    video::full_window();
    load_program(c);
}

}  // namespace

void follow_unit_change(console_state* c, const soft_setup* before) {
    const soft_setup& s = c->software;
    c->ctrl.frate = static_cast<float>(change_unit(before, c->ctrl.frate, s.units));
    change_pt_units(before, &c->world, s.units, s.a_units);
}

void file_command(console_state* c) {
    close_loaded_program(c);
    c->temp_software = c->software;
    end_realtime();
    char config[file_name_size];
    std::snprintf(config, sizeof config, "%s", c->software.file);
    if (get_file(c->ctrl.file, config) == 1) take_configuration(c, config);
    reload_configuration(c);
    open_chosen_program(c);
}

void operator_command(console_state* c) {
    c->temp_software = c->software;
    operator_setup(&c->hardware, &c->software, &c->gcode);
    follow_unit_change(c, &c->temp_software);
    if (!save_gcode_setup(&c->gcode)) report_unsaved("GCODE.INI");
}
