// The periodic tick that times every iteration of the step loop and the dwell.
// A source is started at a frequency and then waited on once per iteration;
// the caller assumes exactly one period has passed when wait() returns.
// A stopped source goes back to the PC's normal timer rate, 18.2 Hz, as the
// timer did when the program gave it back.
#pragma once
#include <cstdint>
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
};

// Simulated time: wait() returns at once and advances the clock by one period.
// Tests, benchmarks and --virtual-time runs use it.
class VirtualTick final : public TickSource {
public:
    void start(double frequency_hz) override;
    void stop() override;
    void wait() override { now_ += period_; }
    double now() const override { return now_; }
    std::uint64_t overruns() const override { return 0; }
    bool due() const override { return true; }
    bool real_time() const override { return false; }

private:
    double period_ = 1e-4;  // s
    double now_ = 0;        // simulated seconds since creation
};

// Real time on CLOCK_MONOTONIC with absolute deadlines: wait() sleeps until
// shortly before the deadline and spins the rest. A caller that comes back
// late gets the tick at once; when it missed whole periods those ticks are
// dropped (counted as overruns) rather than caught up in a burst, as a
// hardware timer with one pending flag would behave.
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
    // How long after its deadline the last wait() returned, s.
    double last_lateness() const { return last_lateness_; }
    double period() const { return period_; }

private:
    double origin_;             // CLOCK_MONOTONIC at creation, s
    double period_ = 1e-4;      // s
    double deadline_ = 0;       // next tick, s since origin_
    double last_lateness_ = 0;  // s
    std::uint64_t overruns_ = 0;
};

// What the process was granted for real-time work.
struct realtime_grant {
    bool memory_locked;   // mlockall succeeded
    bool fifo_scheduled;  // SCHED_FIFO was granted
    std::string note;     // why not, for the operator; empty when both were granted
};
// Asks once for locked memory and SCHED_FIFO for the calling thread; later
// calls return the first answer. Threads started afterwards inherit the
// scheduling; a thread that must never wait for the tick (one that reports
// key releases) should raise itself to key_priority.
const realtime_grant& request_realtime();
// SCHED_FIFO priorities: the tick below the kernel's interrupt threads
// (50) and above every normal task; key sources above the tick.
constexpr int tick_priority = 40;
constexpr int key_priority = 45;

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
};
// Runs `source` at `frequency` Hz for `seconds` and measures every tick.
latency_figures measure_latency(RealtimeTick& source, double frequency, double seconds);

// The tick a modern computer's step loop runs at (guage's cap).
constexpr double latency_test_hz = 100000;
// Runs the real-time source alone at latency_test_hz for `seconds` with
// real-time scheduling asked for, and prints what it achieved and what was
// granted; returns the process exit status.
int run_latency_test(double seconds);
