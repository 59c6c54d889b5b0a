// The machine's signals as pin levels: the port hardware inverts some
// register bits, and this is the one place that undoes and reapplies that.

#include "kernel/kernel.h"
#include "platform/port.h"
#include "platform/sim.h"

namespace {

struct port_state {
    ParallelPort* port;  // the port the kernel drives; none = the built-in simulator
};
port_state port_io{nullptr};

constexpr int output_lines = 0x0F;  // control bits 0..3

ParallelPort& built_in_simulator() {
    static SimMachine machine;
    return machine;
}

void write_output_levels(std::uint8_t levels) {
    machine_port().write_control(static_cast<std::uint8_t>(levels ^ db25::control_inverted));
}

std::uint8_t output_levels() { return machine_port().read_control() ^ db25::control_inverted; }

}  // namespace

void use_port(ParallelPort* port) { port_io.port = port; }

ParallelPort& machine_port() { return port_io.port ? *port_io.port : built_in_simulator(); }

int status_snapshot() { return (machine_port().read_status() & db25::status_inputs) ^ db25::status_inverted; }

void clear_data_bits(const hard_setup*) { write_data_register(0); }

void write_data_register(unsigned char value) { machine_port().write_data(value); }

// Only the four output lines are touched: the upper control bits switch the
// port's interrupt and turn the data lines into inputs, which a stray mask
// from a hand-edited configuration must never do.
void set_io_bit(const hard_setup*, int bit) {
    write_output_levels(static_cast<std::uint8_t>(output_levels() | (bit & output_lines)));
}

void clear_io_bit(const hard_setup*, int bit) {
    write_output_levels(static_cast<std::uint8_t>(output_levels() & ~(bit & output_lines)));
}

void switch_output(const hard_setup* hard_config, int output, bool on) {
    const int masks[] = {hard_config->io1_bit, hard_config->io2_bit, hard_config->io3_bit, hard_config->io4_bit};
    const int on_levels[] = {hard_config->io1_on, hard_config->io2_on, hard_config->io3_on, hard_config->io4_on};
    if (output < 1 || output > 4) return;
    bool high = on == (on_levels[output - 1] == 1);
    if (high)
        set_io_bit(hard_config, masks[output - 1]);
    else
        clear_io_bit(hard_config, masks[output - 1]);
}
