// The console's life: taking over the terminal, start-up in its order, the
// main loop, and the saves at the end.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "control/control.h"
#include "gcode/runner.h"
#include "kernel/kernel.h"
#include "operator/operator.h"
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

// Both points at 0 and the run-control state of a fresh start: no program,
// fast jog, machine coordinates, absolute positioning.
void set_start_values(console_state* c) {
    c->pt = pos{};
    c->world = pos{};
    c->ctrl = control{};
    std::strcpy(c->ctrl.file, "NONE");
    c->ctrl.pty = 1;
    c->msg = 1;
}

// The active coordinate system indexes the offset tables: a hand-edited
// SCREEN.INI with another number falls back to machine coordinates.
void keep_known_coordinate_system(control* ctrl) {
    if (ctrl->cs < 0 || ctrl->cs > 6) ctrl->cs = 0;
}

void measure_tick(console_state* c) {
    begin_realtime(&c->software, 10000);
    c->slow_freq = guage(&c->software);
    c->fast_freq = 2 * c->slow_freq;
    end_realtime();
}

void load_defaults_and_setup(console_state* c) {
    load_setup(&c->hardware, &c->software, "<DEFAULT>");
    load_setup(&c->hardware, &c->software, "SETUP.INI");
}

void load_gcode_settings(gcode_setup* gcode) {
    for (auto& description : gcode->tool_dis) std::strcpy(description, "NONE");
    load_gcode_setup(gcode);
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

void outputs_off(const hard_setup* hardware) {
    for (int output = 1; output <= 4; ++output) switch_output(hardware, output, false);
}

// Tells the operator which settings files could not be written (at most 22
// characters of names), while the screen is still there to show it.
void report_unsaved(const char* names) {
    video::cell saved[dialog_cells];
    video::save_rect(dialog_left, dialog_top, dialog_right, dialog_bottom, saved);
    dialog_box();
    video::text_color(142);
    video::print_at(10, 1, "<<Settings Not Saved>>");
    video::text_color(15);
    video::print_at(4, 3, "Not Saved: %s", names);
    video::print_at(4, 4, "            <Any Key>");
    get_key();
    video::restore_rect(dialog_left, dialog_top, dialog_right, dialog_bottom, saved);
    video::full_window();
}

}  // namespace

void start_tick(console_state* c) {
    begin_realtime(&c->software, c->software.update_after == 1 ? c->fast_freq : c->slow_freq);
}

bool start_console(console_state* c, std::string* error) {
    show_startup_box();
    if (!start_machine_state(c, error)) return false;
    control_screen(&c->software, &c->pt, &c->ctrl, &c->gcode);
    drain_type_ahead();
    message("Welcome...F1 For Help.");
    message("Alt-(F,S,O,H) or F1 For Help.");
    video::save_rect(43, 17, 78, 17, c->buffer3);
    show_notice(machine_io_notice());
    return true;
}

bool start_machine_state(console_state* c, std::string* error) {
    set_start_values(c);
    load_screen_setup(&c->world, &c->pt, &c->ctrl);
    keep_known_coordinate_system(&c->ctrl);
    define_data(&c->hardware, &c->software);
    measure_tick(c);
    load_defaults_and_setup(c);
    start_tick(c);
    // again, now that the reader's speed limits see the tick's period
    load_defaults_and_setup(c);
    // the port and the simulated machine follow the loaded configuration
    if (!refresh_machine_io(&c->hardware, &c->software, error)) return false;
    load_gcode_settings(&c->gcode);
    clear_data_bits(&c->hardware);
    outputs_off(&c->hardware);
    return true;
}

bool finish_console(console_state* c, std::string* unsaved) {
    end_realtime();
    video::full_window();
    video::text_attr(0x07);
    video::show_cursor(true);
    video::clear();
    close_program();
    bool setup_saved = save_setup(&c->hardware, &c->software, "SETUP.INI");
    bool screen_saved = save_screen_setup(&c->world, &c->pt, &c->ctrl);
    if (setup_saved && screen_saved) return true;
    *unsaved = !setup_saved && !screen_saved ? "SETUP.INI, SCREEN.INI" : setup_saved ? "SCREEN.INI" : "SETUP.INI";
    report_unsaved(unsaved->c_str());
    return false;
}

int console_main(const run_options& options) {
    // a program that cannot be read is said before the terminal is taken
    if (!options.program.empty() && !open_program(options.program_path)) {
        std::fprintf(stderr, "quillon: cannot read the program %s\n", options.program.c_str());
        return 1;
    }
    close_program();
    terminal::hold_signals();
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
    bool started = start_console(&console, &error);
    std::string unsaved;
    bool saved = true;
    if (started && !options.program.empty() && load_program_path(&console, options.program_path))
        control_text(&console.software, &console.pt, &console.ctrl, &console.gcode);
    if (started) {
        run_main_loop(&console);
        saved = finish_console(&console, &unsaved);
    }
    terminal::stop();
    std::string io_error;
    bool io_closed = stop_machine_io(&io_error);
    if (!started) std::fprintf(stderr, "quillon: %s\n", error.c_str());
    if (!saved) std::fprintf(stderr, "quillon: could not write %s; the settings of this run are lost\n", unsaved.c_str());
    if (!io_closed) std::fprintf(stderr, "quillon: %s\n", io_error.c_str());
    return started && saved && io_closed ? 0 : 1;
}
