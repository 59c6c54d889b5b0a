// The menu bar's Setup (Alt-S): the setup menu with the tick stopped, then
// the configuration it left reloaded into the running console; and the
// save of the three settings files that must agree on one unit.
#include <cstring>
#include <string>
#include <vector>

#include "control/control.h"
#include "gcode/gcode.h"
#include "kernel/kernel.h"
#include "operator/operator.h"
#include "platform/files.h"
#include "setup/setup.h"
#include "utilities/utilities.h"

namespace {

// The names in `refused`, as many as fit the box's line after `lead`.
std::string names_that_fit(const std::string& lead, const std::vector<files::refused_write>& refused) {
    constexpr size_t line = 33;  // characters of a dialog box line
    std::string text = lead;
    for (size_t i = 0; i < refused.size(); ++i) {
        const std::string name = (i ? ", " : "") + refused[i].path;
        if (text.size() + name.size() > line) break;
        text += name;
    }
    return text;
}

constexpr const char* factory_settings_unsaved = "the factory settings are never saved";

bool units_changed(const console_state* c) {
    return c->software.units != c->saved_units || c->software.a_units != c->saved_a_units;
}

void remember_saved_units(console_state* c) {
    c->saved_units = c->software.units;
    c->saved_a_units = c->software.a_units;
}

// Every length the console keeps back in the units of the files on disk:
// the values first, from the units still recorded; the records' own last.
void return_to_saved_units(console_state* c) {
    const soft_setup now = c->software;
    c->ctrl.frate = static_cast<float>(change_unit(&now, c->ctrl.frate, c->saved_units));
    change_pt_units(&now, &c->world, c->saved_units, c->saved_a_units);
    change_gcode_units(&now, &c->gcode, c->saved_units, c->saved_a_units);
    change_interpreter_units(&now, c->saved_units, c->saved_a_units);
    change_units(&c->hardware, &c->software, c->saved_units, c->saved_a_units);
    rule_w(c);
}

// The texts of the three settings files as the records stand, in `writes`;
// a file whose text cannot be made goes to `refused`.
void settings_writes(console_state* c, std::vector<files::file_write>* writes,
                     std::vector<files::refused_write>* refused) {
    // SCREEN.INI keeps the program point too: derived in the units now in force
    rule_w(c);
    // sealed in the live record once, so that later saves write the same digest
    seal_password(c->software.password, sizeof c->software.password);
    writes->clear();
    std::string text;
    const char* unwritable = "its values cannot be written";
    // With no password from any file the configuration is the factory's own
    // and is never written: the password of DEFAULTS.DEF must come back.
    // Then SETUP.INI cannot take a new unit either.
    if (std::strcmp(c->software.password, locked_password) != 0) {
        if (setup_file_text(&c->hardware, &c->software, &text))
            writes->push_back({"SETUP.INI", text, files::new_file::owner_only});
        else
            refused->push_back({"SETUP.INI", unwritable});
    } else if (units_changed(c)) {
        refused->push_back({"SETUP.INI", factory_settings_unsaved});
    }
    if (gcode_file_text(&c->gcode, &text))
        writes->push_back({"GCODE.INI", text});
    else
        refused->push_back({"GCODE.INI", unwritable});
    if (screen_file_text(&c->world, &c->pt, &c->ctrl, &text))
        writes->push_back({"SCREEN.INI", text});
    else
        refused->push_back({"SCREEN.INI", unwritable});
}

bool among_refused(const std::vector<files::refused_write>& refused, const std::string& path) {
    for (const files::refused_write& r : refused)
        if (r.path == path) return true;
    return false;
}

std::string names_of(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

const char* unit_name(int units) { return units == 1 ? "inch" : "mm"; }

// The box that tells the operator at the end which files were not saved
// and why, over the control screen as it stands.
void show_exit_save(const exit_save& save, int units) {
    constexpr int left = 14, top = 8, right = 67, bottom = 18;
    constexpr size_t width = right - left - 5;  // characters of a line
    video::cell saved[video::area_cells(left, top, right, bottom)];
    video::save_rect(left, top, right, bottom, saved);
    box(left, top, right, bottom, 4, 0, 15, 15);
    video::text_color(142);
    video::print_at(15, 1, "<<Settings Not Saved>>");
    video::text_color(15);
    int row = 3;
    for (const files::refused_write& r : save.refused) {
        if (row > 5) break;
        video::print_at(3, row++, "%s", (r.path + ": " + r.reason).substr(0, width).c_str());
    }
    const std::string saved_names = save.saved.empty() ? "None" : names_of(save.saved);
    video::print_at(3, 6, "%s", ("Saved: " + saved_names).substr(0, width).c_str());
    if (save.units_kept) video::print_at(3, 7, "Units Not Changed: Files Kept In %s", units == 1 ? "IN" : "MM");
    video::print_at(19, 9, "<Any Key>");
    get_key();
    video::restore_rect(left, top, right, bottom, saved);
    video::full_window();
}

// After a save of the three refused by some of them: the others on their
// own, in the units the files hold, so that a position or an offset is not
// lost for a file that cannot be written.
void save_what_can_be(console_state* c, exit_save* save) {
    std::vector<files::file_write> writes;
    std::vector<files::refused_write> again;
    if (units_changed(c)) {
        return_to_saved_units(c);
        save->units_kept = true;
    }
    settings_writes(c, &writes, &again);
    for (const files::refused_write& r : again)
        if (!among_refused(save->refused, r.path)) save->refused.push_back(r);
    std::vector<files::file_write> rest;
    for (const files::file_write& w : writes)
        if (!among_refused(save->refused, w.path)) rest.push_back(w);
    std::vector<files::refused_write> later;
    if (files::write_together(rest, &later))
        for (const files::file_write& w : rest) save->saved.push_back(w.path);
    save->refused.insert(save->refused.end(), later.begin(), later.end());
}

}  // namespace

bool save_settings(console_state* c) {
    std::vector<files::file_write> writes;
    std::vector<files::refused_write> refused;
    settings_writes(c, &writes, &refused);
    // one file refused holds back the others: files that disagree on the
    // unit would put the machine in the wrong place after a restart
    if (refused.empty() && files::write_together(writes, &refused)) {
        remember_saved_units(c);
        return true;
    }
    // a unit the files could not all take is not the unit in force
    if (units_changed(c)) return_to_saved_units(c);
    report_in_box("<<No Settings Saved>>", names_that_fit("Not Saved: ", refused));
    return false;
}

exit_save save_at_exit(console_state* c) {
    exit_save save;
    std::vector<files::file_write> writes;
    settings_writes(c, &writes, &save.refused);
    if (save.refused.empty() && files::write_together(writes, &save.refused)) {
        for (const files::file_write& w : writes) save.saved.push_back(w.path);
    } else {
        save_what_can_be(c, &save);
    }
    // the factory configuration is never written, and the operator is told
    if (std::strcmp(c->software.password, locked_password) == 0 && !among_refused(save.refused, "SETUP.INI"))
        save.refused.push_back({"SETUP.INI", factory_settings_unsaved});
    if (!save.refused.empty()) show_exit_save(save, c->software.units);
    return save;
}

std::string exit_save_report(const exit_save& save, int units) {
    if (save.refused.empty()) return "";
    const std::string saved = save.saved.empty() ? "none" : names_of(save.saved);
    std::string text = "quillon: settings saved: " + saved + "\n";
    for (const files::refused_write& r : save.refused)
        text += "quillon: not saved: " + r.path + ": " + r.reason + "\n";
    if (save.units_kept)
        text += std::string("quillon: the units were not changed: the settings files stay in ") + unit_name(units) +
                ", as a new unit is saved only when every file can take it\n";
    return text;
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
