// A simulated machine and a virtual tick made current for one test, with
// the keyboard hook and the shared flags back at rest afterwards.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "definitions.h"
#include "kernel/kernel.h"
#include "platform/keys.h"
#include "platform/sim.h"
#include "platform/tick.h"
#include "setup/setup.h"

class MachineIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        define_data(&hardware, &software);
        use_port(&sim);
        use_tick_source(&clock);
        sim.set_clock(&clock);
        std::string error;
        keys::start_source("terminal", &error);
        key.store(0);
        jogging.store(0);
    }
    void TearDown() override {
        restore_key();
        keys::stop_source();
        keys::clear_console_keys();
        use_port(nullptr);
        use_tick_source(nullptr);
    }

    hard_setup hardware{};
    soft_setup software{};
    SimMachine sim;
    VirtualTick clock;
};
