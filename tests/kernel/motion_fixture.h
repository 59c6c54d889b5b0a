// The kernel against the simulated machine in virtual time: a sim wired as
// the configuration says, a virtual tick that can fire scripted events
// (keys, E-stop) at given ticks, and a port between them that watches the
// pin sequence for what a driver would not accept.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "definitions.h"
#include "kernel/kernel.h"
#include "platform/keys.h"
#include "platform/port.h"
#include "platform/sim.h"
#include "platform/tick.h"
#include "setup/setup.h"

// The virtual tick with a script of actions, each run once its tick came.
class ScriptedTick final : public TickSource {
public:
    void start(double frequency_hz) override { clock_.start(frequency_hz); }
    void stop() override { clock_.stop(); }
    void hold(double seconds) override { clock_.hold(seconds); }
    void wait() override {
        clock_.wait();
        ++ticks_;
        while (next_ < script_.size() && script_[next_].tick <= ticks_) script_[next_++].action();
        if (observer_) observer_();
    }
    double now() const override { return clock_.now(); }
    std::uint64_t overruns() const override { return lost_; }
    bool due() const override { return true; }
    // Claiming real time makes the step loop take every tick, as it must
    // when the ticks are real.
    bool real_time() const override { return every_tick_taken_; }
    void take_every_tick(bool taken) { every_tick_taken_ = taken; }

    long ticks() const { return ticks_; }
    // Counts `count` ticks as lost, as a real-time source that came back late.
    void lose(std::uint64_t count) { lost_ += count; }
    // Runs `action` at the end of the wait for tick `tick` (counted from the
    // creation of the source); actions must be added in tick order.
    void at(long tick, std::function<void()> action) { script_.push_back({tick, std::move(action)}); }
    // Runs `action` `delay` ticks from now.
    void after(long delay, std::function<void()> action) { at(ticks_ + delay, std::move(action)); }
    // Runs `observer` at the end of every wait from now on; none = no more.
    void every_tick(std::function<void()> observer) { observer_ = std::move(observer); }
    // Waits until every scripted action has run.
    void run_script() {
        while (next_ < script_.size()) wait();
    }

private:
    struct scripted {
        long tick;
        std::function<void()> action;
    };
    VirtualTick clock_;
    long ticks_ = 0;
    std::uint64_t lost_ = 0;
    std::vector<scripted> script_;
    std::size_t next_ = 0;
    std::function<void()> observer_;
    bool every_tick_taken_ = false;
};

// Passes everything to the sim and checks every data write: an axis makes
// at most one step pulse per tick, back at rest within the tick it began
// in, and its direction line never changes in the tick of its step.
class WatchedPort final : public ParallelPort {
public:
    WatchedPort(SimMachine& sim, const ScriptedTick& clock) : sim_(sim), clock_(clock) {}
    std::uint8_t read_status() override { return sim_.read_status(); }
    std::uint8_t read_control() override { return sim_.read_control(); }
    void write_control(std::uint8_t value) override { sim_.write_control(value); }
    void write_data(std::uint8_t value) override {
        const sim_wiring& w = sim_.wiring();
        const std::uint8_t before = sim_.data_levels();
        const long now = clock_.ticks();
        for (int a = 0; a < SimMachine::axes; ++a) {
            const std::uint8_t step = w.axis[a].step_mask, dir = w.axis[a].dir_mask;
            if ((before ^ value) & dir) {
                if (last_step_tick_[a] == now) ++hasty_directions_[a];
                last_turn_tick_[a] = now;
            }
            if (!((before ^ value) & step)) continue;
            if (static_cast<bool>(value & step) == w.axis[a].step_on_rise) {
                if (last_step_tick_[a] == now) ++double_steps_[a];
                if (last_turn_tick_[a] == now) ++hasty_directions_[a];
                last_step_tick_[a] = now;
                pulse_open_[a] = true;
                step_ticks_[a].push_back(now);
            } else if (pulse_open_[a]) {
                if (last_step_tick_[a] != now) ++held_pulses_[a];
                pulse_open_[a] = false;
            }
        }
        // A write that moves no step line opens a segment: its direction byte.
        const std::uint8_t steps = w.axis[0].step_mask | w.axis[1].step_mask | w.axis[2].step_mask | w.axis[3].step_mask;
        if (!((before ^ value) & steps)) ++quiet_writes_;
        ++writes_;
        log_.push_back({now, value});
        sim_.write_data(value);
    }

    // One write of the data register and the tick it came in.
    struct write {
        long tick;
        std::uint8_t value;
        bool operator==(const write&) const = default;
    };

    // Steps of an axis in a tick that already had one.
    long double_steps(int axis) const { return double_steps_[axis]; }
    // Pulses that came back to rest in a later tick than they began in.
    long held_pulses(int axis) const { return held_pulses_[axis]; }
    // Direction changes in the tick of a step of the axis, and steps in the
    // tick of a direction change.
    long hasty_directions(int axis) const { return hasty_directions_[axis]; }
    long quiet_writes() const { return quiet_writes_; }
    long writes() const { return writes_; }
    // Every write since the last reset.
    const std::vector<write>& log() const { return log_; }
    // Ticks of every step (active edge) of an axis since the last reset.
    const std::vector<long>& step_ticks(int axis) const { return step_ticks_[axis]; }
    void reset() {
        for (int a = 0; a < SimMachine::axes; ++a) {
            double_steps_[a] = held_pulses_[a] = hasty_directions_[a] = 0;
            step_ticks_[a].clear();
        }
        quiet_writes_ = writes_ = 0;
        log_.clear();
    }

private:
    SimMachine& sim_;
    const ScriptedTick& clock_;
    long last_step_tick_[SimMachine::axes] = {-1, -1, -1, -1};
    long last_turn_tick_[SimMachine::axes] = {-1, -1, -1, -1};
    long double_steps_[SimMachine::axes] = {};
    long held_pulses_[SimMachine::axes] = {};
    bool pulse_open_[SimMachine::axes] = {};
    long hasty_directions_[SimMachine::axes] = {};
    std::vector<long> step_ticks_[SimMachine::axes];
    long quiet_writes_ = 0;
    long writes_ = 0;
    std::vector<write> log_;
};

// The simulator wired exactly as `h` describes the machine; `length` is the
// travel between the two switches of every axis (0 = no switches).
inline sim_wiring wiring_for(const hard_setup& h, double length = 0) {
    sim_wiring w = wiring_of(&h);
    for (sim_axis_wiring& axis : w.axis) axis.length = length;
    return w;
}

class MotionTest : public ::testing::Test {
protected:
    void SetUp() override {
        define_data(&hardware, &software);
        clock.start(1.0 / software.dt);
        sim.set_wiring(wiring_for(hardware));
        sim.set_clock(&clock);
        use_port(&port);
        use_tick_source(&clock);
        reset_motion_state();
        key.store(0);
        jogging.store(0);
        ending.store(0);
        clear_data_bits(&hardware);
        port.reset();
    }
    void TearDown() override {
        ending.store(0);
        restore_key();
        for (int code = 1; code < 0x80; ++code)
            if (keys::held(code)) keys::deliver_raw(code | 0x80);
        use_port(nullptr);
        use_tick_source(nullptr);
        for (int a = 0; a < SimMachine::axes; ++a) {
            EXPECT_EQ(port.double_steps(a), 0) << "axis " << a << " made two steps in one tick";
            EXPECT_EQ(port.held_pulses(a), 0) << "axis " << a << " held a pulse past its tick";
            EXPECT_EQ(port.hasty_directions(a), 0) << "axis " << a << " turned in the tick of its step";
            EXPECT_EQ(sim.direction_races(a), 0) << "axis " << a;
            EXPECT_EQ(sim.short_pulses(a), 0) << "axis " << a << " made a pulse shorter than the set length";
        }
    }

    // Starts over as after start-up, between two moves of one test: the
    // kernel's state fresh, the lines low (in a tick of their own, so no
    // pulse is cut short), the counts and the position at 0.
    void restart() {
        wait_tick();
        reset_motion_state();
        clear_data_bits(&hardware);
        wait_tick();
        sim.reset_counts();
        port.reset();
        world = pos{};
        cur_speed = 0;
    }

    // Rewires the sim after a test changed the machine's settings.
    void rewire(double length = 0) { sim.set_wiring(wiring_for(hardware, length)); }

    float per_step(int axis) const { return axis_of(&hardware, axis).per_step; }
    // The motor's travel from where the test began, unit.
    double motor(int axis) const { return sim.net_steps(axis) * double(per_step(axis)); }

    // A coordinated line with no successor at `feed`.
    int line(double x, double y, double z, double a, float feed) {
        sp_limit = feed;
        return move(&hardware, &software, &world, &cur_speed, &sp_limit, x, y, z, a, 0, element_line, 0, 0, 0, 0,
                    0, 0);
    }

    // One straight segment of the step generator at `feed` (< 0 independent).
    int segment(double x, double y, double z, double a, float feed, float end_sq = 0) {
        sp_limit = feed;
        return move_machine(&hardware, &software, &world, &cur_speed, &sp_limit, end_sq, x, y, z, a,
                            total_vect(x, y, z, a));
    }

    void press(int code) { keys::deliver_raw(code); }
    void release(int code) { keys::deliver_raw(code | 0x80); }
    double seconds() const { return clock.now(); }

    hard_setup hardware{};
    soft_setup software{};
    SimMachine sim;
    ScriptedTick clock;
    WatchedPort port{sim, clock};
    pos world{};
    float cur_speed = 0;
    float sp_limit = 1;
};

// Inside a MotionTest: the motor's step count is within half a step of
// `where` (unit), so it has not drifted from the net distance.
#define EXPECT_MOTOR_AT(axis, where) \
    EXPECT_NEAR(double(sim.net_steps(axis)), (where) / double(per_step(axis)), 0.5 + 1e-6) << "axis " << (axis)
