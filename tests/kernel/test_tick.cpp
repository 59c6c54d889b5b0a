/*
 * Exercises the machine's tick at three levels: the kernel calls (`begin_realtime`, `wait_tick`,
 * `set_timer_freq`, `end_realtime`, `guage`) on the fixture's virtual clock, a `RealtimeTick` on
 * the real clock, and the latency test's judgement of measured runs. `begin_realtime` comes before
 * any `wait_tick`, and each realtime test ends with `end_realtime`; a source handed to
 * `use_tick_source` is taken back with `nullptr` so no later test inherits it. The latency cases
 * build their figures with `run_with`, which fills the lateness recorder and reads the percentiles
 * back; `recommended_rate` and `judge_latency` then compare each run's 99.9th percentile with a
 * quarter of its period.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "io_fixture.h"

namespace {

using Tick = MachineIoTest;

TEST_F(Tick, BeginRealtimeRaisesLowFrequenciesAndSetsDt) {
    // Requests below 18 Hz, including 10 and 0, come out at 18 Hz, so their dt is 1/18 s; 10000 Hz
    // gives 1e-4 s and 200000 Hz gives 5e-6 s.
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
    // The normal rate is one tick per 65536 counts of the 1193180 Hz timer, about 54.9 ms apart,
    // which is why low requests are raised to 18 Hz.
    EXPECT_NEAR(clock.now() - before, 65536.0 / 1193180.0, 1e-9);
}

TEST_F(Tick, SetTimerFreqReportsWhatItApplied) {
    // The return value is the rate actually applied, so the raised 18 comes back rather than the
    // 10 asked for.
    EXPECT_EQ(set_timer_freq(10), 18u);
    EXPECT_EQ(set_timer_freq(10000), 10000u);
}

TEST_F(Tick, GuageOnVirtualTimeGivesTheCap) {
    begin_realtime(&software, 10000);
    // On virtual time a tick arrives as soon as it is waited for, so the measured rate reaches the
    // cap.
    EXPECT_EQ(guage(&software), guage_cap);
}

TEST_F(Tick, WaitTickFlagsTheWait) {
    tick.store(0);
    wait_tick();
    EXPECT_EQ(tick.load(), 0);
}

// ---- the real-time source --------------------------------------------------

void sleep_seconds(double s) {
    // Splits the seconds into whole and nanosecond parts: 0.0055 becomes {0, 5500000}.
    timespec ts{static_cast<time_t>(s), static_cast<long>((s - static_cast<long>(s)) * 1e9)};
    nanosleep(&ts, nullptr);
}

TEST(RealtimeTick, NeverReturnsBeforeItsDeadline) {
    RealtimeTick source;
    source.start(2000);
    double start = source.now();
    for (int i = 1; i <= 200; ++i) {
        source.wait();
        // At 2000 Hz the period is 0.5 ms, so tick i may not come before i periods, less 0.1 ms of
        // measuring slack.
        EXPECT_GE(source.now() - start, i * 0.0005 - 1e-4) << "tick " << i;
    }
}

TEST(RealtimeTick, ALateCallerGetsOneTickAtOnceAndTheMissedOnesAreDropped) {
    RealtimeTick source;
    source.start(1000);
    source.wait();
    // At 1000 Hz a 5.5 ms sleep passes five more 1 ms deadlines.
    sleep_seconds(0.0055);  // past five more deadlines
    source.wait();
    // measured from the deadline it was waiting for: it did not wait again
    EXPECT_GE(source.last_lateness(), 0.0045);
    // Of the five missed deadlines, at least four must be counted as overruns rather than
    // delivered.
    EXPECT_GE(source.overruns(), 4u);
    // back on the grid: no burst of catch-up ticks
    double before = source.now();
    for (int i = 0; i < 10; ++i) source.wait();
    // Ten waits must take at least 9 ms, so the source waits out full periods again instead of
    // handing over the missed ticks in a burst.
    EXPECT_GE(source.now() - before, 0.009);
}

TEST(RealtimeTick, DueOnlyOnceTheDeadlineHasPassed) {
    RealtimeTick source;
    source.start(20);
    // At 20 Hz the first deadline is 50 ms away; after a 60 ms sleep it has passed.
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
    EXPECT_GT(f.margin, 0);
    EXPECT_LT(f.margin, 1.0 / 2000) << "a period long enough to sleep in";
    EXPECT_GT(f.wake_p999, 0);
}

}  // namespace

namespace {

// ---- the tick under the kernel's real-time throttling ----------------------

TEST(TickBudget, TheShareFollowsTheThrottlingWithRoomForTheKeyReaders) {
    struct share_case {
        long runtime_us, period_us;
        double share;
    };
    // The share is the runtime fraction less 0.15, with a floor of 0.01: 0.95 gives 0.80, 0.5
    // gives 0.35 and 0.1 gives 0.01. A runtime of -1, a runtime of the whole period, or a period
    // of 0 all leave the whole processor.
    const share_case cases[] = {
        {950000, 1000000, 0.80},  // Debian's default
        {-1, 1000000, 1.0},       // throttling off
        {1000000, 1000000, 1.0},  // a runtime of the whole period throttles nothing
        {500000, 1000000, 0.35},
        {100000, 1000000, 0.01},  // never nothing
        {950000, 0, 1.0},         // an unreadable period
    };
    for (const share_case& c : cases)
        EXPECT_NEAR(tick_cpu_share(c.runtime_us, c.period_us), c.share, 1e-9) << c.runtime_us << "/" << c.period_us;
    EXPECT_EQ(highest_rate_within(1.0), std::numeric_limits<double>::infinity());
    EXPECT_GT(highest_rate_within(0.8), 5000) << "still a useful rate";
    // Because the share is below 1.0, the highest rate must fall under the rate the latency test
    // runs at.
    EXPECT_LT(highest_rate_within(0.8), latency_test_hz) << "a tick that never sleeps is throttled";
    EXPECT_LT(highest_rate_within(0.35), highest_rate_within(0.8));
}

TEST(TickBudget, TheKernelRunsTheTickNoFasterThanItsSourceKeeps) {
    RealtimeTick source;
    source.limit_cpu_share(0.8);
    use_tick_source(&source);
    soft_setup software{};
    // Asking for the cap makes the kernel settle on the source's highest rate, and dt must match
    // the rate in force.
    begin_realtime(&software, guage_cap);
    const std::uint32_t highest = static_cast<std::uint32_t>(source.highest_rate());
    EXPECT_FLOAT_EQ(software.dt, 1.0f / static_cast<float>(highest)) << "the speed limits follow the rate in force";
    EXPECT_EQ(set_timer_freq(1000), 1000u) << "a lower rate is kept";
    end_realtime();
    use_tick_source(nullptr);
}

double thread_seconds() {
    timespec ts;
    // Only this thread's processor time is counted, so dividing it by wall time gives the share
    // the wait loop uses.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// At its highest rate the tick sleeps part of every period, so that the
// throttling never has to stop it.
TEST(TickBudget, AtItsHighestRateTheTickLeavesTheProcessorItsShare) {
    RealtimeTick source;
    source.limit_cpu_share(0.8);
    source.start(source.highest_rate());
    const double wall_start = source.now(), cpu_start = thread_seconds();
    while (source.now() - wall_start < 0.3) source.wait();
    const double share = (thread_seconds() - cpu_start) / (source.now() - wall_start);
    source.stop();
    EXPECT_LT(share, 0.8);
}

// ---- lost ticks -------------------------------------------------------------

// Between two motions the machine stands still and nobody waits for the
// tick: those ticks are not lost.
TEST(LostTicks, AMotionAfterAStandstillLosesNoTick) {
    RealtimeTick source;
    use_tick_source(&source);
    soft_setup software{};
    begin_realtime(&software, 100);
    // At 100 Hz the period is 10 ms, so 55 ms is five and a half periods with no waiter.
    sleep_seconds(0.055);  // five and a half periods of standstill
    const std::uint64_t before = ticks_lost_in_motion();
    init_key();
    wait_tick();
    wait_tick();
    restore_key();
    // The lost-tick counter must not count the deadlines that passed while nobody was waiting.
    EXPECT_EQ(ticks_lost_in_motion(), before);
    end_realtime();
    use_tick_source(nullptr);
}

// ---- the latency test's recommendation ----------------------------------------

// A run at `hz` whose lateness samples are `usual` most of the time and
// `spike` for `spikes` ticks in every 10000, as measured.
latency_figures run_with(double hz, double usual, double spike, int spikes) {
    // Clears the samples so that each run's percentiles come only from its own 10000 records.
    reset_lateness();
    // The first `spikes` samples take the spike value: 9 of 10000 (0.09 %) stay above the 99.9th
    // percentile, while 11 (0.11 %) reach it.
    for (int i = 0; i < 10000; ++i) record_lateness(i < spikes ? spike : usual);
    latency_figures f{hz, 1, 10000, 10000, 0, 0, spike, 0, 0, 0};
    // The median and 99.9th percentile replace the zeros of the initialiser with values read back
    // from the recorded samples.
    f.median = lateness_percentile(0.5);
    f.p999 = lateness_percentile(0.999);
    return f;
}

TEST(LatencyTest, RecommendsTheHighestRateWhoseLatenessStaysUnderAQuarterPeriod) {
    struct recommendation_case {
        const char* what;
        std::vector<latency_figures> runs;
        double recommended;
    };
    // The quarter-period bound: 40000 Hz has a 25 us period, so 6.3 us exceeds its 6.25 us
    // quarter; 25000 Hz has a 40 us period, so 9.5 us stays under its 10 us quarter. 2000 Hz
    // (quarter 125 us) and 1000 Hz (quarter 250 us) both fail, giving 0.
    const recommendation_case cases[] = {
        {"the fastest rate keeps it",
         {run_with(100000, 0.5e-6, 0, 0), run_with(80000, 0.5e-6, 0, 0)}, 100000},
        {"rare spikes (under 0.1 %) do not count",
         {run_with(100000, 1e-6, 50e-3, 9), run_with(80000, 1e-6, 0, 0)}, 100000},
        {"spikes in 0.1 % of the ticks do",
         {run_with(100000, 1e-6, 50e-3, 11), run_with(80000, 1e-6, 50e-3, 11), run_with(50000, 1e-6, 0, 0)},
         50000},
        {"just over a quarter period fails, just under passes",
         {run_with(40000, 6.3e-6, 0, 0), run_with(25000, 9.5e-6, 0, 0)}, 25000},
        {"the order of the runs does not matter",
         {run_with(10000, 1e-6, 0, 0), run_with(20000, 1e-6, 0, 0), run_with(16000, 1e-6, 0, 0)}, 20000},
        {"no rate keeps it", {run_with(2000, 200e-6, 0, 0), run_with(1000, 300e-6, 0, 0)}, 0},
        {"nothing measured", {}, 0},
    };
    for (const recommendation_case& c : cases)
        EXPECT_EQ(recommended_rate(c.runs.data(), static_cast<int>(c.runs.size())), c.recommended) << c.what;
}

}  // namespace

namespace {

// One verdict, the exit status that goes with it, and always the best rate
// found with its lateness: the highest rate kept well, or when none was,
// the one that came nearest to a quarter of its period.
TEST(LatencyTest, OneVerdictNamingTheBestRateAndItsLateness) {
    struct verdict_case {
        const char* what;
        std::vector<latency_figures> runs;
        bool kept;
        double best;  // Hz
    };
    // With no rate passing, the best is the smallest ratio of lateness to quarter period: 200/125
    // = 1.6 at 2000 Hz, 300/250 = 1.2 at 1000 Hz and 330/200 = 1.65 at 1250 Hz, so 1000 Hz wins.
    // In the first case 30 us exceeds the 2.5 us quarter of 100000 Hz, so 50000 Hz is best.
    const verdict_case cases[] = {
        {"a rate keeps it", {run_with(100000, 30e-6, 0, 0), run_with(50000, 1e-6, 0, 0)}, true, 50000},
        {"none keeps a quarter period, though no tick came a period late",
         {run_with(2000, 200e-6, 0, 0), run_with(1000, 300e-6, 0, 0), run_with(1250, 330e-6, 0, 0)}, false, 1000},
        {"none keeps it, and ticks were lost", {run_with(1000, 2e-3, 50e-3, 100)}, false, 1000},
    };
    for (const verdict_case& c : cases) {
        SCOPED_TRACE(c.what);
        const latency_verdict v = judge_latency(c.runs.data(), static_cast<int>(c.runs.size()), true);
        EXPECT_EQ(v.kept, c.kept) << v.text;
        ASSERT_NE(v.best, nullptr);
        EXPECT_EQ(v.best->frequency, c.best);
        auto count = [&](const std::string& words) {
            int n = 0;
            // Each search resumes one character past the previous match, so every occurrence is
            // counted, including overlapping ones.
            for (size_t at = v.text.find(words); at != std::string::npos; at = v.text.find(words, at + 1)) ++n;
            return n;
        };
        EXPECT_EQ(count("this computer keeps the tick"), c.kept ? 1 : 0) << v.text;
        EXPECT_EQ(count("this computer does not keep the tick"), c.kept ? 0 : 1) << v.text;
        char rate[32], lateness[32];
        std::snprintf(rate, sizeof rate, "%.0f Hz", c.best);
        // The best run's lateness must appear in microseconds with one decimal place.
        std::snprintf(lateness, sizeof lateness, "%.1f us", v.best->p999 * 1e6);
        EXPECT_NE(v.text.find(rate), std::string::npos) << v.text;
        EXPECT_NE(v.text.find(lateness), std::string::npos) << v.text;
        EXPECT_EQ(count("Recommended option: --tick-rate"), c.kept ? 1 : 0) << v.text;
    }
    // With no runs there is no best rate to name.
    EXPECT_EQ(judge_latency(nullptr, 0, true).best, nullptr);
}

}  // namespace
