/*
 * Checks how the kernel's port helpers map parallel-port register bits to pin levels, using the
 * fixture's simulator as the port. Status tests wire switches with either trip polarity, move a
 * carriage onto them and read the snapshot back through tripped and e_stop_tripped. Output tests
 * start from all pins low, then compare raw control-register values with pin levels across the
 * inverted control bits. The last tests cover data-line clearing and the port that
 * use_port(nullptr) selects.
 */
#include <gtest/gtest.h>

#include "io_fixture.h"
#include "platform/port.h"

namespace {

using PortBits = MachineIoTest;

// Wires the factory layout with switches and lets a test push a carriage
// onto one of them.
sim_wiring wiring_with_switches(const hard_setup& h) {
    sim_wiring w = factory_sim_wiring();
    // Travel 10 puts the test positions -0.01 and 10.01 just past each end, so either one presses
    // a limit switch.
    for (int a = 0; a < 4; ++a) w.axis[a].length = 10;
    // A trip value of 1 makes the pressed switch drive its pin high; any other value makes it
    // drive the pin low.
    w.axis[0].limit_trips_high = h.x_ltrip == 1;
    w.estop_trips_high = h.e_trip == 1;
    return w;
}

TEST_F(PortBits, UnconnectedInputsFloatHigh) {
    // nothing wired to the simulator's status inputs
    sim_wiring w = factory_sim_wiring();
    for (auto& axis : w.axis) axis.limit_mask = 0;
    w.estop_mask = 0;
    sim.set_wiring(w);
    int snapshot = status_snapshot();
    // With nothing wired, the five upper status bits read high, so every switch pin looks open
    // under trip 0 and pressed under trip 1.
    EXPECT_EQ(snapshot, 0xF8);
    EXPECT_FALSE(tripped(snapshot, hardware.x_lbit, 0));
    EXPECT_TRUE(tripped(snapshot, hardware.x_lbit, 1));
    // the E-stop pin floats high too, although its register bit reads 0
    EXPECT_EQ(sim.read_status() & 0x80, 0);
    EXPECT_TRUE(tripped(snapshot, hardware.e_bit, 1));
}

TEST_F(PortBits, SnapshotFollowsSwitchesForBothTripPolarities) {
    struct trip_case {
        int ltrip;
        double position;
        bool pressed;
    };
    const trip_case cases[] = {{1, 5, false}, {1, -0.01, true}, {1, 10.01, true},
                               {0, 5, false}, {0, -0.01, true}, {0, 10.01, true}};
    for (const trip_case& c : cases) {
        hardware.x_ltrip = c.ltrip;
        sim.set_wiring(wiring_with_switches(hardware));
        sim.set_position(0, c.position);
        int snapshot = status_snapshot();
        EXPECT_EQ(tripped(snapshot, hardware.x_lbit, hardware.x_ltrip), c.pressed)
            << "ltrip " << c.ltrip << " at " << c.position;
        // The raw bit is set only when the pressed state matches the high polarity; for example,
        // ltrip 0 pressed at -0.01 reads 0.
        EXPECT_EQ((snapshot & hardware.x_lbit) != 0, c.pressed == (c.ltrip == 1));
        EXPECT_FALSE(tripped(snapshot, hardware.y_lbit, hardware.y_ltrip)) << "Y stands inside its travel";
    }
}

TEST_F(PortBits, EStopThroughTheInvertedStatusBit) {
    for (int e_trip : {1, 0}) {
        hardware.e_trip = e_trip;
        sim.set_wiring(wiring_with_switches(hardware));
        for (bool pressed : {false, true}) {
            sim.set_estop(pressed);
            int snapshot = status_snapshot();
            EXPECT_EQ(e_stop_tripped(&hardware, snapshot), pressed) << "e_trip " << e_trip;
            // the pin level is the register bit inverted
            bool pin_high = pressed == (e_trip == 1);
            EXPECT_EQ((snapshot & 0x80) != 0, pin_high);
            // The raw register always shows the opposite of the snapshot's bit 7.
            EXPECT_EQ((sim.read_status() & 0x80) != 0, !pin_high);
        }
    }
}

TEST_F(PortBits, TripValuesOtherThanOneMeanLow) {
    // Trip 2 behaves like 0: a cleared bit 8 counts as tripped.
    EXPECT_TRUE(tripped(0x00, 8, 2));
    EXPECT_FALSE(tripped(0x08, 8, 2));
}

TEST_F(PortBits, OutputBitsDrivePinsThroughTheControlInversions) {
    // every pin low to begin with
    sim.write_control(db25::control_inverted);
    const int masks[] = {1, 2, 4, 8};
    std::uint8_t levels = 0;
    for (int mask : masks) {
        set_io_bit(&hardware, mask);
        levels = static_cast<std::uint8_t>(levels | mask);
        EXPECT_EQ(sim.control_levels(), levels) << "after setting " << mask;
        // Bits 0, 1 and 3 are inverted, so after masks 1 and 2 the pin levels are 0x03 and the
        // register is 0x03 ^ 0x0B = 0x08.
        EXPECT_EQ(sim.read_control(), levels ^ 0x0B) << "raw register after setting " << mask;
    }
    for (int mask : masks) {
        clear_io_bit(&hardware, mask);
        levels = static_cast<std::uint8_t>(levels & ~mask);
        EXPECT_EQ(sim.control_levels(), levels) << "after clearing " << mask;
    }
}

TEST_F(PortBits, OutputsKeepTheUpperControlBits) {
    // bit 5 turns the data lines into inputs and must survive untouched,
    // and a stray mask must not reach it
    sim.write_control(0x20 | db25::control_inverted);
    set_io_bit(&hardware, 4);
    EXPECT_EQ(sim.read_control(), 0x20 | 0x0B | 0x04);
    // Bits 4 and 5 of a mask are ignored by both calls, so the register stays at 0x2F.
    set_io_bit(&hardware, 0x30);
    clear_io_bit(&hardware, 0x20);
    EXPECT_EQ(sim.read_control(), 0x20 | 0x0B | 0x04);
}

TEST_F(PortBits, SwitchingOutputsFollowsTheirPolarity) {
    struct output_case {
        int output;
        int on_level;
        bool on;
        bool pin_high;
    };
    const output_case cases[] = {{1, 1, true, true},  {1, 1, false, false}, {2, 0, true, false},
                                 {2, 0, false, true}, {3, 1, true, true},   {4, 0, true, false}};
    for (const output_case& c : cases) {
        int* on_fields[] = {&hardware.io1_on, &hardware.io2_on, &hardware.io3_on, &hardware.io4_on};
        *on_fields[c.output - 1] = c.on_level;
        sim.write_control(db25::control_inverted);
        switch_output(&hardware, c.output, c.on);
        std::uint8_t expected = c.pin_high ? static_cast<std::uint8_t>(1 << (c.output - 1)) : 0;
        EXPECT_EQ(sim.control_levels(), expected)
            << "output " << c.output << " level " << c.on_level << (c.on ? " on" : " off");
    }
    std::uint8_t before = sim.control_levels();
    // Output 5 is out of range and changes no pin.
    switch_output(&hardware, 5, true);
    EXPECT_EQ(sim.control_levels(), before);
}

TEST_F(PortBits, ClearDataBitsLowersEveryLine) {
    write_data_register(0xFF);
    clear_data_bits(&hardware);
    EXPECT_EQ(sim.data_levels(), 0);
}

TEST_F(PortBits, DefaultPortIsTheBuiltInSimulator) {
    use_port(nullptr);
    write_data_register(0x5A);
    // The null argument selects a separate built-in port, so the write above never reaches the
    // fixture's simulator.
    EXPECT_NE(&machine_port(), static_cast<ParallelPort*>(&sim));
    EXPECT_EQ(sim.data_levels(), 0);
}

}  // namespace
