// The console's life: taking over the terminal, start-up in its order, the
// main loop, and the saves at the end.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "control/control.h"
#include "dryrun/dryrun.h"
#include "gcode/gcode.h"
#include "gcode/runner.h"
#include "kernel/kernel.h"
#include "operator/operator.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/terminal.h"
#include "setup/setup.h"
#include "utilities/utilities.h"

namespace {

void show_startup_box() {
    video::full_window();
    video::text_attr(0x07);
    video::clear();
    video::show_cursor(false);
    box(20, 4, 60, 19, 7, 15, 15, 1);
    video::print_at(17, 5, "QUILLON");
    video::print_at(5, 7, "Stepper-Motor Machine Controller");
    video::print_at(15, 9, "Version %s", QUILLON_VERSION);
    video::print_at(12, 12, "Starting the machine");
    video::full_window();
    terminal::show_now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

// A save of the settings files that a crash cut short after its change
// record stood is completed, so that the files agree on one unit; what any
// other save cut short left are temporary files, removed. False when the
// save could not be completed.
bool finish_interrupted_saves() {
    std::vector<std::string> completed;
    const bool finished = files::finish_interrupted_save(".", &completed);
    for (const char* name : {"SETUP.INI", "SCREEN.INI", "GCODE.INI", files::change_record})
        files::remove_stale_temporaries(name);
    files::remove_stale_temporaries("CONFIG", ".CFG");
    return finished;
}

// Why the file was refused, in at most 34 characters.
std::string refusal_reason(const load_report& report) {
    switch (report.outcome) {
    case load_outcome::malformed: return "Line " + std::to_string(report.line) + " Is Not Valid";
    case load_outcome::not_a_file: return "It Is Not A Plain File";
    case load_outcome::too_large: return "It Is Too Large";
    default: return "It Cannot Be Read";
    }
}

// Tells the operator that a settings file was refused, so its settings are
// not in force, and keeps a copy of it beside it: the next save replaces the
// file itself with the settings in force. DEFAULTS.DEF is never written, so
// it needs no copy.
void tell_refused(const refused_file& file) {
    std::string kept = std::strcmp(file.name, "DEFAULTS.DEF") == 0 ? "" : files::keep_refused(file.name);
    video::cell saved[video::area_cells(18, 9, 63, 17)];
    video::save_rect(18, 9, 63, 17, saved);
    box(18, 9, 63, 17, 4, 0, 15, 15);
    video::text_color(142);
    video::print_at(10, 1, "<<Settings File Refused>>");
    video::text_color(15);
    video::print_at(4, 3, "%s Is Not Used:", file.name);
    video::print_at(4, 4, "%s", refusal_reason(file.report).c_str());
    if (!kept.empty()) video::print_at(4, 5, "Kept As %s", kept.c_str());
    video::print_at(4, 7, "<Any Key>");
    get_key();
    video::restore_rect(18, 9, 63, 17, saved);
    video::full_window();
}

// A note about the tick (no real-time scheduling, for example) goes into the
// listing panel, which stands empty until a program is loaded.
void show_notice(const std::string& notice) {
    constexpr int width = 36;
    video::full_window();
    video::text_color(14);
    video::text_background(0);
    int row = 4;
    for (size_t at = 0; at < notice.size() && row <= 8; ++row) {
        size_t end = at + width >= notice.size() ? notice.size() : notice.rfind(' ', at + width);
        if (end == std::string::npos || end <= at) end = at + width;
        video::print_at(43, row, "%s", notice.substr(at, end - at).c_str());
        at = end;
        while (at < notice.size() && notice[at] == ' ') ++at;
    }
}

// How far a tap jogs depends on where key releases come from: the operator
// is told once, before the usual help line takes the message line.
void show_key_source() {
    message(key_source_line().c_str());
    terminal::show_now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
}

}  // namespace

std::string key_source_line() { return std::string("Keys: ") + keys::source_name(keys::current_source()); }

void report_in_box(const char* title, const std::string& text) {
    video::cell saved[dialog_cells];
    open_dialog(saved);
    if (*title) {
        video::text_color(142);
        video::print_at(10, 1, "%s", title);
        video::text_color(15);
    }
    video::print_at(4, 3, "%s", text.c_str());
    video::print_at(4, 4, "            <Any Key>");
    get_key();
    close_dialog(saved);
}

bool start_console(console_state* c, std::string* error) {
    // a program's mode codes show on this console's control screen
    interpreter.show_modes = GMTtext;
    show_startup_box();
    const bool save_finished = finish_interrupted_saves();
    c->msg = 1;
    refused_files refusals;
    if (!start_machine_state(c, error, &refusals)) return false;
    c->saved_units = c->software.units;
    c->saved_a_units = c->software.a_units;
    control_screen(&c->software, &c->pt, &c->ctrl, &c->gcode);
    drain_type_ahead();
    if (!save_finished)
        report_in_box("<<Settings Save Unfinished>>", std::string("See ") + files::change_record);
    for (const refused_file& file : refusals) tell_refused(file);
    message("Welcome...F1 For Help.");
    // keys typed while the key source is on show are meant for the screen
    // the operator sees: they wait for the main loop
    show_key_source();
    message("Alt-(F,S,O,H) or F1 For Help.");
    video::save_rect(43, 17, 78, 17, c->buffer3);
    show_notice(machine_io_notice());
    return true;
}

bool finish_console(console_state* c, std::string* report) {
    cancel_job_check();
    end_realtime();
    close_program();
    // GCODE.INI too: a units change by key or by a program's G20/G21 must
    // reach every file that holds lengths; what was not saved is told over
    // the control screen, before it goes
    const exit_save save = save_at_exit(c);
    *report = exit_save_report(save, c->software.units);
    video::full_window();
    video::text_attr(0x07);
    video::show_cursor(true);
    video::clear();
    return save.refused.empty();
}

int console_main(const run_options& options) {
    // a program that cannot be read is said before the terminal is taken
    if (!options.program.empty() && !open_program(options.program_path)) {
        std::fprintf(stderr, "quillon: cannot read the program %s\n", options.program.c_str());
        return 1;
    }
    close_program();
    terminal::hold_signals();
    // a signal or a closed terminal stops any motion at once, with its
    // deceleration, so that the console can leave as after a confirmed exit
    terminal::set_end_handler(request_motion_end);
    std::string error;
    hard_setup factory_hardware;
    soft_setup factory_software;
    define_data(&factory_hardware, &factory_software);
    // the key source may need to talk to the terminal before curses takes it
    if (!start_machine_io(options, &factory_hardware, &error)) {
        std::fprintf(stderr, "quillon: %s\n", error.c_str());
        return 1;
    }
    if (!terminal::start(&error)) {
        std::string ignored;
        stop_machine_io(&ignored);
        std::fprintf(stderr, "quillon: %s\n", error.c_str());
        return 1;
    }
    static console_state console;  // for the whole run; machine state stays off the heap
    console.tick_cap = options.tick_rate;
    // the program's own executable checks the programs it loads
    enable_job_checks("/proc/self/exe");
    bool started = start_console(&console, &error);
    std::string save_report;
    bool saved = true;
    if (started && !options.program.empty() && load_program_path(&console, options.program_path))
        control_text(&console.software, &console.pt, &console.ctrl, &console.gcode);
    if (started) {
        run_main_loop(&console);
        saved = finish_console(&console, &save_report);
    }
    terminal::stop();
    std::string io_error;
    bool io_closed = stop_machine_io(&io_error);
    if (!started) std::fprintf(stderr, "quillon: %s\n", error.c_str());
    std::fputs(save_report.c_str(), stderr);
    if (!io_closed) std::fprintf(stderr, "quillon: %s\n", io_error.c_str());
    if (std::uint64_t lost = ticks_lost_in_motion())
        std::fprintf(stderr, "quillon: %llu ticks lost during motion since start-up\n",
                     static_cast<unsigned long long>(lost));
    return started && saved && io_closed ? 0 : 1;
}
