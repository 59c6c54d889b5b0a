#include <gtest/gtest.h>

#include <time.h>

#include "io_fixture.h"

namespace {

using Tick = MachineIoTest;

TEST_F(Tick, BeginRealtimeRaisesLowFrequenciesAndSetsDt) {
    const std::pair<std::uint32_t, float> cases[] = {{10000, 1e-4f}, {18, 1.0f / 18}, {10, 1.0f / 18},
                                                     {0, 1.0f / 18}, {200000, 5e-6f}};
    for (auto [freq, dt] : cases) {
        begin_realtime(&software, freq);
        EXPECT_FLOAT_EQ(software.dt, dt) << freq;
        double before = clock.now();
        wait_tick();
        EXPECT_NEAR(clock.now() - before, dt, 1e-9) << "the source ticks at the same rate";
        end_realtime();
    }
}

TEST_F(Tick, EndRealtimeKeepsDtAndGoesBackToTheNormalRate) {
    begin_realtime(&software, 10000);
    end_realtime();
    EXPECT_FLOAT_EQ(software.dt, 1e-4f);
    double before = clock.now();
    wait_tick();
    EXPECT_NEAR(clock.now() - before, 65536.0 / 1193180.0, 1e-9);
}

TEST_F(Tick, SetTimerFreqReportsWhatItApplied) {
    EXPECT_EQ(set_timer_freq(10), 18u);
    EXPECT_EQ(set_timer_freq(10000), 10000u);
}

TEST_F(Tick, GuageOnVirtualTimeGivesTheCap) {
    begin_realtime(&software, 10000);
    EXPECT_EQ(guage(&software), guage_cap);
}

TEST_F(Tick, WaitTickFlagsTheWait) {
    tick.store(0);
    wait_tick();
    EXPECT_EQ(tick.load(), 0);
}

// ---- the real-time source --------------------------------------------------

void sleep_seconds(double s) {
    timespec ts{static_cast<time_t>(s), static_cast<long>((s - static_cast<long>(s)) * 1e9)};
    nanosleep(&ts, nullptr);
}

TEST(RealtimeTick, NeverReturnsBeforeItsDeadline) {
    RealtimeTick source;
    source.start(2000);
    double start = source.now();
    for (int i = 1; i <= 200; ++i) {
        source.wait();
        EXPECT_GE(source.now() - start, i * 0.0005 - 1e-4) << "tick " << i;
    }
}

TEST(RealtimeTick, ALateCallerGetsOneTickAtOnceAndTheMissedOnesAreDropped) {
    RealtimeTick source;
    source.start(1000);
    source.wait();
    sleep_seconds(0.0055);  // past five more deadlines
    source.wait();
    // measured from the deadline it was waiting for: it did not wait again
    EXPECT_GE(source.last_lateness(), 0.0045);
    EXPECT_GE(source.overruns(), 4u);
    // back on the grid: no burst of catch-up ticks
    double before = source.now();
    for (int i = 0; i < 10; ++i) source.wait();
    EXPECT_GE(source.now() - before, 0.009);
}

TEST(RealtimeTick, DueOnlyOnceTheDeadlineHasPassed) {
    RealtimeTick source;
    source.start(20);
    EXPECT_FALSE(source.due());
    sleep_seconds(0.06);
    EXPECT_TRUE(source.due());
}

TEST(RealtimeTick, GuageMeasuresWithinTheCap) {
    RealtimeTick source;
    use_tick_source(&source);
    soft_setup software{};
    begin_realtime(&software, 10000);
    std::uint32_t f = guage(&software);
    end_realtime();
    use_tick_source(nullptr);
    EXPECT_GT(f, 0u);
    EXPECT_LE(f, guage_cap);
}

}  // namespace

namespace {

TEST(LatencyTest, EveryTickIsEitherDeliveredOrCountedLost) {
    RealtimeTick source;
    latency_figures f = measure_latency(source, 2000, 0.25);
    double expected = f.seconds * 2000;
    EXPECT_NEAR(static_cast<double>(f.ticks + f.overruns), expected, 2.0);
    EXPECT_NEAR(f.achieved, static_cast<double>(f.ticks) / f.seconds, 1e-6);
    EXPECT_LE(f.median, f.p999);
    EXPECT_LE(f.p999, f.worst + 1e-7);
    EXPECT_GE(f.seconds, 0.25);
}

}  // namespace
