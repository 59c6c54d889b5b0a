// The menu bar's Setup (Alt-S): the setup menu with the tick stopped, then
// the configuration it left reloaded into the running console; and the
// save of the three settings files that must agree on one unit.
#include <cstring>
#include <string>
#include <vector>

#include "control/control.h"
#include "kernel/kernel.h"
#include "operator/operator.h"
#include "platform/files.h"
#include "setup/setup.h"
#include "utilities/utilities.h"

namespace {

// The names in `failed`, as many as fit the box's line after `lead`.
std::string names_that_fit(const std::string& lead, const std::vector<std::string>& failed) {
    constexpr size_t line = 33;  // characters of a dialog box line
    std::string text = lead;
    for (size_t i = 0; i < failed.size(); ++i) {
        const std::string name = (i ? ", " : "") + failed[i];
        if (text.size() + name.size() > line) break;
        text += name;
    }
    return text;
}

}  // namespace

bool save_settings(console_state* c) {
    // SCREEN.INI keeps the program point too: derived in the units now in force
    rule_w(c);
    // sealed in the live record once, so that later saves write the same digest
    seal_password(c->software.password, sizeof c->software.password);
    std::vector<files::file_write> writes;
    std::vector<std::string> failed;
    std::string text;
    // With no password from any file the configuration is the factory's own
    // and is never written: the password of DEFAULTS.DEF must come back.
    if (std::strcmp(c->software.password, locked_password) != 0) {
        if (setup_file_text(&c->hardware, &c->software, &text))
            writes.push_back({"SETUP.INI", text, files::new_file::owner_only});
        else
            failed.push_back("SETUP.INI");
    }
    if (gcode_file_text(&c->gcode, &text))
        writes.push_back({"GCODE.INI", text});
    else
        failed.push_back("GCODE.INI");
    if (screen_file_text(&c->world, &c->pt, &c->ctrl, &text))
        writes.push_back({"SCREEN.INI", text});
    else
        failed.push_back("SCREEN.INI");
    // one file refused holds back the others: files that disagree on the
    // unit would put the machine in the wrong place after a restart
    if (failed.empty() && files::write_together(writes, &failed)) return true;
    report_in_box("<<No Settings Saved>>", names_that_fit("Not Saved: ", failed));
    return false;
}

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
    save_settings(c);
}

void setup_command(console_state* c) {
    c->temp_software = c->software;
    end_realtime();
    setup(&c->hardware, &c->software);
    reload_configuration(c);
}
