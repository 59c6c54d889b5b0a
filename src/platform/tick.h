// The periodic tick that times every iteration of the step loop and the dwell.
// A source is started at a frequency and then waited on once per iteration;
// the caller assumes exactly one period has passed when wait() returns.
// A stopped source goes back to the PC's normal timer rate, 18.2 Hz, as the
// timer did when the program gave it back.
#pragma once
#include <cstdint>
#include <limits>
#include <string>

constexpr double normal_timer_hz = 1193180.0 / 65536.0;

class TickSource {
public:
    virtual ~TickSource() = default;
    virtual void start(double frequency_hz) = 0;
    virtual void stop() = 0;
    // Returns at the next tick. Never allocates, never touches the terminal.
    virtual void wait() = 0;
    // Seconds of tick time since the source was created (simulated for the
    // virtual source, monotonic for the real-time one).
    virtual double now() const = 0;
    // Ticks lost because the caller came back too late (a whole period or
    // more after the tick it waited for).
    virtual std::uint64_t overruns() const = 0;
    // True when the next tick is already due, so wait() would return at once.
    virtual bool due() const = 0;
    // False for a source whose time is simulated and does not pass by itself.
    virtual bool real_time() const = 0;
    // The caller starts waiting again after a pause (the machine stood
    // still): the next tick comes one period from now, and the ticks that
    // passed meanwhile are not counted as lost.
    virtual void resume() {}
    // The highest frequency this source keeps, Hz.
    virtual double highest_rate() const { return std::numeric_limits<double>::infinity(); }
    // Lets `ticks` periods pass, as that many calls of wait() would.
    virtual void wait_ticks(std::uint64_t ticks) {
        for (std::uint64_t i = 0; i < ticks; ++i) wait();
    }
    // Lets `seconds` pass inside the current tick (a step pulse), the next
    // tick still coming at its time. A source that keeps no time within a
    // tick lets none pass.
    virtual void hold(double) {}
};

// Simulated time: wait() returns at once and advances the clock by one period.
// Tests, benchmarks and --virtual-time runs use it. Paced at a speed, the
// clock runs no faster than that many times the wall clock while the
// machine moves (--virtual-time=SPEED), so that a long program can be
// watched and stopped by hand in a fraction of its machine time.
class VirtualTick final : public TickSource {
public:
    void start(double frequency_hz) override;
    void stop() override;
    void wait() override {
        ++ticks_;
        within_ = 0;
        if (speed_ > 0) keep_pace();
    }
    void wait_ticks(std::uint64_t ticks) override {
        ticks_ += ticks;
        if (ticks > 0) within_ = 0;
        if (speed_ > 0) keep_pace();
    }
    // Simulated seconds per wall-clock second; 0 = as fast as it computes.
    void set_speed(double speed);
    double now() const override { return origin_ + double(ticks_) * period_ + within_; }
    void hold(double seconds) override { within_ += seconds; }
    std::uint64_t overruns() const override { return 0; }
    bool due() const override { return true; }
    bool real_time() const override { return false; }

private:
    // The clock counts whole periods, so that many ticks passed at once
    // read the same time as the same ticks passed one by one.
    void set_period(double period);
    // Sleeps while the simulated clock is ahead of the wall clock times the
    // speed. Time the machine stood still is not made up for afterwards.
    void keep_pace();
    double period_ = 1e-4;      // s
    double origin_ = 0;         // simulated seconds when the period was set
    std::uint64_t ticks_ = 0;   // periods since then
    double within_ = 0;         // s held inside the current tick
    double speed_ = 0;          // simulated seconds per wall second; 0 = unpaced
    double pace_simulated_ = 0; // simulated seconds at the pace's anchor
    double pace_wall_ = 0;      // wall seconds (monotonic) at the anchor
};

// Real time on CLOCK_MONOTONIC with absolute deadlines: wait() sleeps until
// a margin before the deadline and spins the rest. A caller that comes back
// late gets the tick at once; when it missed whole periods those ticks are
// dropped (counted as overruns) rather than caught up in a burst, as a
// hardware timer with one pending flag would behave.
// The sleep often wakes later than asked, the more so the busier the
// computer: the margin follows how late it wakes (measured at the first
// start and on every sleep since), so that the spin covers all but the rarest
// late wake-ups, within what every period and the throttling below allow.
// Under the kernel's real-time throttling a thread that never sleeps is
// stopped for tens of milliseconds each second; limit_cpu_share() caps the
// rate at one that leaves the processor for the rest of every period, and
// the margin never keeps the processor for more than that share.
class RealtimeTick final : public TickSource {
public:
    RealtimeTick();
    void start(double frequency_hz) override;
    void stop() override;
    void wait() override;
    double now() const override;
    std::uint64_t overruns() const override { return overruns_; }
    bool due() const override;
    bool real_time() const override { return true; }
    // Spins: a pulse is a few microseconds, far below what a sleep keeps.
    // The next tick, late or not, comes no sooner than `seconds` after
    // the hold ends.
    void hold(double seconds) override;
    void resume() override;
    double highest_rate() const override { return highest_rate_; }
    // From now on the source may keep the processor for at most `share`
    // (0..1] of every period; 1 = no limit.
    void limit_cpu_share(double share);
    // How long after its deadline the last wait() returned, s.
    double last_lateness() const { return last_lateness_; }
    double period() const { return period_; }
    // How long before each deadline the sleep now ends, s.
    double margin() const { return margin_; }
    // How late the sleep woke in the fraction `fraction` of the recent
    // wake-ups, s.
    double wake_lateness(double fraction) const;

private:
    static constexpr int wake_bins = 500;  // of wake_bin_width each
    void sleep_until(double t);
    void learn_wake(double lateness);
    void calibrate();
    double covering_margin() const;
    void adapt_margin(double t);
    void new_window(double t);

    double origin_;             // CLOCK_MONOTONIC at creation, s
    double period_ = 1e-4;      // s
    double deadline_ = 0;       // next tick, s since origin_
    double rested_ = 0;         // s since origin_ when the lines have rested as long as the last pulse lasted
    double last_lateness_ = 0;  // s
    std::uint64_t overruns_ = 0;
    double share_ = 1;          // of every period the source may keep the processor
    double highest_rate_ = std::numeric_limits<double>::infinity();  // Hz
    double margin_;             // s
    bool calibrated_ = false;
    // How late the recent sleeps woke: a histogram, halved now and then so
    // that it follows the load of the computer.
    std::uint32_t wakes_[wake_bins] = {};
    std::uint32_t wakes_counted_ = 0;
    // The window over which the share of the processor kept is measured.
    double window_start_ = 0;   // s since origin_
    double window_cpu_ = 0;     // s of this thread's processor time at window_start_
    double iteration_;             // s, the caller's longest time from a return to the next wait, as last measured
    double window_iteration_ = 0;  // s, the same in this window so far
    double returned_ = -1;         // s, when wait() last returned in this window; -1 = not yet
};

// The highest tick rate at which the real-time source keeps the processor
// for at most `share` (0..1] of every period, Hz; infinite for 1.
double highest_rate_within(double share);
// The share of every period the tick may keep the processor under the
// kernel's real-time throttling of `runtime_us` out of every `period_us`
// (a negative runtime: no throttling), with room left for the other
// real-time threads (the key readers); 1 = no limit.
double tick_cpu_share(long runtime_us, long period_us);

// The highest tick rate the kernel's real-time throttling on this computer
// lets the real-time source keep, Hz, read afresh; infinite when it does
// not throttle.
double realtime_budget_rate();

// What the process was granted for real-time work.
struct realtime_grant {
    bool memory_locked;   // mlockall succeeded
    bool fifo_scheduled;  // SCHED_FIFO was granted
    long rt_runtime_us;   // the kernel's real-time throttling: runtime, us; -1 = none
    long rt_period_us;    // ... out of every period, us
    double cpu_share;     // share of every period the tick may keep the processor; 1 = no limit
    std::string note;     // why not, for the operator; empty when both were granted
};
// Asks once for locked memory and SCHED_FIFO for the calling thread; later
// calls return the first answer. Threads started afterwards inherit the
// scheduling; a thread that reads keys calls run_as_key_reader().
const realtime_grant& request_realtime();
// SCHED_FIFO priorities: the tick below the kernel's interrupt threads
// (50) and above every normal task; the key readers just below the tick,
// so that no normal task delays a key and no key delays a tick.
constexpr int tick_priority = 40;
constexpr int key_priority = tick_priority - 1;
// Gives the calling thread key_priority when it runs under SCHED_FIFO (it
// inherited the grant); leaves it as it is otherwise.
void run_as_key_reader();

// What the real-time source achieved over a run.
struct latency_figures {
    double frequency;       // Hz asked for
    double seconds;         // wall time of the run, s
    std::uint64_t ticks;    // waits that returned
    double achieved;        // ticks per second of wall time, Hz
    double median;          // lateness of a tick after its deadline, s
    double p999;            // 99.9th percentile of the lateness, s
    double worst;           // s
    std::uint64_t overruns; // ticks lost
    double margin;          // how long before each deadline the sleep ended at the end of the run, s
    double wake_p999;       // how late 99.9 % of the recent sleeps woke, s
};
// Runs `source` at `frequency` Hz for `seconds` and measures every tick;
// the percentiles count the lost ticks too, each as late as the tick that
// came instead.
latency_figures measure_latency(RealtimeTick& source, double frequency, double seconds);

// The tick a modern computer's step loop runs at (guage's cap): the
// highest rate the latency test tries.
constexpr double latency_test_hz = 100000;
// The highest frequency of `runs` whose 99.9th percentile of lateness
// stays under a quarter of its period, Hz; 0 when none does.
double recommended_rate(const latency_figures* runs, int count);
// What the latency test concludes from its runs (`runs`, `count` of them;
// `fifo`: real-time scheduling was granted).
struct latency_verdict {
    const latency_figures* best;  // the run at the best rate found; null when none was made
    bool kept;                    // the computer keeps the tick at that rate
    std::string text;             // the verdict as printed, with the rate and its lateness
};
latency_verdict judge_latency(const latency_figures* runs, int count, bool fifo);
// Runs the real-time source alone with real-time scheduling asked for and
// searches the rates up to latency_test_hz (or the highest rate the
// throttling allows) by halves for the highest one kept well, in about
// `seconds` in all; prints what was granted, each rate's figures and the
// recommended --tick-rate. Returns the process exit status: 1 when the
// verdict is that the computer does not keep the tick.
int run_latency_test(double seconds);

// Lateness of ticks, gathered without allocating (latency.cpp's histogram).
void reset_lateness();
void record_lateness(double seconds);
// The lateness below which `fraction` of the recorded ticks came, s.
double lateness_percentile(double fraction);
