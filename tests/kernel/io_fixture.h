// A simulated machine and a virtual tick made current for one test, with
// the keyboard hook and the shared flags back at rest afterwards.
#pragma once
#include <gtest/gtest.h>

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
        key.store(0);
        jogging.store(0);
    }
    void TearDown() override {
        restore_key();
        release_every_key();
        use_port(nullptr);
        use_tick_source(nullptr);
    }
    static void release_every_key() {
        for (int code = 1; code < 0x80; ++code)
            if (keys::held(code)) keys::deliver_raw(code | 0x80);
    }

    hard_setup hardware{};
    soft_setup software{};
    SimMachine sim;
    VirtualTick clock;
};
