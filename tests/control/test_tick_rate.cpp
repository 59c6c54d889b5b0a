// --tick-rate caps the tick rate start-up measured: the period and the
// speed limits then follow the rate in force, as they follow a measured one.
#include <gtest/gtest.h>

#include "console_fixture.h"
#include "kernel/kernel.h"

namespace {

struct started_tick {
    float dt;     // s
    float vel_x;  // the X velocity limit a configuration gets, unit/s
};

started_tick start_with(std::uint32_t measured, int update_after, std::uint32_t cap) {
    auto c = console_at_start();
    c->slow_freq = measured;
    c->fast_freq = 2 * measured;
    c->software.update_after = update_after;
    c->tick_cap = cap;
    start_tick(c.get());
    end_realtime();
    c->hardware.vel_x = 1000;
    apply_speed_limits(&c->hardware, &c->software);
    return {c->software.dt, c->hardware.vel_x};
}

TEST(TickRate, TheCapActsAsAMeasuredRateWould) {
    struct rate_case {
        std::uint32_t measured;  // Hz
        int update_after;
        std::uint32_t cap;       // Hz; 0 = none
        std::uint32_t in_force;  // Hz
    };
    const rate_case cases[] = {
        {100000, 0, 0, 100000},     {50000, 1, 0, 100000},  // no cap: as measured
        {100000, 0, 200, 200},      {100000, 1, 50000, 50000},
        {1000, 0, 5000, 1000},      {1000, 1, 5000, 2000},  // the measured rate is lower
        {100000, 1, 0, 100000},     // a pulse of 5 us takes half of the tick at 100000 Hz
    };
    for (const rate_case& r : cases) {
        SCOPED_TRACE(testing::Message() << r.measured << " Hz measured, update_after " << r.update_after << ", cap "
                                        << r.cap);
        const started_tick capped = start_with(r.measured, r.update_after, r.cap);
        const started_tick measured = start_with(r.update_after == 1 ? r.in_force / 2 : r.in_force, r.update_after, 0);
        EXPECT_FLOAT_EQ(capped.dt, 1.0f / static_cast<float>(r.in_force));
        EXPECT_FLOAT_EQ(capped.dt, measured.dt);
        EXPECT_FLOAT_EQ(capped.vel_x, measured.vel_x);
    }
    EXPECT_FLOAT_EQ(start_with(100000, 0, 200).vel_x, 0.01f / 0.005f) << "one step per tick";
}

}  // namespace
