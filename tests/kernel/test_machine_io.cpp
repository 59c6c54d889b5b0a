/*
 * Starts the machine I/O layer on a simulated machine with virtual time and terminal keys, and
 * checks how the configuration reaches that machine. Step pulses are written straight to the data
 * register and read back through the simulated_machine view. refresh_machine_io pushes changed
 * setups into the running simulation. TearDown always stops the I/O, so each test starts from a
 * machine that is not running. The last test also writes setup and screen files and starts the
 * machine state, which places the carriages.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../support/temp_folder.h"
#include "control/control.h"
#include "io_fixture.h"
#include "setup/setup.h"

namespace {

class MachineIo : public ::testing::Test {
protected:
    void SetUp() override {
        define_data(&hardware, &software);
        options.virtual_time = true;
        options.keys = "terminal";
    }
    void TearDown() override {
        std::string ignored;
        stop_machine_io(&ignored);
    }
    // One full step pulse on X, with the direction line high or low.
    static void step_x(bool dir_high) {
        // Per the helper's purpose, bit 16 is the X direction line and bit 1 the X step line.
        // Writing low, high, low gives exactly one step edge.
        unsigned char dir = dir_high ? 16 : 0;
        write_data_register(dir);
        write_data_register(dir | 1);
        write_data_register(dir);
    }
    simulated_machine_view view() {
        // Fails the test if no simulated machine is running.
        simulated_machine_view v{};
        EXPECT_TRUE(simulated_machine(&v));
        return v;
    }

    hard_setup hardware{};
    soft_setup software{};
    run_options options;
    std::string error;
};

TEST_F(MachineIo, TheSimulatedMachineIsWiredByTheConfiguration) {
    ASSERT_TRUE(start_machine_io(options, &hardware, &error)) << error;
    EXPECT_FALSE(tick_source().real_time());
    EXPECT_EQ(machine_io_notice(), "");
    EXPECT_DOUBLE_EQ(view().position[0], hardware.len_x / 2) << "a fresh machine stands mid-travel";
    step_x(true);
    EXPECT_EQ(view().steps[0], 1);
    // After the refresh, x_pdir 0 reverses the direction polarity. The same high direction line
    // now steps backwards, so two more steps take the count from 1 to −1.
    hardware.x_pdir = 0;
    ASSERT_TRUE(refresh_machine_io(&hardware, &software, &error));
    step_x(true);
    step_x(true);
    EXPECT_EQ(view().steps[0], -1);
}

TEST_F(MachineIo, CarriagesStayPutWhenTheUnitsChange) {
    software.units = 1;
    ASSERT_TRUE(start_machine_io(options, &hardware, &error)) << error;
    ASSERT_TRUE(refresh_machine_io(&hardware, &software, &error));
    double inches = view().position[1];
    change_units(&hardware, &software, 2, software.a_units);
    ASSERT_TRUE(refresh_machine_io(&hardware, &software, &error));
    // Changing units from 1 to 2 scales the reported position by 25.4 while the carriage stays
    // mid-travel.
    EXPECT_NEAR(view().position[1], inches * 25.4, 1e-9);
    EXPECT_NEAR(view().position[1], hardware.len_y / 2, 1e-3);
}

TEST_F(MachineIo, CarriagesStartMidTravelOfTheLoadedConfiguration) {
    ASSERT_TRUE(start_machine_io(options, &hardware, &error)) << error;
    hard_setup loaded = hardware;
    loaded.len_x = 10;
    ASSERT_TRUE(refresh_machine_io(&loaded, &software, &error));
    EXPECT_DOUBLE_EQ(view().position[0], 5);
    EXPECT_FALSE(view().limit_pressed[0]);
    loaded.len_x = 4;
    ASSERT_TRUE(refresh_machine_io(&loaded, &software, &error));
    // Only the first configuration places the carriages. A later, shorter travel of 4 leaves X at
    // 5, beyond it.
    EXPECT_DOUBLE_EQ(view().position[0], 5) << "later configurations do not move the carriages";
}

TEST_F(MachineIo, HomingTowardsTheFactoryDirectionFindsASwitch) {
    ASSERT_TRUE(start_machine_io(options, &hardware, &error)) << error;
    ASSERT_EQ(software.home_z, -1);
    // Half the travel in steps brings Z from mid-travel to its low end, and the two extra steps
    // press the switch.
    int steps_to_switch = static_cast<int>(hardware.len_z / 2 / hardware.z_per_step) + 2;
    for (int i = 0; i < steps_to_switch; ++i) {
        write_data_register(0);
        write_data_register(4);  // Z step, direction low: negative
    }
    EXPECT_TRUE(view().limit_pressed[2]);
    // The pressed switch must show both in the view and in the status register bits the kernel
    // reads.
    EXPECT_TRUE(tripped(status_snapshot(), hardware.z_lbit, hardware.z_ltrip));
}

TEST_F(MachineIo, CtrlEPressesTheSimulatedEStop) {
    ASSERT_TRUE(start_machine_io(options, &hardware, &error)) << error;
    // Byte 5 is Ctrl-E from the terminal, and toggle_simulated_estop releases the E-stop again.
    keys::feed_terminal(5, 0);
    EXPECT_TRUE(view().estop_pressed);
    EXPECT_TRUE(e_stop_tripped(&hardware, status_snapshot()));
    toggle_simulated_estop();
    EXPECT_FALSE(e_stop_tripped(&hardware, status_snapshot()));
}

TEST_F(MachineIo, TheTraceIsWrittenAndClosed) {
    TempFolder folder;
    options.trace = "run.vcd";
    ASSERT_TRUE(start_machine_io(options, &hardware, &error)) << error;
    step_x(true);
    ASSERT_TRUE(stop_machine_io(&error)) << error;
    std::string vcd = TempFolder::read("run.vcd");
    EXPECT_NE(vcd.find("X_STEP_pin2"), std::string::npos);
    // In the VCD format "1!" sets the signal with identifier ! to 1, so the step edge was recorded
    // and the file was flushed on stop.
    EXPECT_NE(vcd.find("\n1!\n"), std::string::npos);
}

TEST_F(MachineIo, WhatCannotBeOpenedIsAClearError) {
    struct failure_case {
        const char* port;
        const char* keys;
        const char* trace;
        int base;
        const char* says;
    };
    // Each case names the text the error must contain: the path, address or option that could not
    // be used.
    const failure_case cases[] = {
        {"ppdev:/nonexistent/parport7", "terminal", "", 888, "/nonexistent/parport7"},
        {"direct", "terminal", "", 0x3F8, "0x3F8"},
        {"direct", "terminal", "run.vcd", 888, "--trace"},
        {"sim", "terminal", "/nonexistent-folder/run.vcd", 888, "/nonexistent-folder/run.vcd"},
        {"sim", "evdev:/nonexistent/event3", "", 888, "/nonexistent/event3"},
    };
    for (const failure_case& c : cases) {
        options.port = c.port;
        options.keys = c.keys;
        options.trace = c.trace;
        hardware.port = c.base;
        error.clear();
        EXPECT_FALSE(start_machine_io(options, &hardware, &error)) << c.port;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

}  // namespace

// The console and `quillon run` (and so the console's check) start the
// simulated carriages by one rule: where the machine position stands in the
// travel, as on a homed machine, so that a run meets the switches its
// check predicts.
TEST_F(MachineIo, EveryStartPlacesTheCarriagesWhereTheMachineStands) {
    TempFolder folder;
    // With home at the top, the machine position −3 lies 96 − 3 = 93 above X's low end.
    software.home_x = 1;  // X travels below its home: -96 .. 0
    std::strcpy(software.password, "none");
    pos world{}, shown{};
    world.x_pos = -3, world.y_pos = 2, world.z_pos = 1;
    control ctrl{};
    ctrl.pty = 1;
    std::string setup, screen;
    ASSERT_TRUE(setup_file_text(&hardware, &software, &setup));
    ASSERT_TRUE(screen_file_text(&world, &shown, &ctrl, &screen));
    TempFolder::write("SETUP.INI", setup);
    TempFolder::write("SCREEN.INI", screen);
    ASSERT_TRUE(start_machine_io(options, &hardware, &error)) << error;
    static machine_state m;
    // Reads the SETUP.INI and SCREEN.INI just written and places the carriages at the world
    // position they hold.
    ASSERT_TRUE(start_machine_state(&m, &error)) << error;
    EXPECT_NEAR(view().position[0], 93, 1e-6) << "3 below the home of an axis that travels 96 below it";
    EXPECT_NEAR(view().position[1], 2, 1e-6);
    EXPECT_NEAR(view().position[2], 1, 1e-6);
    for (int axis = 0; axis < 3; ++axis) EXPECT_FALSE(view().limit_pressed[axis]) << axis;
}
