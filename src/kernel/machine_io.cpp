// Opening the machine I/O the command line chose, and keeping the simulated
// machine wired as the configuration says.

#include <cmath>
#include <numbers>

#include "kernel/kernel.h"
#include "platform/keys.h"
#include "platform/port_backends.h"
#include "platform/sim.h"
#include "platform/tick.h"

namespace {

enum class port_kind { sim, direct, ppdev };

// All three back ends live side by side in this one static object; open_port hands only the chosen
// one to use_port, and `kind` records which, so that refresh_machine_io and the simulator views
// know what is attached.
struct machine_io_state {
    port_kind kind = port_kind::sim;
    SimMachine sim;
    DirectPort direct;
    PpdevPort ppdev;
    VirtualTick virtual_tick;
    RealtimeTick realtime_tick;
    bool realtime = false;     // the real-time tick is in use
    // Zero means no configuration has been applied since start-up: refresh_machine_io then places
    // the carriages in the middle, and convert_positions skips conversion.
    int units = 0;             // X, Y, Z unit the simulator's positions are in; 0 = not wired yet
    int a_units = 0;           // auxiliary unit of its positions
};
machine_io_state io;

// Length of one unit in millimetres, or in degrees for the rotary units.
double unit_size(int units) {
    // Any other code, 0 and 2 included, counts as millimetres. Worked example: 2 inches becomes 2
    // × 25.4 / 1 = 50.8 mm when the units change from 1 to 0.
    switch (units) {
    case 1: return 25.4;               // inch
    case 3: return 1.0;                // degree
    case 4: return 180 / std::numbers::pi;  // radian
    default: return 1.0;               // millimetre
    }
}

bool rotary(int units) { return units == 3 || units == 4; }

sim_axis_wiring axis_wiring(int sbit, int dbit, int lbit, int act_step, int pdir, int ltrip, float per_step,
                            float len, float step_pulse) {
    // A flag of 1 becomes true and any other value false; the bit masks are cut to eight bits, and
    // the pulse length is scaled by 1e-6.
    return sim_axis_wiring{static_cast<std::uint8_t>(sbit), static_cast<std::uint8_t>(dbit), act_step == 1,
                           pdir == 1, static_cast<std::uint8_t>(lbit), ltrip == 1, per_step, len,
                           step_pulse * 1e-6};
}


// The carriages do not move when the configuration changes its units: their
// positions are converted, and an auxiliary axis that turns from linear to
// rotary (or back) starts again in the middle of its travel.
void convert_positions(const hard_setup* h, const soft_setup* s) {
    // The carriages keep their physical place, so only the number changes. Example: X at 50.8 in
    // millimetres reads 2 after a switch to inches.
    if (io.units != 0 && io.units != s->units)
        for (int a = 0; a < 3; ++a) io.sim.set_position(a, io.sim.position(a) * unit_size(io.units) / unit_size(s->units));
    if (io.a_units != 0 && io.a_units != s->a_units) {
        // A linear position has no rotary meaning, and a rotary one has no linear meaning. When
        // the kind changes, the A carriage goes to half of len_a instead, or to 0 when len_a is
        // not positive.
        if (rotary(io.a_units) == rotary(s->a_units))
            io.sim.set_position(3, io.sim.position(3) * unit_size(io.a_units) / unit_size(s->a_units));
        else
            io.sim.set_position(3, h->len_a > 0 ? h->len_a / 2 : 0);
    }
    // Recorded so that the next configuration is converted from these units.
    io.units = s->units;
    io.a_units = s->a_units;
}

void place_in_the_middle(const hard_setup* h) {
    const float lengths[] = {h->len_x, h->len_y, h->len_z, h->len_a};
    // An axis with no positive travel length starts at 0.
    for (int a = 0; a < 4; ++a) io.sim.set_position(a, lengths[a] > 0 ? lengths[a] / 2 : 0);
}

bool open_port(const machine_io_options& options, const hard_setup* hard_config, std::string* error) {
    // Only the simulator has an E-stop that Ctrl-E can toggle. Opening succeeds when no trace is
    // asked for; otherwise success depends on start_trace, which fills `error` on failure.
    if (options.port == "sim") {
        io.kind = port_kind::sim;
        use_port(&io.sim);
        keys::set_ctrl_e_handler(toggle_simulated_estop);
        return options.trace.empty() || io.sim.start_trace(options.trace, error);
    }
    // Every port other than the simulator ends up here, so --trace is refused for all hardware
    // ports.
    if (!options.trace.empty()) {
        *error = "--trace records the simulated machine; it cannot be used with --port " + options.port;
        return false;
    }
    if (options.port == "direct") {
        io.kind = port_kind::direct;
        // The address comes from the hardware configuration; refresh_machine_io reopens it when
        // that address changes.
        if (!io.direct.open(hard_config->port, error)) return false;
        use_port(&io.direct);
        return true;
    }
    io.kind = port_kind::ppdev;
    // Any other port text selects ppdev. Text longer than six characters gives the device path
    // after its sixth character; otherwise the default device is used.
    std::string device = options.port.size() > 6 ? options.port.substr(6) : "/dev/parport0";
    if (!io.ppdev.open(device, error)) return false;
    use_port(&io.ppdev);
    return true;
}

void open_tick(const machine_io_options& options) {
    // Without virtual time, the real-time tick is capped at the CPU share that request_realtime
    // granted.
    io.realtime = !options.virtual_time;
    if (io.realtime) {
        io.realtime_tick.limit_cpu_share(request_realtime().cpu_share);
        use_tick_source(&io.realtime_tick);
    } else {
        io.virtual_tick.set_speed(options.virtual_speed);
        use_tick_source(&io.virtual_tick);
    }
    // The simulator follows whichever tick source was just chosen. This runs before open_port can
    // attach the simulator as the port.
    io.sim.set_clock(&tick_source());
}

}  // namespace

sim_wiring wiring_of(const hard_setup* h) {
    sim_wiring w{};
    // The step polarity and the pulse length are shared by all four axes.
    w.axis[0] = axis_wiring(h->x_sbit, h->x_dbit, h->x_lbit, h->act_step, h->x_pdir, h->x_ltrip, h->x_per_step,
                            h->len_x, h->step_pulse);
    w.axis[1] = axis_wiring(h->y_sbit, h->y_dbit, h->y_lbit, h->act_step, h->y_pdir, h->y_ltrip, h->y_per_step,
                            h->len_y, h->step_pulse);
    w.axis[2] = axis_wiring(h->z_sbit, h->z_dbit, h->z_lbit, h->act_step, h->z_pdir, h->z_ltrip, h->z_per_step,
                            h->len_z, h->step_pulse);
    w.axis[3] = axis_wiring(h->a_sbit, h->a_dbit, h->a_lbit, h->act_step, h->a_pdir, h->a_ltrip, h->a_per_step,
                            h->len_a, h->step_pulse);
    w.estop_mask = static_cast<std::uint8_t>(h->e_bit);
    w.estop_trips_high = h->e_trip == 1;
    const int outputs[] = {h->io1_bit, h->io2_bit, h->io3_bit, h->io4_bit};
    for (int o = 0; o < 4; ++o) w.output_mask[o] = static_cast<std::uint8_t>(outputs[o]);
    return w;
}

bool start_machine_io(const machine_io_options& options, const hard_setup* hard_config, std::string* error) {
    // The units are reset to 0, so the first refresh_machine_io re-centres the carriages for the
    // loaded machine instead of converting their positions.
    io.sim.set_wiring(wiring_of(hard_config));
    place_in_the_middle(hard_config);
    io.units = io.a_units = 0;
    open_tick(options);
    std::string ignored;
    keys::set_repeat_delay(options.repeat_delay);
    // A failure to open tears down whatever was already started. The error from that teardown goes
    // into `ignored`, so the caller sees the first failure.
    if (!open_port(options, hard_config, error) || !keys::start_source(options.keys, error)) {
        stop_machine_io(&ignored);
        return false;
    }
    return true;
}

bool refresh_machine_io(const hard_setup* hard_config, const soft_setup* soft_config, std::string* error) {
    // The first configuration loaded describes the machine the carriages
    // belong to: they start in the middle of its travel, not of the
    // factory machine's that start-up opened the port with.
    if (io.units == 0) place_in_the_middle(hard_config);
    // Positions are converted with the old units before the new wiring is applied.
    convert_positions(hard_config, soft_config);
    io.sim.set_wiring(wiring_of(hard_config));
    // Only the direct port depends on a configured address; the simulator and ppdev keep what they
    // opened.
    if (io.kind == port_kind::direct && io.direct.base() != hard_config->port) {
        if (!io.direct.open(hard_config->port, error)) return false;
    }
    return true;
}

bool stop_machine_io(std::string* error) {
    // The key source, the port and the tick are detached before the back ends close. Both hardware
    // ports are closed whatever kind was open.
    keys::stop_source();
    keys::set_ctrl_e_handler(nullptr);
    use_port(nullptr);
    use_tick_source(nullptr);
    io.direct.close();
    io.ppdev.close();
    io.sim.set_clock(nullptr);
    // The only failure reported here is an incomplete trace.
    if (io.sim.stop_trace()) return true;
    *error = "the trace file could not be written completely";
    return false;
}

std::string machine_io_notice() {
    // Virtual time never warns, since no real-time grant was asked for.
    if (!io.realtime) return {};
    const realtime_grant& grant = request_realtime();
    if (grant.fifo_scheduled && grant.memory_locked) return {};
    // A missing FIFO scheduler is reported ahead of unlocked memory.
    if (!grant.fifo_scheduled) return "No real-time scheduling: step timing may jitter (see --latency-test).";
    return "Memory not locked: step timing may jitter (see --latency-test).";
}

bool simulated_machine(simulated_machine_view* view) {
    // With a hardware port, `view` is left untouched and the result is false.
    if (io.kind != port_kind::sim) return false;
    view->data_levels = io.sim.data_levels();
    view->status_levels = io.sim.status_levels();
    view->control_levels = io.sim.control_levels();
    view->estop_pressed = io.sim.estop_pressed();
    for (int a = 0; a < 4; ++a) {
        view->limit_pressed[a] = io.sim.limit_pressed(a);
        view->position[a] = io.sim.position(a);
        view->steps[a] = io.sim.net_steps(a);
        view->short_pulses[a] = io.sim.short_pulses(a);
    }
    return true;
}

void place_simulated_carriage(int axis, double position) {
    // With a hardware port, the call has no effect.
    if (io.kind == port_kind::sim) io.sim.set_position(axis, position);
}

void toggle_simulated_estop() { io.sim.toggle_estop(); }
