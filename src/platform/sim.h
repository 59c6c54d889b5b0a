// The simulated machine behind the `sim` port: four axes driven by step and
// direction lines, a limit switch at each end of every axis's travel, an
// E-stop/hold input the operator toggles, and four output lines.
//
// Layout: each carriage travels from 0 to its `length` (the working length
// of the configuration); the limit input of the axis reads as pressed while
// the carriage is beyond either end (position < 0 or > length), so homing
// towards either end finds a switch. A fresh machine stands in the middle
// of its travel. An axis with a length of 0 or less has no switches.
//
// It sees only raw register values, as a real port would: the hardware
// inversions (status bit 7, control bits 0, 1 and 3) are applied here the
// way the port's electronics would apply them.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/port.h"
#include "platform/vcd.h"

class TickSource;

struct sim_axis_wiring {
    std::uint8_t step_mask;   // data register mask of the step line; 0 = not wired
    std::uint8_t dir_mask;    // data register mask of the direction line
    bool step_on_rise;        // a step is the low-to-high edge (else high-to-low)
    bool dir_high_positive;   // a high direction line means positive motion
    std::uint8_t limit_mask;  // status register mask of the limit input; 0 = not wired
    bool limit_trips_high;    // the limit pin is high while a switch is pressed
    double per_step;          // travel per motor step, unit
    double length;            // travel between the two switches, unit; <= 0 = no switches
    double shortest_pulse;    // s a step pulse must last for the driver to take it; 0 = any
};

struct sim_wiring {
    sim_axis_wiring axis[4];       // X, Y, Z, auxiliary
    std::uint8_t estop_mask;       // status register mask of the E-stop/hold input
    bool estop_trips_high;         // the E-stop pin is high while pressed
    std::uint8_t output_mask[4];   // control register masks of outputs 1..4
};

// The factory wiring: steps on data bits 0..3, directions on 4..7, limits
// on status bits 3..6, E-stop on bit 7, outputs on control bits 0..3, every
// polarity high, 0.01 unit per step and no switches.
sim_wiring factory_sim_wiring();

class SimMachine final : public ParallelPort {
public:
    static constexpr int axes = 4;

    explicit SimMachine(const sim_wiring& wiring = factory_sim_wiring());

    // ParallelPort: raw register values.
    std::uint8_t read_status() override;
    std::uint8_t read_control() override { return control_; }
    void write_control(std::uint8_t value) override;
    void write_data(std::uint8_t value) override;

    // New wiring, for example after the configuration was edited. The
    // carriages stay where they are and keep their step counts; an axis that
    // took over another's step and direction lines takes over its carriage.
    void set_wiring(const sim_wiring& wiring);
    const sim_wiring& wiring() const { return wiring_; }
    // Where the trace takes its times from; none = time 0.
    void set_clock(const TickSource* clock) { clock_ = clock; }

    // The operator's E-stop/hold button. Safe to call from any thread.
    void toggle_estop() {
        bool pressed = estop_pressed_.load();
        while (!estop_pressed_.compare_exchange_weak(pressed, !pressed)) {
        }
    }
    void set_estop(bool pressed) { estop_pressed_.store(pressed); }
    bool estop_pressed() const { return estop_pressed_.load(); }

    double position(int axis) const { return position_[axis]; }  // unit, 0 = low switch
    void set_position(int axis, double position);
    // Motor steps: net (positive minus negative) and each way.
    long net_steps(int axis) const { return forward_[axis] - backward_[axis]; }
    long steps_forward(int axis) const { return forward_[axis]; }
    long steps_backward(int axis) const { return backward_[axis]; }
    // Steps whose active edge came in the same write as a change of that
    // axis's direction line: a real driver may take them the wrong way.
    long direction_races(int axis) const { return races_[axis]; }
    // Step pulses that came back to rest sooner than the wiring's
    // shortest_pulse, by the clock (none without one): a real driver may
    // miss them. Each is still counted as a step.
    long short_pulses(int axis) const { return short_pulses_[axis]; }
    // The length of the axis's last step pulse, s; 0 before the first.
    double last_pulse(int axis) const { return last_pulse_[axis]; }
    bool limit_pressed(int axis) const;
    void reset_counts();

    // Pin levels at the connector (1 = high), by register bit.
    std::uint8_t data_levels() const { return data_; }
    std::uint8_t status_levels() const;
    std::uint8_t control_levels() const { return control_ ^ db25::control_inverted; }

    // Records every pin change from now on; false with a reason when the
    // file cannot be created.
    bool start_trace(const std::string& path, std::string* error);
    bool stop_trace() { return trace_.close(); }

private:
    void count_step(int axis, std::uint8_t before, std::uint8_t after);
    void end_pulse(int axis);
    void refresh_limit_levels();
    void trace_levels();
    std::int64_t trace_time() const;

    sim_wiring wiring_;
    std::uint8_t data_ = 0;                        // data register, = pin levels
    std::uint8_t control_ = db25::control_inverted;  // raw; all four output pins low
    std::atomic<bool> estop_pressed_{false};
    double position_[axes];                        // unit
    // Status pin levels with every limit input driven as the carriages
    // stand and the rest floating high; worked out again whenever a switch
    // changes, since the step loop reads the inputs every tick.
    std::uint8_t limit_levels_ = db25::status_inputs;
    long forward_[axes] = {};
    long backward_[axes] = {};
    long races_[axes] = {};
    long short_pulses_[axes] = {};
    double pulse_start_[axes] = {-1, -1, -1, -1};  // s, clock time of the active edge of the open pulse; < 0 = none
    double last_pulse_[axes] = {};   // s
    const TickSource* clock_ = nullptr;
    VcdTrace trace_;
    std::uint32_t traced_ = 0;  // data | status << 8 | control << 16 levels last written to the trace
};
