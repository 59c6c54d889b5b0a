// The machine's start-up without a screen: the records filled from the
// machine folder around measuring and starting the tick. The dry run starts
// with it alone; the console shows its start-up box before it and its
// control screen after it.
#include <cmath>
#include <cstring>
#include <string>

#include "dryrun/dryrun.h"
#include "gcode/gcode.h"
#include "kernel/kernel.h"
#include "operator/operator.h"
#include "platform/files.h"
#include "setup/setup.h"

namespace {

// Both points at 0 and the run-control state of a fresh start: no program,
// fast jog, machine coordinates, absolute positioning.
void set_start_values(machine_state* m) {
    m->pt = pos{};
    m->world = pos{};
    m->ctrl = control{};
    std::strcpy(m->ctrl.file, "NONE");
    m->ctrl.pty = 1;
}

// The active coordinate system indexes the offset tables: a hand-edited
// SCREEN.INI with another number falls back to machine coordinates.
void keep_known_coordinate_system(control* ctrl) {
    if (ctrl->cs < 0 || ctrl->cs > 6) ctrl->cs = 0;
}

void measure_tick(machine_state* m) {
    begin_realtime(&m->software, 10000);
    m->slow_freq = guage(&m->software);
    m->fast_freq = 2 * m->slow_freq;
    end_realtime();
}

void note(const char* name, const load_report& report, refused_files* refusals) {
    if (refusals && refused(report)) refusals->push_back({name, report});
}

// Notes what was refused when `refusals` is given: the second loading finds
// the same files.
void load_defaults_and_setup(machine_state* m, refused_files* refusals) {
    note("DEFAULTS.DEF", load_setup(&m->hardware, &m->software, "<DEFAULT>"), refusals);
    note("SETUP.INI", load_setup(&m->hardware, &m->software, "SETUP.INI"), refusals);
}

void load_gcode_settings(gcode_setup* gcode, refused_files* refusals) {
    for (auto& description : gcode->tool_dis) std::strcpy(description, "NONE");
    note("GCODE.INI", load_gcode_setup(gcode), refusals);
}

// The rate the console's tick runs at, for the dry run that times a job as
// this machine runs it. Losing it costs only the dry run's estimate: a
// failed write is let pass.
constexpr const char* tick_rate_file = "TICK.INI";

void keep_tick_rate(const soft_setup* software) {
    files::write_atomically(tick_rate_file, std::to_string(std::lround(1 / software->dt)) + "\n");
}

// The simulated carriages stand where the machine position puts them in the
// travel (its zero at the home, as a homed machine stands), so that the
// switches trip where the travel ends, as they would on the machine: the
// console's own run and the dry run (its check) meet the same switches.
void place_carriages(const machine_state* m) {
    const machine_travel t = travel_of(&m->hardware, &m->software);
    for (int axis = 0; axis < axis_count; ++axis)
        if (std::isfinite(t.low[axis])) place_simulated_carriage(axis, coordinate(m->world, axis) - t.low[axis]);
}

void outputs_off(const hard_setup* hardware) {
    for (int output = 1; output <= 4; ++output) switch_output(hardware, output, false);
}

}  // namespace

std::uint32_t kept_tick_rate() {
    std::string text;
    if (read_settings_file(tick_rate_file, &text).outcome != load_outcome::loaded) return 0;
    settings_reader reader(text);
    int rate = 0;
    const settings_field field{field_kind::integer, &rate, 0, 1, guage_cap};
    return reader.read(field) == read_status::ok ? static_cast<std::uint32_t>(rate) : 0;
}

void start_tick(machine_state* m) {
    std::uint32_t freq = m->software.update_after == 1 ? m->fast_freq : m->slow_freq;
    if (m->tick_cap != 0 && freq > m->tick_cap) freq = m->tick_cap;
    begin_realtime(&m->software, pulse_rate_limit(m->hardware.step_pulse, freq));
    if (!simulated_time()) keep_tick_rate(&m->software);
}

bool start_machine_state(machine_state* m, std::string* error, refused_files* refusals) {
    set_start_values(m);
    note("SCREEN.INI", load_screen_setup(&m->world, &m->pt, &m->ctrl), refusals);
    keep_known_coordinate_system(&m->ctrl);
    define_data(&m->hardware, &m->software);
    measure_tick(m);
    load_defaults_and_setup(m, refusals);
    start_tick(m);
    // again, now that the reader's speed limits see the tick's period
    load_defaults_and_setup(m, nullptr);
    // the port and the simulated machine follow the loaded configuration
    if (!refresh_machine_io(&m->hardware, &m->software, error)) return false;
    place_carriages(m);
    load_gcode_settings(&m->gcode, refusals);
    clear_data_bits(&m->hardware);
    outputs_off(&m->hardware);
    return true;
}
