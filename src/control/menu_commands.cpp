// The menu-bar commands of the control screen that leave it for a screen of
// their own: the operator setup (Alt-O) and the file screen (Alt-F).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "control/control.h"
#include "file/file.h"
#include "gcode/gcode.h"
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

// The listing panel emptied, then the program at `path` opened and listed
// there; "NONE" when there is none, and one that cannot be read is named.
void open_chosen_program(console_state* c, const std::string& path) {
    video::window(43, 3, 78, 18);
    video::text_attr(0x0F);
    video::clear();
    video::full_window();
    if (path.empty()) {
        std::strcpy(c->ctrl.file, "NONE");
        c->program.clear();
        return;
    }
    if (load_program_path(c, path)) return;
    char text[40];
    std::snprintf(text, sizeof text, "Cannot Read: %.19s", std::filesystem::path(path).filename().c_str());
    message(text);
}

}  // namespace

void follow_unit_change(console_state* c, const soft_setup* before) {
    const soft_setup& s = c->software;
    c->ctrl.frate = static_cast<float>(change_unit(before, c->ctrl.frate, s.units));
    change_pt_units(before, &c->world, s.units, s.a_units);
    // a program paused or stopped keeps its lengths in the machine's units
    change_interpreter_units(before, s.units, s.a_units);
}

void file_command(console_state* c) {
    close_loaded_program(c);
    c->temp_software = c->software;
    end_realtime();
    char config[file_name_size];
    std::snprintf(config, sizeof config, "%s", c->software.file);
    // the program loaded before, wherever it lies, unless another is chosen
    std::string program = c->program;
    if (get_file(c->ctrl.file, &program, config) == 1) take_configuration(c, config);
    reload_configuration(c);
    open_chosen_program(c, program);
}

void operator_command(console_state* c) {
    c->temp_software = c->software;
    operator_setup(&c->hardware, &c->software, &c->gcode);
    follow_unit_change(c, &c->temp_software);
    save_settings(c);
}
