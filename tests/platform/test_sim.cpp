#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "../support/temp_folder.h"
#include "platform/sim.h"
#include "platform/tick.h"

namespace {

constexpr std::uint8_t x_step = 1, x_dir = 16;

// Writes `pulses` full step pulses on X the way a driver sees them: the
// direction line set first, then the active edge, then the return edge.
void pulse_x(SimMachine& sim, bool dir_high, bool rest_high, int pulses) {
    std::uint8_t dir = dir_high ? x_dir : 0;
    std::uint8_t rest = rest_high ? x_step : 0;
    std::uint8_t active = rest_high ? 0 : x_step;
    sim.write_data(dir | rest);
    for (int i = 0; i < pulses; ++i) {
        sim.write_data(dir | active);
        sim.write_data(dir | rest);
    }
}

TEST(SimMachine, CountsStepsForBothStepAndDirectionPolarities) {
    struct polarity_case {
        bool step_on_rise;       // act_step 1
        bool dir_high_positive;  // x_pdir 1
        bool dir_high;
        long forward, backward;
    };
    const polarity_case cases[] = {
        {true, true, true, 7, 0},  {true, true, false, 0, 7},  {true, false, true, 0, 7},
        {true, false, false, 7, 0}, {false, true, true, 7, 0}, {false, true, false, 0, 7},
        {false, false, true, 0, 7}, {false, false, false, 7, 0},
    };
    for (const polarity_case& c : cases) {
        sim_wiring w = factory_sim_wiring();
        w.axis[0].step_on_rise = c.step_on_rise;
        w.axis[0].dir_high_positive = c.dir_high_positive;
        w.axis[0].per_step = 0.5;
        SimMachine sim(w);
        pulse_x(sim, c.dir_high, !c.step_on_rise, 7);
        SCOPED_TRACE(testing::Message() << "rise " << c.step_on_rise << " pdir " << c.dir_high_positive
                                        << " dir " << c.dir_high);
        EXPECT_EQ(sim.steps_forward(0), c.forward);
        EXPECT_EQ(sim.steps_backward(0), c.backward);
        EXPECT_DOUBLE_EQ(sim.position(0), 0.5 * static_cast<double>(c.forward - c.backward));
        EXPECT_EQ(sim.net_steps(1) + sim.net_steps(2) + sim.net_steps(3), 0) << "other axes stand";
        EXPECT_EQ(sim.direction_races(0), 0);
    }
}

TEST(SimMachine, ReturnEdgesAndDirectionChangesAloneAreNoSteps) {
    SimMachine sim;
    sim.write_data(x_dir);           // direction alone
    sim.write_data(x_dir | x_step);  // active edge: one step positive
    sim.write_data(x_step);          // direction alone
    sim.write_data(0);               // return edge
    EXPECT_EQ(sim.steps_forward(0), 1);
    EXPECT_EQ(sim.steps_backward(0), 0);
}

TEST(SimMachine, AStepInTheSameWriteAsADirectionChangeIsARace) {
    SimMachine sim;
    sim.write_data(x_dir | x_step);
    EXPECT_EQ(sim.direction_races(0), 1);
    EXPECT_EQ(sim.steps_forward(0), 1);
}

TEST(SimMachine, EveryAxisDecodesItsOwnLines) {
    SimMachine sim;
    // all four step lines together, Y and aux negative
    std::uint8_t dirs = 16 | 64;
    sim.write_data(dirs);
    for (int i = 0; i < 3; ++i) {
        sim.write_data(dirs | 0x0F);
        sim.write_data(dirs);
    }
    const long expected[] = {3, -3, 3, -3};
    for (int a = 0; a < 4; ++a) EXPECT_EQ(sim.net_steps(a), expected[a]) << "axis " << a;
}

TEST(SimMachine, SwitchesTripBeyondEachEndOfTheTravel) {
    sim_wiring w = factory_sim_wiring();
    w.axis[0].length = 2;
    w.axis[0].per_step = 0.5;
    SimMachine sim(w);
    EXPECT_DOUBLE_EQ(sim.position(0), 1.0) << "a fresh machine stands mid-travel";
    struct travel_case {
        bool dir_high;
        int pulses;
        double position;
        bool pressed;
    };
    // from 1: to 2 (the end, still clear), 2.5 (beyond), back to 0, then -0.5
    const travel_case moves[] = {{true, 2, 2.0, false}, {true, 1, 2.5, true}, {false, 5, 0.0, false},
                                 {false, 1, -0.5, true}};
    for (const travel_case& m : moves) {
        pulse_x(sim, m.dir_high, false, m.pulses);
        EXPECT_DOUBLE_EQ(sim.position(0), m.position);
        EXPECT_EQ(sim.limit_pressed(0), m.pressed) << "at " << m.position;
        EXPECT_EQ((sim.status_levels() & 8) != 0, m.pressed) << "X limit pin, trips high";
    }
    EXPECT_FALSE(sim.limit_pressed(3)) << "no length, no switches";
}

// The pins follow a carriage that is placed, or whose travel is rewired,
// as they follow one that steps.
TEST(SimMachine, SwitchesFollowACarriagePlacedOrRewired) {
    sim_wiring w = factory_sim_wiring();
    w.axis[0].length = 2;
    SimMachine sim(w);
    EXPECT_EQ(sim.status_levels() & 8, 0) << "mid-travel";
    sim.set_position(0, 3);
    EXPECT_EQ(sim.status_levels() & 8, 8) << "placed beyond the end";
    w.axis[0].length = 4;
    sim.set_wiring(w);
    EXPECT_EQ(sim.status_levels() & 8, 0) << "a longer travel takes it in";
    w.axis[0].limit_trips_high = false;
    sim.set_wiring(w);
    EXPECT_EQ(sim.status_levels() & 8, 8) << "a clear switch that trips low reads high";
}

TEST(SimMachine, EStopButtonDrivesItsPin) {
    sim_wiring w = factory_sim_wiring();
    w.estop_trips_high = false;  // a normally closed button pulls the pin low when pressed
    SimMachine sim(w);
    EXPECT_EQ(sim.status_levels() & 0x80, 0x80);
    sim.toggle_estop();
    EXPECT_TRUE(sim.estop_pressed());
    EXPECT_EQ(sim.status_levels() & 0x80, 0);
    EXPECT_EQ(sim.read_status() & 0x80, 0x80) << "the register bit is the pin inverted";
    sim.toggle_estop();
    EXPECT_FALSE(sim.estop_pressed());
}

TEST(SimMachine, RewiringKeepsTheCarriages) {
    SimMachine sim;
    pulse_x(sim, true, false, 4);
    sim_wiring w = factory_sim_wiring();
    w.axis[0].step_mask = 2;  // X now steps on data bit 1
    w.axis[1].step_mask = 1;
    sim.set_wiring(w);
    sim.write_data(x_dir | 2);
    EXPECT_EQ(sim.net_steps(0), 5);
    EXPECT_DOUBLE_EQ(sim.position(0), 0.05);
}

// A quarter turn about Z gives X the Y motor and Y the X motor running the
// other way round: the carriages go with their motors.
TEST(SimMachine, AxesThatTradeMotorsTradeCarriages) {
    sim_wiring w = factory_sim_wiring();
    w.axis[0].length = 10, w.axis[1].length = 6;
    SimMachine sim(w);
    pulse_x(sim, true, false, 30);  // X carriage from 5 to 5.3
    std::swap(w.axis[0], w.axis[1]);
    w.axis[1].dir_high_positive = !w.axis[1].dir_high_positive;
    sim.set_wiring(w);
    EXPECT_DOUBLE_EQ(sim.position(0), 3) << "X now drives the Y carriage";
    EXPECT_NEAR(sim.position(1), 10 - 5.3, 1e-9) << "Y drives the X carriage from its other end";
    EXPECT_EQ(sim.net_steps(1), -30);
}

TEST(SimMachine, TraceRecordsEveryPinChangeWithItsTime) {
    TempFolder folder;
    VirtualTick clock;
    clock.start(1000);
    SimMachine sim;
    sim.set_clock(&clock);
    std::string error;
    ASSERT_TRUE(sim.start_trace("run.vcd", &error)) << error;
    clock.wait();
    sim.write_data(x_step);  // at 1 ms
    clock.wait();
    sim.write_data(0);       // at 2 ms
    sim.write_control(0x0B ^ 0x04);  // output 3 high, at 2 ms
    clock.wait();
    sim.set_estop(true);
    sim.read_status();  // seen at 3 ms
    ASSERT_TRUE(sim.stop_trace());
    std::string vcd = TempFolder::read("run.vcd");
    EXPECT_NE(vcd.find("$timescale 1ns $end"), std::string::npos);
    EXPECT_NE(vcd.find("$var wire 1 ! X_STEP_pin2 $end"), std::string::npos);
    EXPECT_NE(vcd.find("$var wire 1 ) X_LIM_pin15 $end"), std::string::npos);
    EXPECT_NE(vcd.find("$var wire 1 - ESTOP_pin11 $end"), std::string::npos);
    EXPECT_NE(vcd.find("$var wire 1 0 OUT3_pin16 $end"), std::string::npos);
    std::string changes = vcd.substr(vcd.find("$enddefinitions"));
    EXPECT_NE(changes.find("#1000000\n1!\n#2000000\n0!\n10\n#3000000\n1-\n"), std::string::npos) << changes;
}

TEST(SimMachine, TraceThatCannotBeWrittenIsAnError) {
    SimMachine sim;
    std::string error;
    EXPECT_FALSE(sim.start_trace("/nonexistent-folder/run.vcd", &error));
    EXPECT_NE(error.find("/nonexistent-folder/run.vcd"), std::string::npos) << error;
    sim.write_data(x_dir | x_step);  // and the machine runs on untraced
    EXPECT_EQ(sim.net_steps(0), 1);
}

}  // namespace

// A driver takes a step only from a pulse at least as long as its data
// sheet asks: the simulated one counts every shorter pulse, by the clock,
// and the trace shows each pulse's edges at their times.
TEST(SimMachine, PulsesShorterThanTheDriverTakesAreFaults) {
    TempFolder folder;
    VirtualTick clock;
    clock.start(10000);
    sim_wiring w = factory_sim_wiring();
    w.axis[0].shortest_pulse = 5e-6;
    SimMachine sim(w);
    sim.set_clock(&clock);
    std::string error;
    ASSERT_TRUE(sim.start_trace("pulses.vcd", &error)) << error;
    struct pulse_case {
        double hold;  // s inside the tick
        bool next_tick;
        long faults;  // counted so far
    };
    const pulse_case cases[] = {
        {2e-6, false, 1},    // too short
        {5e-6, false, 1},    // just the length asked
        {0, false, 2},       // up and down in one write's time
        {0, true, 2},        // over a whole tick
        {4.999e-6, false, 3},
    };
    for (const pulse_case& c : cases) {
        clock.wait();
        sim.write_data(x_step);
        clock.hold(c.hold);
        if (c.next_tick) clock.wait();
        sim.write_data(0);
        EXPECT_EQ(sim.short_pulses(0), c.faults) << c.hold;
        EXPECT_NEAR(sim.last_pulse(0), c.next_tick ? 1e-4 : c.hold, 1e-12) << c.hold;
    }
    EXPECT_EQ(sim.steps_backward(0), 5) << "each counted as a step all the same";
    ASSERT_TRUE(sim.stop_trace());
    const std::string vcd = TempFolder::read("pulses.vcd");
    EXPECT_NE(vcd.find("#100000\n1!\n#102000\n0!\n#200000\n1!\n#205000\n0!\n"), std::string::npos) << vcd;
}
