// The paced simulated clock never runs ahead of the wall clock times its
// speed, also after the machine stood still (the stand is not made up for in
// a burst).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/tick.h"

namespace {

using wall = std::chrono::steady_clock;

// Wall seconds that `clock` takes to let `simulated` seconds pass tick by tick.
double wall_seconds_for(VirtualTick& clock, double simulated) {
    const double end = clock.now() + simulated;
    const auto start = wall::now();
    while (clock.now() < end) clock.wait();
    return std::chrono::duration<double>(wall::now() - start).count();
}

TEST(VirtualTick, PacedItNeverRunsAheadOfTheWallClockTimesItsSpeed) {
    VirtualTick clock;
    clock.start(10000);
    clock.set_speed(10);
    EXPECT_GE(wall_seconds_for(clock, 0.5), 0.05 - 0.003);

    // the machine stands still for a while; the next motion is paced again
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_GE(wall_seconds_for(clock, 0.5), 0.05 - 0.003);

    // many ticks passed at once keep the pace as well
    const auto start = wall::now();
    clock.wait_ticks(5000);  // 0.5 s
    clock.wait();
    EXPECT_GE(std::chrono::duration<double>(wall::now() - start).count(), 0.05 - 0.003);
}

}  // namespace
